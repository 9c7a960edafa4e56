/*
 * Data-driven QTest cases for AnswerList. The packs rows must pack to the exact string and unpack
 * back to the same entries. The short-entry rows check Unpack alone on text with missing or extra
 * fields, and the weight rows check SumWeights. The toString specialisation prints an entry as
 * text/weight/T or F when QCOMPARE fails.
 */
#include "testedit/AnswerList.h"

#include <QTest>

using AnswerList::Entry;
// Registers the list type so addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(QList<AnswerList::Entry>)

namespace QTest {
template <> char* toString(const AnswerList::Entry& entry)
{
    return qstrdup(qPrintable(entry.text + u'/' + entry.weight + u'/' + (entry.ticked ? u'T' : u'F')));
}
} // namespace QTest

class tst_answerlist : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void packs_data();
    void packs();
    void unpacksShortEntries_data();
    void unpacksShortEntries();
    void sumsWeights_data();
    void sumsWeights();
};

void tst_answerlist::packs_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("packed");
    QTest::newRow("empty") << QList<Entry>{} << QString();
    // Entries are joined by <FILL> and fields by ';', with the tick written as True or False.
    QTest::newRow("checkboxes") << QList<Entry>{{"a", "2", true}, {"b", "1", false}, {"c", "3", true}}
                                << "a;2;True<FILL>b;1;False<FILL>c;3;True";
    QTest::newRow("fill in") << QList<Entry>{{"Paris, France", "2", false}, {"paris", "1", false}}
                             << "Paris%70 France;2;False<FILL>paris;1;False";
    // Every separator character in the text is escaped as a percent code, and so is '%' itself, so
    // the packed string splits unambiguously.
    QTest::newRow("separators in text")
        << QList<Entry>{{"a;b<FILL>c|d%", "1", false}} << "a%66b%68FILL%69c%64d%25;1;False";
    QTest::newRow("line break") << QList<Entry>{{"two\r\nlines", "-1", false}} << "two%CRlines;-1;False";
    QTest::newRow("empty weight") << QList<Entry>{{"x", "", false}} << "x;;False";
    QTest::newRow("empty text") << QList<Entry>{{"", "1", true}} << ";1;True";
    // Equal texts, even differing only in case, are separate entries.
    QTest::newRow("same texts") << QList<Entry>{{"Rome", "2", false},
                                                {"rome", "1", false},
                                                {"Rome", "1", false}}
                                << "Rome;2;False<FILL>rome;1;False<FILL>Rome;1;False";
}

void tst_answerlist::packs()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, packed);
    QCOMPARE(AnswerList::Pack(entries), packed);
    // Unpack is checked as well, so each row is also a round trip.
    QCOMPARE(AnswerList::Unpack(packed), entries);
}

void tst_answerlist::unpacksShortEntries_data()
{
    QTest::addColumn<QString>("packed");
    QTest::addColumn<QList<Entry>>("entries");
    QTest::newRow("plain option text") << "Berlin%70 Germany" << QList<Entry>{{"Berlin, Germany", "", false}};
    QTest::newRow("text and weight") << "a;3<FILL>b" << QList<Entry>{{"a", "3", false}, {"b", "", false}};
    // Only "true" in any case ticks an entry; any other word leaves it unticked.
    QTest::newRow("state any case") << "a;1;true<FILL>b;1;TRUE<FILL>c;1;yes"
                                    << QList<Entry>{{"a", "1", true}, {"b", "1", true}, {"c", "1", false}};
    // The state field takes the rest of the entry, so "True;x" is not true.
    QTest::newRow("state takes the rest") << "a;1;True;x" << QList<Entry>{{"a", "1", false}};
    QTest::newRow("empty parts") << "<FILL>" << QList<Entry>{{"", "", false}, {"", "", false}};
}

void tst_answerlist::unpacksShortEntries()
{
    QFETCH(QString, packed);
    QFETCH(QList<Entry>, entries);
    QCOMPARE(AnswerList::Unpack(packed), entries);
}

void tst_answerlist::sumsWeights_data()
{
    QTest::addColumn<QStringList>("weights");
    QTest::addColumn<int>("sum");
    QTest::newRow("none") << QStringList{} << 0;
    QTest::newRow("plain") << QStringList{"2", "1", "3"} << 6;
    QTest::newRow("negative") << QStringList{"5", "-2"} << 3;
    // Weights that are not whole numbers add nothing, so only "2" counts here.
    QTest::newRow("not numbers skipped") << QStringList{"2", "", "-", "5-", "x"} << 2;
    // The sum is held within the 16-bit range at each step, not at the end: 30000 + 30000 is held
    // at 32767, and -5 then gives 32762.
    QTest::newRow("held at the top") << QStringList{"30000", "30000", "-5"} << 32762;
    QTest::newRow("held at the bottom") << QStringList{"-30000", "-30000"} << -32768;
}

void tst_answerlist::sumsWeights()
{
    QFETCH(QStringList, weights);
    QFETCH(int, sum);
    QList<Entry> entries;
    for (const QString& weight : weights)
        entries.append({QStringLiteral("e") + QString::number(entries.size()), weight, false});
    // The int cast lets QCOMPARE match the row's int whatever type SumWeights returns.
    QCOMPARE(int(AnswerList::SumWeights(entries)), sum);
}

QTEST_GUILESS_MAIN(tst_answerlist)
#include "tst_answerlist.moc"
