/*
 * Picks one word for a parameter link in a small fixed dialog that subclasses build through the
 * protected constructor, giving the box's name and the entry kind that judges the word. Ok checks
 * the box's text through UnescapedText, writes it to the link, runs the wordTaken hook and has the
 * link's window re-check; Cancel only closes.
 */
#include "triggers/WordPicker.h"

#include "platform/MessageBox.h"
#include "triggers/DialogControls.h"
#include "triggers/LinkHost.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

WordPicker::WordPicker(const char* objectName, const char* caption, const char* label, const char* boxName,
                       UnescapedText::Kind kind)
    : m_kind(kind)
{
    setObjectName(QLatin1String(objectName));
    setWindowTitle(QLatin1String(caption));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* text = new QLabel(QLatin1String(label), this);
    text->setGeometry(8, 8, 60, 21);
    m_box = exactTextBox(this, boxName, QRect(72, 8, 200, 21));
    Ok = new QPushButton(QStringLiteral("Ok"), this);
    Ok->setObjectName(QStringLiteral("Ok"));
    Ok->setGeometry(116, 40, 75, 25);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->setGeometry(197, 40, 75, 25);
    // No button is the default, so Enter pressed in the box presses neither Ok nor Cancel.
    Ok->setAutoDefault(false);
    Cancel->setAutoDefault(false);
    setFixedSize(280, 73);

    connect(Ok, &QPushButton::clicked, this, &WordPicker::OkClicked);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::close);
}

void WordPicker::OkClicked()
{
    const QString word = m_box->currentText();
    if (const std::optional<QString> refusal = UnescapedText::RefusalOfChoice(*m_box, m_kind)) {
        qm::MsgBox(*refusal, qm::MsgButtons::Ok, qm::MsgIcon::Exclamation);
        return;
    }
    // The link is read from the QPointer before close(), which with WA_DeleteOnClose schedules
    // this dialog's deletion; a link already gone gets nothing.
    ParamLink* link = fParent;
    close();
    if (!link)
        return;
    link->setCaption(word);
    link->setTag(word);
    wordTaken();
    if (LinkHost* host = LinkHost::Of(link))
        host->ValidateParameters();
}
