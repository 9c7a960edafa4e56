/*
 * Checks a keyed collection whose positions count from 1 and whose keys match whatever their case:
 * first the order and lookups across removals, then that each failing call leaves it as it was.
 */
#include "platform/KeyedCollection.h"

#include <QTest>

using namespace qm;

class tst_keyedcollection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keyedCollectionOrderAndKeys();
    void keyedCollectionFailuresChangeNothing();
};

void tst_keyedcollection::keyedCollectionOrderAndKeys()
{
    KeyedCollection<int> c;
    QVERIFY(c.add(1, "Alice"));
    QVERIFY(c.add(2));
    QVERIFY(c.add(3, "Bob"));
    QCOMPARE(c.count(), 3);
    QCOMPARE(c.at(1), 1);
    QCOMPARE(c.at(3), 3);
    QCOMPARE(*c.find("ALICE"), 1);
    QCOMPARE(c.indexOf("bob"), 3);
    QVERIFY(c.remove("alice"));
    // Removing the first item moves the rest down, so 2 goes from position 2 to 1 and "Bob" from 3
    // to 2.
    QCOMPARE(c.at(1), 2);
    QCOMPARE(c.indexOf("Bob"), 2);
    QCOMPARE(c.keyAt(2), QString("Bob"));
    QVERIFY(c.removeAt(1));
    QCOMPARE(*c.find("Bob"), 3);
    QList<int> items;
    for (const auto& e : c)
        items.append(e.item);
    QCOMPARE(items, QList<int>{3});
}

void tst_keyedcollection::keyedCollectionFailuresChangeNothing()
{
    KeyedCollection<int> c;
    QVERIFY(c.add(1, "Key"));
    QVERIFY(!c.add(2, "KEY"));
    QCOMPARE(c.count(), 1);
    QCOMPARE(*c.find("key"), 1);
    QVERIFY(!c.remove("absent"));
    // With one item, only position 1 is valid, so both 0 and 2 are refused.
    QVERIFY(!c.removeAt(0));
    QVERIFY(!c.removeAt(2));
    QCOMPARE(c.find(""), nullptr);
    QCOMPARE(c.indexOf("absent"), 0);
    QCOMPARE(c.count(), 1);
}

QTEST_MAIN(tst_keyedcollection)
#include "tst_keyedcollection.moc"
