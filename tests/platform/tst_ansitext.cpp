/*
 * Tests the Windows-1252 text helpers. fromAnsi and toAnsi must turn every high byte into one
 * character and back again, and must write '?' for characters the code page lacks. splitLines and
 * readAnsiLines must end lines only at CR LF, including when a CR and its LF fall in different 1
 * MiB pieces of a file. withCrLfLines must rewrite a file's line breaks as CR LF, using a callback
 * that says when a line is whole.
 */
#include "platform/AnsiText.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qm;

class tst_ansitext : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ansiRoundTripsEveryHighByte();
    void ansiReplacesUnmappableCharacters();
    void linesSplitAtCrLfOnly_data();
    void linesSplitAtCrLfOnly();
    void fileLinesEndWithCrLf_data();
    void fileLinesEndWithCrLf();
};

// Each of the 128 high bytes must give exactly one character, so the sizes match, and converting
// back must restore all of them, so no byte is lost in a round trip.
void tst_ansitext::ansiRoundTripsEveryHighByte()
{
    QByteArray bytes;
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes.append(char(b));
    const QString text = fromAnsi(bytes);
    QCOMPARE(text.size(), bytes.size());
    QCOMPARE(text.at(0), QChar(0x20AC));           // euro sign
    QCOMPARE(text.at(0x99 - 0x80), QChar(0x2122)); // trade mark
    QCOMPARE(text.at(0xE9 - 0x80), QChar(0xE9));   // é
    QCOMPARE(toAnsi(text), bytes);
}

// U+0416 has no byte in the code page and is written as '?'. The two isAnsiRepresentable checks
// show that a Greek letter is refused while S with caron is accepted.
void tst_ansitext::ansiReplacesUnmappableCharacters()
{
    QCOMPARE(toAnsi(u"a\u0416b"), QByteArray("a?b"));
    QVERIFY(!isAnsiRepresentable(QChar(0x039C)));
    QVERIFY(isAnsiRepresentable(QChar(0x0160)));
}

// Only CR LF ends a line. A final CR LF adds no empty line, empty text gives no lines, and a lone
// LF or CR stays inside its line.
void tst_ansitext::linesSplitAtCrLfOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("two lines") << QString("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("no final break") << QString("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("lone LF and CR stay") << QString("a\nb\rc\r\nd") << QStringList{"a\nb\rc", "d"};
    QTest::newRow("empty line inside") << QString("a\r\n\r\nb\r\n") << QStringList{"a", "", "b"};
    // A file is read a MiB at a time: here its CR comes last in the first piece, its LF first in
    // the next.
    const QString long1 = QString((1 << 20) - 1, u'x');
    QTest::newRow("break across the file's pieces") << long1 + "\r\nb" << QStringList{long1, "b"};
    // The lone CR is the last character of the first piece, and the next piece starts with "b",
    // not LF, so the CR stays inside the line.
    QTest::newRow("lone CR at the end of a piece") << long1 + "\rb\r\n" << QStringList{long1 + "\rb"};
}

// A text and a file that holds it split alike.
void tst_ansitext::linesSplitAtCrLfOnly()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(splitLines(text), lines);
    // The file is written through toAnsi, so readAnsiLines has to decode it and split it exactly
    // as splitLines split the text.
    QTemporaryDir dir;
    const QString path = dir.filePath("lines.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(toAnsi(text));
    file.close();
    QStringList read;
    QVERIFY(readAnsiLines(path, read));
    QCOMPARE(read, lines);
}

// The expected bytes end every line with CR LF and add one after an open last line. In a CR LF
// file, a lone LF or CR after a line that is already whole (here "a|b|c", with its two '|')
// becomes a break, while one inside a line not yet whole ("d") stays. After a leading UTF-8
// byte-order mark the text is re-encoded to Windows-1252, with '?' for the snowman. A byte-order
// mark anywhere else is kept as plain bytes.
void tst_ansitext::fileLinesEndWithCrLf_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("lines");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("CR LF") << QByteArray("{h\r\na|b|c\r\n") << QByteArray("{h\r\na|b|c\r\n");
    QTest::newRow("last line open") << QByteArray("{h\r\na|b") << QByteArray("{h\r\na|b\r\n");
    QTest::newRow("LF") << QByteArray("{h\na|b\nc\n") << QByteArray("{h\r\na|b\r\nc\r\n");
    QTest::newRow("CR") << QByteArray("{h\ra|b\rc") << QByteArray("{h\r\na|b\r\nc\r\n");
    QTest::newRow("LF, the last line ended by CR LF")
        << QByteArray("{h\na\nb|c\r\n") << QByteArray("{h\r\na\r\nb|c\r\n");
    QTest::newRow("CR LF, lone LF and CR inside lines")
        << QByteArray("{h\r\na\nb|c\rd\r\n") << QByteArray("{h\r\na\nb|c\rd\r\n");
    QTest::newRow("CR LF, lines added with LF and CR")
        << QByteArray("{h\r\na|b|c\nd|e|f\rg|h|i\n") << QByteArray("{h\r\na|b|c\r\nd|e|f\r\ng|h|i\r\n");
    QTest::newRow("CR LF, an added line not yet whole at an LF in it")
        << QByteArray("{h\r\na|b|c\nd\ne|f|g\n") << QByteArray("{h\r\na|b|c\r\nd\ne|f|g\r\n");
    QTest::newRow("first line whole only at its CR LF")
        << QByteArray("a\nb|c\r\nd\n") << QByteArray("a\nb|c\r\nd\n\r\n");
    QTest::newRow("first line whole at a lone CR")
        << QByteArray("a|b|c\rd\ne\r") << QByteArray("a|b|c\r\nd\ne\r\n");
    QTest::newRow("no line whole, no CR LF") << QByteArray("a\rb\nc") << QByteArray("a\r\nb\nc\r\n");
    QTest::newRow("Windows-1252") << QByteArray("caf\xE9 \x80\r\n") << QByteArray("caf\xE9 \x80\r\n");
    QTest::newRow("UTF-8 after a byte-order mark")
        << QByteArray("\xEF\xBB\xBF{caf\xC3\xA9 \xE2\x82\xAC \xE2\x98\x83\na|b\n")
        << QByteArray("{caf\xE9 \x80 ?\r\na|b\r\n");
    QTest::newRow("a byte-order mark not at the start")
        << QByteArray("{h\r\n\xEF\xBB\xBF\r\n") << QByteArray("{h\r\n\xEF\xBB\xBF\r\n");
}

// Here a line that starts with "{" holds no line break, and any other line is whole once it
// holds two "|".
void tst_ansitext::fileLinesEndWithCrLf()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, lines);
    // For a line's start, the callback gives the number of '|' after which the line is whole. A
    // '{' line gets 0, so its first break ends it.
    const auto wholeLine = [](QByteArrayView line) -> qsizetype { return line.startsWith('{') ? 0 : 2; };
    QCOMPARE(withCrLfLines(file, wholeLine), lines);
}

QTEST_MAIN(tst_ansitext)
#include "tst_ansitext.moc"
