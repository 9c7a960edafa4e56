#include "platform/AnsiText.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace qm {
namespace {

// Bytes 0x80 to 0x9F of Windows-1252. The five bytes the code page leaves undefined map to the
// control character of the same value, so every byte survives a round trip.
constexpr std::array<char16_t, 32> HighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int ansiByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (std::size_t i = 0; i < HighTable.size(); ++i) {
        if (HighTable[i] == c)
            return int(0x80 + i);
    }
    return -1;
}

// The pieces a file is read in, line by line.
constexpr qint64 LinePieceBytes = 1 << 20;

// A line break of a text: CR LF, or a lone CR or LF (its character) and whether it ends its line.
constexpr char CrLfEnd = 0;
struct LineBreak {
    qsizetype at = 0;
    char end = CrLfEnd;
    bool endsLine = true;
};

enum class BreakIs { LineEnd, InLine, Last };

// Hands each line break of text to decide, in order, until decide says it was the last one
// wanted. A lone CR or LF ends its line when it is fileEnd, the file's own line end, or when the
// line is whole there; a line goes on past one that decide takes to be in the line. What the line
// must hold to be whole is asked once per line, and its "|" are counted only when asked, so a file
// of CR LF lines is only searched for its breaks.
template <typename Decide>
void walkLines(QByteArrayView text, const WholeLineSeparators& wholeLine, char fileEnd, Decide decide)
{
    qsizetype lineStart = 0;
    qsizetype counted = 0;
    qsizetype separators = 0;
    qsizetype needed = -1;
    qsizetype nextCr = text.indexOf('\r');
    qsizetype nextLf = text.indexOf('\n');
    while (nextCr >= 0 || nextLf >= 0) {
        const qsizetype at = nextCr < 0 ? nextLf : nextLf < 0 ? nextCr : std::min(nextCr, nextLf);
        LineBreak found{at};
        if (at == nextCr && at + 1 == nextLf) {
            found.end = CrLfEnd;
        } else {
            found.end = text[at];
            if (found.end != fileEnd) {
                if (needed < 0)
                    needed = wholeLine(text.sliced(lineStart, at - lineStart));
                separators += std::count(text.begin() + counted, text.begin() + at, '|');
                counted = at;
                found.endsLine = separators >= needed;
            }
        }
        const qsizetype after = at + (found.end == CrLfEnd ? 2 : 1);
        const BreakIs is = decide(found);
        if (is == BreakIs::Last)
            return;
        if (is == BreakIs::LineEnd) {
            lineStart = counted = after;
            separators = 0;
            needed = -1;
        }
        if (nextCr >= 0 && nextCr < after)
            nextCr = text.indexOf('\r', after);
        if (nextLf >= 0 && nextLf < after)
            nextLf = text.indexOf('\n', after);
    }
}

// A text file's bytes in the code page. After a UTF-16 byte-order mark, of either order, the file
// is UTF-16; after the UTF-8 mark it is UTF-8 when all of it is, and otherwise in the code page,
// as a tool that adds to a file in the code page leaves one. The mark is no part of the text.
// Letters written as a base and its accents are put together first, so that a letter the code
// page holds stays that letter.
QByteArray inCodePage(QByteArray bytes)
{
    constexpr QByteArrayView Utf8Mark = "\xEF\xBB\xBF";
    constexpr std::array<std::pair<QByteArrayView, QStringConverter::Encoding>, 2> Utf16Marks = {
        {{"\xFF\xFE", QStringConverter::Utf16LE}, {"\xFE\xFF", QStringConverter::Utf16BE}}};
    const auto fromUnicode = [](const QString& text) {
        return toAnsi(text.normalized(QString::NormalizationForm_C));
    };
    if (bytes.startsWith(Utf8Mark)) {
        const QByteArrayView text = QByteArrayView(bytes).sliced(Utf8Mark.size());
        return text.isValidUtf8() ? fromUnicode(QString::fromUtf8(text)) : text.toByteArray();
    }
    for (const auto& [mark, encoding] : Utf16Marks) {
        if (bytes.startsWith(mark)) {
            QStringDecoder decode(encoding, QStringDecoder::Flag::Stateless);
            return fromUnicode(decode(QByteArrayView(bytes).sliced(mark.size())));
        }
    }
    return bytes;
}

} // namespace

QString fromAnsi(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *out++ = (u >= 0x80 && u < 0xA0) ? QChar(HighTable[u - 0x80]) : QChar(u);
    }
    return text;
}

QByteArray toAnsi(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (QChar c : text) {
        const int b = ansiByte(c.unicode());
        *out++ = b < 0 ? '?' : static_cast<char>(b);
    }
    return bytes;
}

bool isAnsiRepresentable(QChar c)
{
    return ansiByte(c.unicode()) >= 0;
}

QStringList splitLines(const QString& text)
{
    QStringList lines = text.split(CrLf.toString());
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray withCrLfLines(QByteArray bytes, const WholeLineSeparators& wholeLine)
{
    bytes = inCodePage(std::move(bytes));
    const QByteArrayView text(bytes);

    std::optional<char> firstLineEnd;
    char firstLone = CrLfEnd;
    walkLines(text, wholeLine, CrLfEnd, [&](const LineBreak& found) {
        if (found.endsLine) {
            firstLineEnd = found.end;
            return BreakIs::Last;
        }
        if (firstLone == CrLfEnd)
            firstLone = found.end;
        return BreakIs::InLine;
    });

    QByteArray lines;
    qsizetype copied = 0;
    walkLines(text, wholeLine, firstLineEnd.value_or(firstLone), [&](const LineBreak& found) {
        if (!found.endsLine)
            return BreakIs::InLine;
        if (found.end != CrLfEnd) {
            lines += text.sliced(copied, found.at - copied);
            lines += "\r\n";
            copied = found.at + 1;
        }
        return BreakIs::LineEnd;
    });
    if (copied > 0) {
        lines += text.sliced(copied);
        bytes = std::move(lines);
    }
    if (!bytes.isEmpty() && !bytes.endsWith("\r\n"))
        bytes += "\r\n";
    return bytes;
}

bool readAnsiFile(const QString& path, QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    text = fromAnsi(file.readAll());
    return true;
}

bool readAnsiLines(const QString& path, QStringList& lines)
{
    lines.clear();
    return forEachAnsiLine(path, [&lines](QByteArrayView line) {
        lines.append(fromAnsi(line));
        return true;
    });
}

bool forEachAnsiLine(const QString& path, const std::function<bool(QByteArrayView line)>& line)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray pending;
    while (!file.atEnd()) {
        const QByteArray piece = file.read(LinePieceBytes);
        if (piece.isEmpty())
            break;
        pending.append(piece);
        qsizetype from = 0;
        for (qsizetype end; (end = pending.indexOf("\r\n", from)) >= 0; from = end + 2) {
            if (!line(QByteArrayView(pending).sliced(from, end - from)))
                return true;
        }
        pending.remove(0, from);
    }
    // The last line needs no CR LF; an empty text after the last one is no line.
    if (!pending.isEmpty())
        line(QByteArrayView(pending));
    return true;
}

bool appendAnsiLine(const QString& path, const QString& line)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = toAnsi(line) + "\r\n";
    return file.write(bytes) == bytes.size();
}

} // namespace qm
