#include "storage/StorageNotice.h"

#include <QTest>

#include <cerrno>

using Record = StorageNotice::Record;

// What the operator is told while the disk refuses writes: which kept write shows the disk well
// again, and which says nothing of it.
class tst_storagenotice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keptWriteClearsTheDiskWideRefusals_data();
    void keptWriteClearsTheDiskWideRefusals();
};

void tst_storagenotice::keptWriteClearsTheDiskWideRefusals_data()
{
    QTest::addColumn<int>("kept");
    QTest::addColumn<QString>("after");
    QTest::newRow("a saved session") << int(Record::SavedSessions) << "";
    QTest::newRow("a score line alone") << int(Record::ScoreLines) << "";
    // On a failing disk an insert may still go into the cache; only a durable write tells.
    QTest::newRow("a stored log entry") << int(Record::LogEntries) << "Not being kept: scores.";
}

void tst_storagenotice::keptWriteClearsTheDiskWideRefusals()
{
    QFETCH(int, kept);
    QFETCH(QString, after);
    StorageNotice notice;
    QVERIFY(notice.Note(Record::Scores, WriteResult::Refused("/data/Vendral.mdb-wal", EIO)));
    QCOMPARE(notice.Text(),
             QString("The data root cannot be written: /data/Vendral.mdb-wal: Input/output error. "
                     "Not being kept: scores."));
    notice.Note(Record(kept), WriteResult::Done());
    QCOMPARE(notice.NotKeptLine(), after);
    QCOMPARE(notice.IsEmpty(), after.isEmpty());
}

QTEST_APPLESS_MAIN(tst_storagenotice)
#include "tst_storagenotice.moc"
