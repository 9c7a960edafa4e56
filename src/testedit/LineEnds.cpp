#include "testedit/LineEnds.h"

#include "platform/AnsiText.h"

#include <QList>

#include <algorithm>

namespace {

struct Lines {
    QList<QStringView> lines;
    // ends[i] is the break after lines[i]; the last line has none.
    QList<QStringView> ends;
};

// A text's lines, cut at CR LF, CR and LF.
Lines textLines(QStringView text)
{
    Lines result;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        const qsizetype length = (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ? 2 : 1;
        result.lines.append(text.sliced(from, i - from));
        result.ends.append(text.sliced(i, length));
        i += length - 1;
        from = i + 1;
    }
    result.lines.append(text.sliced(from));
    return result;
}

// A box's lines, cut at its paragraph and line separators.
QList<QStringView> boxLines(QStringView box)
{
    QList<QStringView> lines;
    qsizetype from = 0;
    for (qsizetype i = 0; i < box.size(); ++i) {
        if (box.at(i) == QChar::ParagraphSeparator || box.at(i) == QChar::LineSeparator) {
            lines.append(box.sliced(from, i - from));
            from = i + 1;
        }
    }
    lines.append(box.sliced(from));
    return lines;
}

} // namespace

namespace LineEnds {

QString fromBox(QStringView boxText, QStringView earlier)
{
    const Lines old = textLines(earlier);
    const QList<QStringView> lines = boxLines(boxText);
    // The lines the edit left alone: those before its first change and those after its last.
    const qsizetype most = std::min(old.lines.size(), lines.size());
    qsizetype kept = 0;
    while (kept < most && lines.at(kept) == old.lines.at(kept))
        ++kept;
    qsizetype keptAtEnd = 0;
    while (keptAtEnd < most - kept &&
           lines.at(lines.size() - 1 - keptAtEnd) == old.lines.at(old.lines.size() - 1 - keptAtEnd))
        ++keptAtEnd;
    const qsizetype shift = old.lines.size() - lines.size();

    QString text;
    text.reserve(boxText.size() + lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            const qsizetype endBefore = i - 1 + shift;
            if (i - 1 < kept && i - 1 < old.ends.size())
                text += old.ends.at(i - 1);
            else if (i >= lines.size() - keptAtEnd && endBefore >= 0)
                text += old.ends.at(endBefore);
            else
                text += qm::CrLf;
        }
        text += lines.at(i);
    }
    return text;
}

} // namespace LineEnds
