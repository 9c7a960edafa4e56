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

// How many "|" a line holds once it is whole, told from the line's text up to a lone CR or LF
// in it. The system's records are fields joined by "|", so a line that holds all its fields
// can end at a line break, and one that does not yet cannot.
using WholeLineSeparators = std::function<qsizetype(QByteArrayView lineSoFar)>;

// A text file's bytes as this system writes them: in the code page, each line ended by CR LF, the
// last one too. A file that starts with a UTF-16 byte-order mark, of either order, is UTF-16 text,
// and one that starts with the UTF-8 mark is UTF-8 text when all of it is UTF-8 and otherwise in
// the code page; the mark is no part of the text, and a character outside the code page becomes
// "?".
// CR LF ends a line in every file. A file from another system (a Linux editor, a checkout) ends
// its lines with LF or CR alone, whichever ends its first line: the first line ends at its first
// CR LF or at the first lone CR or LF where it is whole, or, when neither comes, at the first
// lone CR or LF. Any other lone CR or LF ends a line where the line is whole, so lines that a
// tool added to a file with LF alone stay lines; where the line is not yet whole, as in every
// line of a file this system wrote, it is part of its line.
QByteArray withCrLfLines(QByteArray bytes, const WholeLineSeparators& wholeLine);

// Whole-file helpers. Reading fails (false) when the file cannot be opened.
bool readAnsiFile(const QString& path, QString& text);
bool readAnsiLines(const QString& path, QStringList& lines);
// Hands each line of the file, split as splitLines splits a text, to line as its bytes, reading
// the file a piece at a time however large it is, until line returns false.
bool forEachAnsiLine(const QString& path, const std::function<bool(QByteArrayView line)>& line);
// Appends one line and its CR LF, creating the file when missing.
bool appendAnsiLine(const QString& path, const QString& line);

} // namespace qm
