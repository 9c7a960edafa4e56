#include "platform/AnsiText.h"

#include <QFile>

#include <algorithm>
#include <array>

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

QByteArray withCrLfLines(QByteArray bytes)
{
    constexpr QByteArrayView ByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.startsWith(ByteOrderMark))
        bytes.remove(0, ByteOrderMark.size());
    if (!bytes.contains("\r\n")) {
        const auto end =
            std::find_if(bytes.cbegin(), bytes.cend(), [](char c) { return c == '\r' || c == '\n'; });
        if (end != bytes.cend())
            bytes.replace(*end, "\r\n");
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
