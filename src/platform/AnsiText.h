#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Windows-1252 is the system's ANSI code page: every byte on the wire and in the text files of
// the data root is one character of it. Lines end with CR LF; a lone CR or LF belongs to its line.
namespace qm {

QString fromAnsi(QByteArrayView bytes);
// Characters outside the code page become "?", as the original platform wrote them.
QByteArray toAnsi(QStringView text);
bool isAnsiRepresentable(QChar c);

inline constexpr QStringView CrLf = u"\r\n";

// Splits at CR LF only. A text that ends with CR LF gives no empty last line.
QStringList splitLines(const QString& text);

// A text file's bytes as this system writes them, each line ended by CR LF, the last one too. A
// file that holds CR LF is one this system wrote, where a lone CR or LF is part of its line. A
// file from another system (a Linux editor, a checkout) ends its lines with LF or CR alone,
// whichever its first line ends with, and may start with a UTF-8 byte-order mark, which is no
// character of the text and is dropped.
QByteArray withCrLfLines(QByteArray bytes);

// Whole-file helpers. Reading fails (false) when the file cannot be opened.
bool readAnsiFile(const QString& path, QString& text);
bool readAnsiLines(const QString& path, QStringList& lines);
// Hands each line of the file, split as splitLines splits a text, to line as its bytes, reading
// the file a piece at a time however large it is, until line returns false.
bool forEachAnsiLine(const QString& path, const std::function<bool(QByteArrayView line)>& line);
// Appends one line and its CR LF, creating the file when missing.
bool appendAnsiLine(const QString& path, const QString& line);

} // namespace qm
