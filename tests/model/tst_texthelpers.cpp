/*
 * Qt Test cases for the text helpers: the EncodeText/DecodeText escape codec, ReplaceAll,
 * AppendToArray, CapitalizeFirst and NumericKeyFilter. Each codec row is encoded in place and then
 * decoded again, so one string checks both directions.
 */
#include "model/ArrayFunctions.h"
#include "model/StringFunctions.h"
#include "model/TriggerFunctions.h"

#include <QTest>

using namespace TriggerFunctions;

class tst_texthelpers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encodeAndDecode_data();
    void encodeAndDecode();
    void decodeMatchesExactCase();
    void codecRewritesInPlace();
    void replaceAll_data();
    void replaceAll();
    void replaceAllHandlesLongTexts();
    void appendToArray();
    void capitalizeFirst_data();
    void capitalizeFirst();
    void numericKeyFilter();
};

void tst_texthelpers::encodeAndDecode_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("separators") << "a|b(c)d"
                                << "a%64b%61c%60d";
    QTest::newRow("percent codes") << "%=&"
                                   << "%25%3D%26";
    // The characters % = & ) ( [ ] | : ; ' < > , # map in order to %25, %3D, %26 and then %60
    // through %71, and a CR LF pair maps to %CR.
    QTest::newRow("every plain character") << "%=&)([]|:;'<>,#\r\n"
                                           << "%25%3D%26%60%61%62%63%64%65%66%67%68%69%70%71%CR";
    // Only CR followed by LF forms a pair, so a lone CR or LF passes through unchanged.
    QTest::newRow("lone CR and LF stay") << "a\rb\nc"
                                         << "a\rb\nc";
    // Percent is escaped as well, so text that looks like an escape survives the round trip.
    QTest::newRow("text holding an escape") << "%CR and %70"
                                            << "%25CR and %2570";
    QTest::newRow("run of percents") << "%%"
                                     << "%25%25";
    QTest::newRow("LF CR is no pair") << "\n\r\n"
                                      << "\n%CR";
}

void tst_texthelpers::encodeAndDecode()
{
    QFETCH(QString, plain);
    QFETCH(QString, encoded);
    QString text = plain;
    QCOMPARE(EncodeText(text), encoded);
    QCOMPARE(DecodeText(text), plain);
}

void tst_texthelpers::decodeMatchesExactCase()
{
    QString text = "%3D %3d %cr %CR";
    // Decoding matches codes exactly, so lowercase %3d and %cr stay as they are.
    QCOMPARE(DecodeText(text), QString("= %3d %cr \r\n"));
}

void tst_texthelpers::codecRewritesInPlace()
{
    QString text = "x=1";
    const QString result = EncodeText(text);
    // EncodeText rewrites its argument and returns that same text.
    QCOMPARE(text, QString("x%3D1"));
    QCOMPARE(result, text);
}

void tst_texthelpers::replaceAll_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("result");
    // Matches are replaced left to right without overlap, and inserted text is never searched
    // again, so a replacement holding the search text cannot loop.
    QTest::newRow("no overlap") << "aaaa"
                                << "aa"
                                << "b"
                                << "bb";
    QTest::newRow("remove every occurrence") << "a-b-c"
                                             << "-"
                                             << ""
                                             << "abc";
    QTest::newRow("replacement holds the text") << "ab"
                                                << "a"
                                                << "aa"
                                                << "aab";
    QTest::newRow("no match in inserted text") << "xab"
                                               << "ab"
                                               << "a"
                                               << "xa";
    QTest::newRow("case sensitive") << "Aa"
                                    << "a"
                                    << "b"
                                    << "Ab";
    QTest::newRow("absent") << "abc"
                            << "z"
                            << "y"
                            << "abc";
}

void tst_texthelpers::replaceAll()
{
    QFETCH(QString, text);
    QFETCH(QString, find);
    QFETCH(QString, replacement);
    QFETCH(QString, result);
    ReplaceAll(text, find, replacement);
    QCOMPARE(text, result);
}

void tst_texthelpers::replaceAllHandlesLongTexts()
{
    QString text;
    for (int i = 0; i < 100000; ++i)
        text += "line\r\n";
    ReplaceAll(text, "\r\n", "<BR>");
    // Each 6-character line becomes 8 characters, so 100000 lines give 800000.
    QCOMPARE(text.size(), 100000 * 8);
    QVERIFY(text.startsWith("line<BR>line"));
    QVERIFY(text.endsWith("line<BR>"));
    QVERIFY(!text.contains('\n'));
}

void tst_texthelpers::appendToArray()
{
    QStringList array;
    ArrayFunctions::AppendToArray(array, "one");
    QCOMPARE(array.size(), 1);
    ArrayFunctions::AppendToArray(array, "two");
    ArrayFunctions::AppendToArray(array, "three");
    QCOMPARE(array.join(','), QString("one,two,three"));
}

void tst_texthelpers::capitalizeFirst_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("one letter") << "a"
                                << "A";
    // Only the first character is upper-cased, and the rest keep their case.
    QTest::newRow("rest unchanged") << "aLiCe"
                                    << "ALiCe";
    QTest::newRow("already capital") << "Bob"
                                     << "Bob";
    QTest::newRow("accented") << QStringLiteral("\u00e9mile") << QStringLiteral("\u00c9mile");
    // The capital form of µ lies outside the code page, so the character is left as it is.
    QTest::newRow("capital outside the code page") << QStringLiteral("\u00b5x") << QStringLiteral("\u00b5x");
    QTest::newRow("digit") << "1abc"
                           << "1abc";
}

void tst_texthelpers::capitalizeFirst()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(StringFunctions::CapitalizeFirst(text), result);
}

void tst_texthelpers::numericKeyFilter()
{
    // Digits, the minus sign and backspace (8) pass unchanged. Every other key shown is set to 0,
    // including the decimal point and plus.
    for (char16_t c : {u'0', u'5', u'9', u'-', char16_t(8)}) {
        char16_t code = c;
        NumericKeyFilter(code);
        QCOMPARE(code, c);
    }
    for (char16_t c : {u'a', u'.', u' ', u'+', u'Z'}) {
        char16_t code = c;
        NumericKeyFilter(code);
        QCOMPARE(code, char16_t(0));
    }
}

QTEST_MAIN(tst_texthelpers)
#include "tst_texthelpers.moc"
