/*
 * Exercises the one-line trigger record. Fields splits a line, AddRecord rebuilds a trigger from
 * those fields, and Prefix plus TriggerStr writes it back. The tests also cover the enabled/on
 * flag pair, lookup by caption and key, entry lists whose keys stay gap-free while their ids
 * follow each entry, and Clean, which keeps free text from breaking the line. A written record is
 * eight parts joined by |:|: the prefix text, six fields and an empty tail.
 */
#include "triggers/TriggerRecord.h"
#include "triggers/Triggers.h"

#include <QTest>

class tst_triggerrecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void readsFieldsIntoTheTrigger();
    void flags_data();
    void flags();
    void keyByNameGivesTheLastMatch();
    void entryKeysStayContiguous();
    void editOfAMovedEntryNeverOverwritesAnother();
    void cleanKeepsTheRecordOneLine_data();
    void cleanKeepsTheRecordOneLine();
};

namespace {

// Passes a line through the real store. Fields 1 to 6 go to AddRecord, with the fixed key t1
// slotted in after the flags. The result is read back as Prefix plus TriggerStr, so any loss on
// either side shows in the round trip.
QString writeBack(const QString& line)
{
    Triggers triggers;
    // The damaged-record row indexes f[6] on a line holding only a name, so Fields has to return
    // at least seven parts even for a short line.
    const QStringList f = TriggerRecord::Fields(line);
    triggers.AddRecord(f[1], f[2], f[3], QStringLiteral("t1"), f[4], f[5], f[6]);
    return TriggerRecord::Prefix() + triggers.TriggerStr(QStringLiteral("t1"));
}

// Covers every field: folder/caption name, comment, flags 1,0, two events, one condition and one
// action. Each entry is three semicolon-separated parts, and the display parts carry escape codes.
const QString WorkedExample = QStringLiteral(
    "{TRIGGER}|:|Quiz/Bonus|:|Rewards a high score|:|1,0|:|Init;0;Init()|Time - Every 30 Seconds of "
    "time;1;TimePeriodic(30)|:|If %25Score%25 Greater Than 10;4;CompInt(%Score%,Greater Than,10)|:|If "
    "CompInt%61%25Score%25%70Greater Than%7010%60 THEN DispMessage%61%67Well done%70 you%67%60 ELSE "
    "DoNothing%61%60;12;If(CompInt(%Score%,Greater Than,10),DispMessage('Well done%70 you'),DoNothing())|:|");

} // namespace

void tst_triggerrecord::roundTrip_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("written");
    // Each row gives an input and the exact text expected back. Most rows are identity; the
    // changed ones show the added General folder and the padding of a short record.
    QTest::newRow("worked example") << WorkedExample << WorkedExample;
    QTest::newRow("no entries") << QStringLiteral("{TRIGGER}|:|F/T|:||:|1,1|:||:||:||:|")
                                << QStringLiteral("{TRIGGER}|:|F/T|:||:|1,1|:||:||:||:|");
    QTest::newRow("name without folder gains General")
        << QStringLiteral("{TRIGGER}|:|Solo|:|c|:|0,1|:|Init;0;Init()|:||:||:|")
        << QStringLiteral("{TRIGGER}|:|General/Solo|:|c|:|0,1|:|Init;0;Init()|:||:||:|");
    QTest::newRow("slashes after the first stay in the caption")
        << QStringLiteral("{TRIGGER}|:|A/B/C|:||:|1,1|:||:||:||:|")
        << QStringLiteral("{TRIGGER}|:|A/B/C|:||:|1,1|:||:||:||:|");
    // a||b must come back with its empty middle entry, so splitting entries on | keeps empty
    // parts.
    QTest::newRow("empty entry between two bars survives")
        << QStringLiteral("{TRIGGER}|:|F/T|:||:|1,1|:|a||b|:||:||:|")
        << QStringLiteral("{TRIGGER}|:|F/T|:||:|1,1|:|a||b|:||:||:|");
    // Only the prefix and name are given; the six missing separators are added, so every field
    // comes back empty.
    QTest::newRow("damaged record is completed")
        << QStringLiteral("{TRIGGER}|:|F/T") << QStringLiteral("{TRIGGER}|:|F/T|:||:||:||:||:||:|");
}

void tst_triggerrecord::roundTrip()
{
    QFETCH(QString, line);
    QFETCH(QString, written);
    QCOMPARE(writeBack(line), written);
    // Eight parts: prefix, name, comment, flags, events, conditions, actions, and the empty text
    // after the final separator.
    QCOMPARE(written.split(QStringLiteral("|:|")).size(), 8);
}

void tst_triggerrecord::readsFieldsIntoTheTrigger()
{
    Triggers triggers;
    const QStringList f = TriggerRecord::Fields(WorkedExample);
    const auto trigger = triggers.AddRecord(f[1], f[2], f[3], QStringLiteral("t7"), f[4], f[5], f[6]);
    QCOMPARE(trigger->Folder, QStringLiteral("Quiz"));
    QCOMPARE(trigger->Caption, QStringLiteral("Bonus"));
    QCOMPARE(trigger->Key, QStringLiteral("t7"));
    // Flags 1,0 read as enabled but not on.
    QVERIFY(trigger->tEnabled());
    QVERIFY(!trigger->tOn());
    QCOMPARE(trigger->Events->Count(), 2);
    // Entry keys are the prefix plus the zero-based position, so E.1 is the second event, the
    // TimePeriodic one.
    QCOMPARE(trigger->Events->Item(QStringLiteral("E.1")),
             QStringLiteral("Time - Every 30 Seconds of time;1;TimePeriodic(30)"));
    QCOMPARE(trigger->Conditions->Count(), 1);
    QCOMPARE(trigger->actions->KeyAt(0), QStringLiteral("A.0"));
    // Item with a number is 1-based: 1 is the first trigger added.
    QCOMPARE(triggers.Item(1), trigger);
    // GetCollString joins the entries back with |, so a single condition comes back as its own
    // text.
    QCOMPARE(Triggers::GetCollString(*trigger->Conditions),
             QStringLiteral("If %25Score%25 Greater Than 10;4;CompInt(%Score%,Greater Than,10)"));
}

void tst_triggerrecord::flags_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("afterDisabling");
    // The first part is enabled, the second is on. Only a literal 0 reads false: other numbers, an
    // empty part and a non-numeric part all read true. setTEnabled(false) writes 0 into the first
    // part, keeps the second part's text as it was, and fills in 1 where there was no second part.
    QTest::newRow("1,1") << "1,1" << true << true << "0,1";
    QTest::newRow("0,1") << "0,1" << false << true << "0,1";
    QTest::newRow("1,0") << "1,0" << true << false << "0,0";
    QTest::newRow("other number is on") << "5,-1" << true << true << "0,-1";
    QTest::newRow("empty reads on") << "" << true << true << "0,1";
    QTest::newRow("one part") << "0" << false << true << "0,1";
    QTest::newRow("not a number") << "x,y" << true << true << "0,y";
}

void tst_triggerrecord::flags()
{
    QFETCH(QString, flags);
    QFETCH(bool, enabled);
    QFETCH(bool, on);
    QFETCH(QString, afterDisabling);
    Trigger trigger;
    trigger.flags = flags;
    QCOMPARE(trigger.tEnabled(), enabled);
    QCOMPARE(trigger.tOn(), on);
    trigger.setTEnabled(false);
    QCOMPARE(trigger.flags, afterDisabling);
}

void tst_triggerrecord::keyByNameGivesTheLastMatch()
{
    Triggers triggers;
    triggers.AddRecord(QStringLiteral("A/Same"), {}, QStringLiteral("1,1"), QStringLiteral("t1"), {}, {}, {});
    const auto later = triggers.AddRecord(QStringLiteral("B/Same"), {}, QStringLiteral("1,1"),
                                          QStringLiteral("t2"), {}, {}, {});
    // KeyByName matches the caption alone, so with Same in both A and B it returns the later
    // trigger. An unknown caption gives null.
    QCOMPARE(triggers.KeyByName(QStringLiteral("Same")), later);
    QVERIFY(!triggers.KeyByName(QStringLiteral("Other")));
    // Key t2 is already in use, so AddRecord refuses it and returns null, and the count stays at
    // 2.
    QVERIFY(!triggers.AddRecord(QStringLiteral("C/D"), {}, {}, QStringLiteral("t2"), {}, {}, {}));
    QCOMPARE(triggers.Count(), 2);
}

void tst_triggerrecord::entryKeysStayContiguous()
{
    // FromList gives keys A.0, A.1 and A.2 to a, b and c.
    const auto entries = TriggerEntries::FromList(QStringLiteral("A."), QStringLiteral("a|b|c"));
    // Removing A.1 shifts later entries down so keys stay 0..n-1: c becomes A.1 and A.2 is no
    // longer there.
    QVERIFY(entries->Remove(QStringLiteral("A.1")));
    QCOMPARE(entries->Texts(), (QStringList{"a", "c"}));
    QCOMPARE(entries->Item(QStringLiteral("A.1")), QStringLiteral("c"));
    QVERIFY(!entries->Contains(QStringLiteral("A.2")));
    // Add takes the next position, A.2.
    QCOMPARE(entries->Add(QStringLiteral("d")), QStringLiteral("A.2"));
    // Swap by -1 moves the entry one place up, exchanging d with c.
    QVERIFY(entries->Swap(QStringLiteral("A.2"), -1));
    QCOMPARE(entries->Texts(), (QStringList{"a", "d", "c"}));
    // Swap refuses a move past either end: A.0 cannot go up and A.2, the last entry, cannot go
    // down.
    QVERIFY(!entries->Swap(QStringLiteral("A.0"), -1));
    QVERIFY(!entries->Swap(QStringLiteral("A.2"), 1));
    QVERIFY(entries->Replace(QStringLiteral("A.0"), QStringLiteral("z")));
    QCOMPARE(Triggers::GetCollString(*entries), QStringLiteral("z|d|c"));
    // Contains parses the key strictly: A.01 is not A.1, and a key with another prefix is not
    // found.
    QVERIFY(!entries->Contains(QStringLiteral("A.01")));
    QVERIFY(!entries->Contains(QStringLiteral("E.0")));
    // An empty list text gives no entries rather than one empty entry, unlike the empty part
    // inside a||b.
    QCOMPARE(TriggerEntries::FromList(QStringLiteral("E."), QString())->Count(), 0);
}

void tst_triggerrecord::editOfAMovedEntryNeverOverwritesAnother()
{
    // IdAt hands out an id tied to the entry, not its position. StoreEdited finds the id's current
    // position, replaces the text there, and returns the key the entry has now, or nullopt when
    // the id matches nothing.
    const auto entries = TriggerEntries::FromList(QStringLiteral("E."), QStringLiteral("a|b|c"));
    const TriggerEntries::EntryId a = entries->IdAt(0);
    const TriggerEntries::EntryId c = entries->IdAt(2);
    QCOMPARE(entries->StoreEdited(entries->IdAt(1), QStringLiteral("B")), QStringLiteral("E.1"));
    QCOMPARE(entries->Texts(), (QStringList{"a", "B", "c"}));
    // "c" was opened as E.2 and has moved to E.1 since: the edit follows it, nothing else changes.
    entries->Remove(QStringLiteral("E.0"));
    QCOMPARE(entries->StoreEdited(c, QStringLiteral("C")), QStringLiteral("E.1"));
    QCOMPARE(entries->Texts(), (QStringList{"B", "C"}));
    // A second edit of the same entry replaces it again instead of adding a copy.
    QCOMPARE(entries->StoreEdited(c, QStringLiteral("C2")), QStringLiteral("E.1"));
    QCOMPARE(entries->Texts(), (QStringList{"B", "C2"}));
    // Ids go with their entries through a move and are never given again.
    QVERIFY(entries->Swap(QStringLiteral("E.1"), -1));
    QCOMPARE(entries->PositionOfId(c), 0);
    entries->Add(QStringLiteral("d"));
    // The new d at position 2 gets a fresh id rather than the one a held before it was removed.
    QVERIFY(entries->IdAt(2) != a);
    // An entry that is gone takes no edit.
    QCOMPARE(entries->StoreEdited(a, QStringLiteral("A")), std::nullopt);
    // Id 0 matches no entry either, and neither failed edit changes the texts.
    QCOMPARE(entries->StoreEdited(0, QStringLiteral("A")), std::nullopt);
    QCOMPARE(entries->Texts(), (QStringList{"C2", "B", "d"}));
}

void tst_triggerrecord::cleanKeepsTheRecordOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clean");
    // Clean turns each CR LF pair into one space and each lone CR or LF into a space. It shortens
    // the |:| separator to its colon and keeps ordinary punctuation, % and ; as they are.
    QTest::newRow("plain stays") << "Rewards a high score: 10%; (maybe)"
                                 << "Rewards a high score: 10%; (maybe)";
    QTest::newRow("CR LF") << "one\r\ntwo"
                           << "one two";
    QTest::newRow("LF and CR") << "a\nb\rc"
                               << "a b c";
    QTest::newRow("separator") << "x|:|y"
                               << "x:y";
}

void tst_triggerrecord::cleanKeepsTheRecordOneLine()
{
    QFETCH(QString, text);
    QFETCH(QString, clean);
    QCOMPARE(TriggerRecord::Clean(text), clean);
}

// QTEST_APPLESS_MAIN runs without a QApplication, since these tests build no widgets.
QTEST_APPLESS_MAIN(tst_triggerrecord)
#include "tst_triggerrecord.moc"
