/*
 * Builds the parameter links, frames and function descriptors of one dialog from a static
 * catalogue table, and answers lookups on them. The constructor works in three passes. Links come
 * first so that frame layouts can place them by name, then frames, then functions, which refer to
 * frames, links and named labels. Every widget is parented to the dialog or to a frame, while the
 * hashes and lists only point at them. ShowOnly and ShowFunction then choose which single frame is
 * visible.
 */
#include "triggers/DialogCatalogue.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A null table entry gives an empty QString instead of being read through a null pointer.
QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace

DialogCatalogue::DialogCatalogue(const CatalogueDef& def, QWidget* dialog, const QRect& frameArea)
{
    for (const LinkDef& row : def.links) {
        auto* link = new ParamLink(text(row.caption), dialog);
        link->setObjectName(text(row.name));
        // m_links answers lookups by name and m_linkOrder keeps table order for Links(); a
        // repeated name replaces the earlier link in m_links but both stay in the order list.
        m_links.insert(link->objectName(), link);
        m_linkOrder.append(link);
        // The partner is kept as a name and resolved only when asked, so it may name a link that
        // comes later in the table.
        m_linkInfo.insert(link, {row.opens, text(row.partner)});
    }
    for (const FrameDef& row : def.frames) {
        auto* frame = new QGroupBox(dialog);
        frame->setObjectName(text(row.name));
        // All frames share one rectangle and start hidden; ShowOnly makes one visible at a time.
        frame->setGeometry(frameArea);
        frame->setVisible(false);
        auto* rows = new QVBoxLayout(frame);
        rows->setContentsMargins(8, 8, 8, 8);
        // Tight rows: the frames are drawn for a smaller font than most platforms give.
        rows->setSpacing(2);
        const QString layout = text(row.layout);
        for (const QString& line : layout.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            auto* words = new QHBoxLayout;
            const QStringList lineWords = line.split(QLatin1Char('|'));
            for (const QString& word : lineWords) {
                if (word.startsWith(QLatin1Char('@'))) {
                    // An @ word that names no link is dropped silently.
                    if (ParamLink* link = m_links.value(word.mid(1)))
                        words->addWidget(link);
                    continue;
                }
                auto* label = new QLabel(frame);
                label->setTextFormat(Qt::PlainText);
                if (word.startsWith(QLatin1Char('#'))) {
                    // Example: "#Hint:Pick one" gives a label named "Hint" showing "Pick one".
                    // Without a colon, indexOf gives -1, so the name is everything after '#' and
                    // the text is the whole word.
                    const qsizetype colon = word.indexOf(QLatin1Char(':'));
                    label->setObjectName(word.mid(1, colon - 1));
                    label->setText(word.mid(colon + 1));
                    label->setWordWrap(true);
                    m_labels.insert(label->objectName(), label);
                } else {
                    label->setText(word);
                }
                words->addWidget(label);
            }
            // A line of text alone wraps within the frame; other lines keep their words together.
            if (lineWords.size() == 1 && !lineWords.first().startsWith(QLatin1Char('@')))
                static_cast<QLabel*>(words->itemAt(0)->widget())->setWordWrap(true);
            else
                words->addStretch();
            rows->addLayout(words);
        }
        // Keeps the rows at the top of the frame.
        rows->addStretch();
        m_frames.insert(frame->objectName(), frame);
        m_frameOrder.append(frame);
    }
    for (const FunctionDef& row : def.functions) {
        // A null link entry gives a null pointer, and so does a name that matches no link.
        const auto link = [this, &row](int k) { return row.links[k] ? Link(text(row.links[k])) : nullptr; };
        trigWndFunction* function =
            m_functions.Add(text(row.name), Frame(text(row.frame)), link(0), link(1), link(2),
                            text(row.templateText), text(row.option), text(row.optionDesc2));
        if (row.defaults[0] || row.defaults[1] || row.defaults[2])
            function->SetFieldDefaults(text(row.defaults[0]), text(row.defaults[1]), text(row.defaults[2]));
        // Field numbers are 1-based while the table is 0-based: field 1 takes fieldTypes[0].
        for (int k = 1; k <= 3; ++k)
            function->setFieldType(k, row.fieldTypes[k - 1]);
        // The extra label is looked up among the '#' labels made by the frame layouts, so it is
        // null when no layout declared it.
        if (row.label1) {
            function->setLabel1Link(Label(text(row.label1)));
            function->setLabel1Caption(text(row.label1Caption));
        }
    }
}

trigWndFunction* DialogCatalogue::Find(const QString& text) const
{
    QString name;
    // FunctionExists fills name with the matching descriptor's name, which Item then looks up.
    return m_functions.FunctionExists(text, name) ? m_functions.Item(name) : nullptr;
}

QStringList DialogCatalogue::OptionTexts() const
{
    QStringList texts;
    for (const auto& entry : m_functions)
        texts.append(entry.item->FunctionOptionDesc());
    return texts;
}

Opens DialogCatalogue::OpensOf(const ParamLink* link) const
{
    // An unknown link gets a default LinkInfo and so Opens::Nothing.
    return m_linkInfo.value(link).opens;
}

ParamLink* DialogCatalogue::PartnerOf(const ParamLink* link) const
{
    return Link(m_linkInfo.value(link).partner);
}

void DialogCatalogue::ShowOnly(QWidget* frame) const
{
    // The descriptors' frames are hidden first, then each catalogue frame; a null frame leaves
    // everything hidden.
    m_functions.HideAllFrames();
    for (QGroupBox* other : m_frameOrder)
        other->setVisible(false);
    if (frame)
        frame->setVisible(true);
}

void DialogCatalogue::ShowFunction(trigWndFunction& function) const
{
    ShowOnly(function.FrameLink());
    // Fields are reset each time a function is shown, so switching types drops what the links held
    // before.
    function.ResetFieldsToDefault();
    if (!function.Label1Caption().isEmpty() && function.Label1Link())
        function.Label1Link()->setText(function.Label1Caption());
}
