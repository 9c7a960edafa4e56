/*
 * Tests ReadSnapshot, a reader opened on the database file whose statements all see the data as it
 * stood at its first one. init makes a fresh TempDataRoot for every test and writes two ServerLog
 * rows (Anna, Ben) through QlmDB; cleanup drops the root. The tests write through QlmDB while a
 * snapshot is open. They check what the snapshot sees, that values are bound, that a missing file
 * is left uncreated, and that interrupt stops a read in progress. The last test checks that the
 * WAL file falls back under WalCheckpoint::WalFileLimit once no snapshot holds it.
 */
#include "storage/QlmDB.h"
#include "storage/ReadSnapshot.h"
#include "storage/WalCheckpoint.h"
#include "support/TempDataRoot.h"

#include <QFileInfo>
#include <QTest>

class tst_readsnapshot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void statementsReadOneSnapshot();
    void valuesAreBound();
    void missingFileIsNotMade();
    void interruptEndsTheRead();
    void walShrinksOnceNoSnapshotHoldsIt();

private:
    // Writes rows of 64 KiB to the log table, bytes in all.
    static void writeLog(qint64 bytes);
    // The WAL file sits beside the database under the same path plus "-wal"; QFileInfo::size gives
    // 0 if that file is absent.
    qint64 walFileSize() const { return QFileInfo(m_root->databasePath() + QStringLiteral("-wal")).size(); }

    // Rebuilt by init before every test function, so no test sees rows or WAL growth left by
    // another.
    std::unique_ptr<TempDataRoot> m_root;
};

void tst_readsnapshot::init()
{
    m_root = std::make_unique<TempDataRoot>();
    QVERIFY2(m_root->isValid() && m_root->openDatabase(), qPrintable(m_root->error()));
    // These two rows are what statementsReadOneSnapshot and walShrinksOnceNoSnapshotHoldsIt count
    // as 2.
    for (const char* user : {"Anna", "Ben"})
        QlmDB::ExecuteSQL(
            QStringLiteral("INSERT INTO ServerLog ([User], Catagory, Entry) VALUES (?, 'c', 'e')"),
            {QString::fromLatin1(user)});
}

void tst_readsnapshot::cleanup()
{
    m_root.reset();
}

// What the held connection writes after the snapshot's first statement is not seen by the
// later ones, and the writer is not held up by the reader.
void tst_readsnapshot::statementsReadOneSnapshot()
{
    // The snapshot must read the very file QlmDB writes, or the isolation checked below would
    // prove nothing.
    QCOMPARE(QlmDB::DatabaseFile(), QFileInfo(m_root->databasePath()).absoluteFilePath());
    ReadSnapshot snapshot(QlmDB::DatabaseFile());
    QVERIFY2(snapshot.isOpen(), qPrintable(snapshot.error()));
    QCOMPARE(snapshot.number(QStringLiteral("SELECT count(*) FROM ServerLog")), 2);
    QlmDB::ExecuteSQL(
        QStringLiteral("INSERT INTO ServerLog ([User], Catagory, Entry) VALUES ('Cy', 'c', 'e')"));
    // The insert runs while the snapshot is open, so a raised error flag here would mean the
    // reader blocked the writer.
    QVERIFY(!QlmDB::TakeErrorFlag());
    std::optional<ReadSnapshot::Rows> rows =
        snapshot.query(QStringLiteral("SELECT [User] FROM ServerLog ORDER BY ID"));
    QVERIFY(rows);
    QStringList users;
    while (rows->next())
        users.append(QString::fromUtf8(rows->text(0)));
    QCOMPARE(users, (QStringList{"Anna", "Ben"}));
    QVERIFY(rows->error().isEmpty());
    // A new temporary snapshot, opened after the insert, counts 3, so the row was committed and
    // only the older snapshot missed it.
    QCOMPARE(ReadSnapshot(QlmDB::DatabaseFile()).number(QStringLiteral("SELECT count(*) FROM ServerLog")), 3);
}

void tst_readsnapshot::valuesAreBound()
{
    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO ServerLog ([User], Catagory, Entry) VALUES (?, 'c', 'e')"),
                      {QStringLiteral("O'Neil")});
    ReadSnapshot snapshot(QlmDB::DatabaseFile());
    // Both values are bound by position, so the apostrophe in O'Neil needs no quoting; the count
    // is 1 because only the row written above has that name.
    QCOMPARE(snapshot.number(QStringLiteral("SELECT count(*) FROM ServerLog WHERE [User] = ? AND ID > ?"),
                             {QStringLiteral("O'Neil"), 1}),
             1);
    // The whole text is bound as one LIKE pattern, so its quotes are matched as characters and no
    // row matches, rather than the OR clause taking effect.
    QCOMPARE(snapshot.number(QStringLiteral("SELECT count(*) FROM ServerLog WHERE [User] LIKE ?"),
                             {QStringLiteral("%' OR '1'='1")}),
             0);
}

void tst_readsnapshot::missingFileIsNotMade()
{
    const QString missing = m_root->filePath(QStringLiteral("Missing.mdb"));
    ReadSnapshot snapshot(missing);
    QVERIFY(!snapshot.isOpen());
    QVERIFY(snapshot.error().contains(missing));
    // A snapshot that failed to open gives no value instead of running the statement.
    QVERIFY(!snapshot.number(QStringLiteral("SELECT 1")));
    QVERIFY(!QFileInfo::exists(missing));
}

void tst_readsnapshot::interruptEndsTheRead()
{
    ReadSnapshot snapshot(QlmDB::DatabaseFile());
    std::optional<ReadSnapshot::Rows> rows = snapshot.query(QStringLiteral("SELECT ID FROM ServerLog"));
    QVERIFY(rows && rows->next());
    // Interrupting the snapshot ends the Rows that is already stepping, which then reports an
    // error instead of its next row.
    snapshot.interrupt();
    QVERIFY(!rows->next());
    QVERIFY(!rows->error().isEmpty());
    QVERIFY(!snapshot.number(QStringLiteral("SELECT count(*) FROM ServerLog")));
}

void tst_readsnapshot::writeLog(qint64 bytes)
{
    // Each row carries 64 * 1024 characters and the loop counts characters, so writeLog(64 * 1024)
    // writes one row and writeLog(100000) writes two.
    const QString entry(64 * 1024, u'x');
    for (qint64 written = 0; written < bytes; written += entry.size())
        QlmDB::ExecuteSQL(
            QStringLiteral("INSERT INTO ServerLog ([User], Catagory, Entry) VALUES ('Ann', 'c', ?)"),
            {entry});
}

// A snapshot held while much is written keeps the WAL file growing; once it has gone, the WAL
// file comes back within its limit as writing goes on, instead of keeping its largest size.
void tst_readsnapshot::walShrinksOnceNoSnapshotHoldsIt()
{
    constexpr qint64 limit = QlmDB::WalCheckpoint::WalFileLimit;
    {
        ReadSnapshot snapshot(QlmDB::DatabaseFile());
        QCOMPARE(snapshot.number(QStringLiteral("SELECT count(*) FROM ServerLog")), 2);
        // Half as much again as the limit is written while the snapshot is held, so the WAL cannot
        // be held to the limit and must grow past it.
        writeLog(limit + limit / 2);
        QVERIFY(!QlmDB::TakeErrorFlag());
        QVERIFY2(walFileSize() > limit, qPrintable(QString::number(walFileSize())));
    }
    // Each retry first writes one more 64 KiB row through the comma operator, so writing keeps
    // going while QTRY polls the size for up to 30 seconds.
    QTRY_VERIFY2_WITH_TIMEOUT((writeLog(64 * 1024), walFileSize() <= limit),
                              qPrintable(QString::number(walFileSize())), 30000);
    QVERIFY(!QlmDB::TakeErrorFlag());
}

QTEST_MAIN(tst_readsnapshot)
#include "tst_readsnapshot.moc"
