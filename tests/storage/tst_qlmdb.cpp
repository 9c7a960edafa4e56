#include "FakeConsole.h"

#include "platform/Task.h"
#include "storage/LogFunctions.h"
#include "storage/QlmDB.h"
#include "storage/ReadSnapshot.h"
#include "storage/SlicedDeletion.h"
#include "storage/SyncWorker.h"
#include "support/MsgBoxScript.h"
#include "support/SyncWorkerSeam.h"
#include "support/TempDataRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>

class tst_qlmdb : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void openRefusesMissingFile();
    void openRefusesBadFile_data();
    void openRefusesBadFile();
    void openUsesWal();

    void failureShowsBoxAndSetsFlag();
    void suppressCoversOneFailingCall();
    void suppressEndsWithSuccessfulCall();
    void flagStaysUntilTaken();
    void failingQueryReturnsNone();
    void callsFailWhileClosed();

    void valuesAreBoundNotSpliced();
    void nullTextIsStoredEmpty();
    void recordsetReadsNullsAsDefaults();
    void queryHoldsNoLock();

    void writesReachOtherConnectionsAtOnce();
    void failedWriteIsReportedAtItsCall_data();
    void failedWriteIsReportedAtItsCall();
    void durableCommitSyncsTheFilesNamed();
    void everyBatchSyncsDataBeforeMovesAndFoldersAfter();
    void failedStepFailsTheWorkThatNeedsIt_data();
    void failedStepFailsTheWorkThatNeedsIt();
    void failedLogSyncNeverCountsDurableLater();
    void removalIsDurableOnceItsFolderIs_data();
    void removalIsDurableOnceItsFolderIs();
    void refusalNamesTheFileAndTheError_data();
    void refusalNamesTheFileAndTheError();
    void refusedReplaceIsTriedAgain_data();
    void refusedReplaceIsTriedAgain();
    void closeFinishesEveryQueuedSync();
    void closeCommitsWhatIsPending();
    void writeFailsWhileAnotherProgramWrites();
    void logReachesTheFileWhileOpen();
    void tableScanStepsAddUpOverStatements_data();
    void tableScanStepsAddUpOverStatements();
    void deletionInSlicesKeepsLaterRows_data();
    void deletionInSlicesKeepsLaterRows();

private:
    // Copies the boxes shown so far and clears the script, so cleanup's check sees only boxes
    // shown after this call.
    static QList<qm::MsgBoxRequest> takeBoxes(MsgBoxScript& script);
    // The first column of the first row as an integer; -1 when the query failed or returned no
    // row, so a failure cannot pass for a count of 0.
    static int count(const QString& sql, const QVariantList& params = {});
    // Empty when exactly one database box was shown, naming what, and the flag was set.
    static QString oneDatabaseBox(MsgBoxScript& script, const QString& what = {});
    // The first column of a query run on a connection of its own, as another program reads.
    QStringList otherConnectionReads(const QString& sql) const;
    // A file of the data root holding text, for a replacement.
    QString write(const QString& relative, const QByteArray& text) const;
    // Entry 'x' marks these rows apart from the bulk rows of the slicing test, which counts them
    // by that value.
    void insertRow();

    MsgBoxScript m_boxes;
    // Held by pointer so that init can build a new root for each test and cleanup can destroy it
    // before the boxes are checked.
    std::unique_ptr<TempDataRoot> m_root;
};

void tst_qlmdb::init()
{
    // Discards a failure left set by an earlier test, so each test's TakeErrorFlag checks see only
    // its own calls.
    QlmDB::TakeErrorFlag();
    m_root = std::make_unique<TempDataRoot>();
    QVERIFY2(m_root->isValid(), qPrintable(m_root->error()));
    QVERIFY2(m_root->openDatabase(), qPrintable(m_root->error()));
}

void tst_qlmdb::cleanup()
{
    // The root goes first, so any box shown while it is torn down is still caught by the check
    // that follows.
    m_root.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

QList<qm::MsgBoxRequest> tst_qlmdb::takeBoxes(MsgBoxScript& script)
{
    const QList<qm::MsgBoxRequest> shown = script.shown();
    script.clear();
    return shown;
}

int tst_qlmdb::count(const QString& sql, const QVariantList& params)
{
    const auto rows = QlmDB::OpenQuery(sql, params);
    return rows && !rows->IsEOF() ? int(rows->Number(0)) : -1;
}

QString tst_qlmdb::oneDatabaseBox(MsgBoxScript& script, const QString& what)
{
    // The texts are cleared whatever the outcome, so a failed check here is not reported a second
    // time by cleanup.
    const QStringList texts = script.shownTexts();
    script.clear();
    // With what empty, contains always holds, so any single database box passes.
    if (texts.size() != 1 || !texts[0].startsWith(QStringLiteral("DB Query Error! ")) ||
        !texts[0].contains(what))
        return QStringLiteral("boxes shown: ") + texts.join(QStringLiteral(" / "));
    // The flag is taken only once the box matched; taking it also clears it for the rest of the
    // test.
    return QlmDB::TakeErrorFlag() ? QString() : QStringLiteral("the failure flag is not set");
}

QStringList tst_qlmdb::otherConnectionReads(const QString& sql) const
{
    QStringList values;
    {
        // A connection named apart from QlmDB's own; the inner block destroys the QSqlDatabase and
        // QSqlQuery before removeDatabase, which Qt requires so that the connection is not still
        // in use.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        other.setDatabaseName(m_root->databasePath());
        if (other.open()) {
            QSqlQuery query(sql, other);
            while (query.next())
                values.append(query.value(0).toString());
        } else {
            // A visible marker, so a failed open shows up in the comparison instead of looking
            // like an empty table.
            values.append(QStringLiteral("<not opened>"));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return values;
}

QString tst_qlmdb::write(const QString& relative, const QByteArray& text) const
{
    const QString path = m_root->filePath(relative);
    QFile file(path);
    // An empty path means the file could not be opened or was written short; callers check for it.
    // QFile's destructor closes the file before the path is used.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

void tst_qlmdb::insertRow()
{
    QlmDB::ExecuteSQL(
        QStringLiteral("INSERT INTO ServerLog ([User], Catagory, Entry) VALUES ('Ann', 'Test', 'x')"));
}

void tst_qlmdb::openRefusesMissingFile()
{
    // Opening must not create a new empty database in place of the missing file; the checks below
    // confirm no file appears and the database stays closed.
    QVERIFY(QFile::remove(m_root->databasePath()));
    QString error;
    QVERIFY(!QlmDB::OpenDatabase(m_root->path(), &error));
    QVERIFY2(error.contains(m_root->databasePath()), qPrintable(error));
    QVERIFY(!QFile::exists(m_root->databasePath()));
    QVERIFY(!QlmDB::IsOpen());
    // The failure is reported through the error text alone, not through the flag.
    QVERIFY(!QlmDB::TakeErrorFlag());
}

void tst_qlmdb::openRefusesBadFile_data()
{
    QTest::addColumn<QByteArray>("content");
    // Neither content is a usable database: one is plain text, the other is only the text of an
    // SQLite header without the rest of the file.
    QTest::newRow("text file") << QByteArray("Username|Password\r\n").repeated(300);
    QTest::newRow("truncated header") << QByteArray("SQLite format 3");
}

void tst_qlmdb::openRefusesBadFile()
{
    QFETCH(QByteArray, content);
    // Closed first, so the file is overwritten while no connection of QlmDB holds it.
    QlmDB::CloseDatabase();
    QFile file(m_root->databasePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    QString error;
    QVERIFY(!QlmDB::OpenDatabase(m_root->path(), &error));
    QVERIFY2(error.contains(m_root->databasePath()), qPrintable(error));
    QVERIFY(!QlmDB::IsOpen());
}

void tst_qlmdb::openUsesWal()
{
    const auto rows = QlmDB::OpenQuery(QStringLiteral("PRAGMA journal_mode"));
    QVERIFY(rows && !rows->IsEOF());
    QCOMPARE(rows->Text(0), QStringLiteral("wal"));
}

void tst_qlmdb::failureShowsBoxAndSetsFlag()
{
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM NoSuchTable"));
    const auto boxes = takeBoxes(m_boxes);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("DB Query Error! ")), qPrintable(boxes[0].text));
    QVERIFY(boxes[0].text.contains(QStringLiteral("NoSuchTable")));
    // The box has only an Ok button and no icon.
    QCOMPARE(boxes[0].buttons, qm::MsgButtons::Ok);
    QCOMPARE(boxes[0].icon, qm::MsgIcon::None);
    QCOMPARE(boxes[0].title, QStringLiteral("Quillmere"));
    QVERIFY(QlmDB::TakeErrorFlag());
    // The second take is false: taking the flag clears it.
    QVERIFY(!QlmDB::TakeErrorFlag());
}

void tst_qlmdb::suppressCoversOneFailingCall()
{
    // The suppression covers one failing call: the first failure shows no box but still sets the
    // flag, and the next failure, through RunSQL, shows its box again.
    LogFunctions::SuppressDBErrorBox();
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM NoSuchTable"));
    QVERIFY(m_boxes.shown().isEmpty());
    QVERIFY(QlmDB::TakeErrorFlag());

    QlmDB::RunSQL(QStringLiteral("DELETE FROM NoSuchTable"));
    QCOMPARE(takeBoxes(m_boxes).size(), 1);
    QVERIFY(QlmDB::TakeErrorFlag());
}

void tst_qlmdb::suppressEndsWithSuccessfulCall()
{
    // A successful call uses up the suppression too, so the failing OpenQuery that follows shows
    // its box.
    LogFunctions::SuppressDBErrorBox();
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM Users"));
    QVERIFY(!QlmDB::TakeErrorFlag());
    QVERIFY(!QlmDB::OpenQuery(QStringLiteral("SELECT * FROM NoSuchTable")));
    QCOMPARE(takeBoxes(m_boxes).size(), 1);
    QVERIFY(QlmDB::TakeErrorFlag());
}

void tst_qlmdb::flagStaysUntilTaken()
{
    // The flag set by the first failure outlives the successful delete and query after it, and a
    // single take clears it.
    LogFunctions::SuppressDBErrorBox();
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM NoSuchTable"));
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM Users"));
    QVERIFY(QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Users")));
    QVERIFY(QlmDB::TakeErrorFlag());
    QVERIFY(!QlmDB::TakeErrorFlag());
}

void tst_qlmdb::failingQueryReturnsNone()
{
    LogFunctions::SuppressDBErrorBox();
    // Wrong number of values for the placeholders fails like any other error.
    QVERIFY(!QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Users WHERE Username = ?")));
    QVERIFY(QlmDB::TakeErrorFlag());
    // A query that succeeds with no rows returns a recordset that is both BOF and EOF, not none.
    const auto empty = QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Users"));
    QVERIFY(empty);
    QVERIFY(empty->IsBOF());
    QVERIFY(empty->IsEOF());
}

void tst_qlmdb::callsFailWhileClosed()
{
    // While closed, both calls fail; the suppression is used up by OpenQuery, so only ExecuteSQL
    // shows a box, and each failure sets the flag again.
    QlmDB::CloseDatabase();
    LogFunctions::SuppressDBErrorBox();
    QVERIFY(!QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Users")));
    QVERIFY(QlmDB::TakeErrorFlag());
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM Users"));
    QCOMPARE(takeBoxes(m_boxes).size(), 1);
    QVERIFY(QlmDB::TakeErrorFlag());
}

void tst_qlmdb::valuesAreBoundNotSpliced()
{
    // Quotes and a second statement in the value: bound as a parameter, the text is stored as it
    // is, and the Users table survives, since the lookup below finds the row.
    const QString hostile = QStringLiteral("O'Brien'); DROP TABLE Users; --");
    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO Users (Username, Password, [Group]) VALUES (?, ?, ?)"),
                      {hostile, QStringLiteral("*"), QStringLiteral("a'b")});
    QVERIFY(!QlmDB::TakeErrorFlag());
    const auto rows =
        QlmDB::OpenQuery(QStringLiteral("SELECT Username, [Group] FROM Users WHERE Username = ?"), {hostile});
    QVERIFY(rows && !rows->IsEOF());
    QCOMPARE(rows->Text(0), hostile);
    QCOMPARE(rows->Text(1), QStringLiteral("a'b"));
}

void tst_qlmdb::nullTextIsStoredEmpty()
{
    // A null QString is stored as empty text; the same conversion applies to the bound value in
    // the WHERE, otherwise Name = NULL would match nothing and the count would be 0.
    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO Tests (TestID, Name) VALUES (?, ?)"),
                      {QStringLiteral("T1"), QString()});
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM Tests WHERE Name = ?"), {QString()}), 1);
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM Tests WHERE Name IS NULL")), 0);
}

void tst_qlmdb::recordsetReadsNullsAsDefaults()
{
    QlmDB::ExecuteSQL(
        QStringLiteral("INSERT INTO Groups ([Group], Description, CanMonitor) VALUES ('G', NULL, NULL)"));
    QlmDB::ExecuteSQL(
        QStringLiteral("INSERT INTO Groups ([Group], Description, CanMonitor) VALUES ('H', 'x', -1)"));
    // Column 1 is Description and column 2 CanMonitor: NULL reads as empty text, as 0 and as
    // false, while -1 reads as true through YesNo.
    auto rows = QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Groups"));
    QVERIFY(rows);
    QVERIFY(!rows->IsBOF());
    // RecordCount gives both rows while the cursor is still on the first.
    QCOMPARE(rows->RecordCount(), 2);
    QCOMPARE(rows->Text(1), QString());
    QCOMPARE(rows->Number(2), 0);
    QVERIFY(!rows->YesNo(2));
    rows->MoveNext();
    QVERIFY(rows->YesNo(2));
    // A column not given in the insert also reads as empty text.
    QCOMPARE(rows->Text(5), QString());
    rows->MoveNext();
    // Past the last row the recordset is EOF but not BOF, and reading a column there gives empty
    // text instead of failing.
    QVERIFY(rows->IsEOF());
    QVERIFY(!rows->IsBOF());
    QCOMPARE(rows->Text(0), QString());
}

void tst_qlmdb::queryHoldsNoLock()
{
    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO Tests (TestID, Name) VALUES ('T1', ''), ('T2', '')"));
    // The recordset opened here must keep its two rows after another connection deletes them.
    const auto rows = QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Tests"));
    QVERIFY(rows);
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(m_root->databasePath());
        // A busy timeout of 0 makes any lock conflict fail at once instead of waiting, so a lock
        // held by the open recordset would fail the exclusive transaction.
        other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        QVERIFY(other.open());
        QSqlQuery write(other);
        QVERIFY(write.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(write.exec(QStringLiteral("DELETE FROM Tests")));
        QVERIFY(write.exec(QStringLiteral("COMMIT")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    QCOMPARE(rows->RecordCount(), 2);
}

// A write is in the file when its call returns: another program reads it at once, in the
// order written, without waiting for the event loop.
void tst_qlmdb::writesReachOtherConnectionsAtOnce()
{
    // After each insert a fresh connection reads every entry so far in ID order, so each write
    // must be in the file when ExecuteSQL returns.
    QStringList written;
    for (const char* entry : {"one", "two", "three"}) {
        QlmDB::ExecuteSQL(
            QStringLiteral("INSERT INTO ServerLog ([User], Catagory, Entry) VALUES ('Ann', 'Test', ?)"),
            {QString::fromLatin1(entry)});
        written.append(QString::fromLatin1(entry));
        QCOMPARE(otherConnectionReads(QStringLiteral("SELECT Entry FROM ServerLog ORDER BY ID")), written);
    }
    QVERIFY(!QlmDB::TakeErrorFlag());
}

void tst_qlmdb::failedWriteIsReportedAtItsCall_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("logWriter");
    // %1 becomes ABORT or ROLLBACK: the trigger refuses only the entry 'bad', by aborting the
    // statement or by rolling back the transaction.
    const QString refuse =
        QStringLiteral("CREATE TRIGGER Refuse BEFORE INSERT ON ServerLog WHEN NEW.Entry = 'bad' "
                       "BEGIN SELECT RAISE(%1, 'refused'); END");
    // The file may not grow: an entry that needs new pages fails with a full database.
    const QString full = QStringLiteral("PRAGMA max_page_count = %pages%");
    // A constraint checked only when the statement commits.
    const QStringList atCommit{
        QStringLiteral("CREATE TABLE Parent (ID INTEGER PRIMARY KEY)"),
        QStringLiteral(
            "CREATE TABLE Child (ParentID INTEGER REFERENCES Parent (ID) DEFERRABLE INITIALLY DEFERRED)"),
        QStringLiteral("CREATE TRIGGER Dangle AFTER INSERT ON ServerLog WHEN NEW.Entry = 'bad' "
                       "BEGIN INSERT INTO Child VALUES (42); END")};
    // One MiB of text, which cannot fit in the pages the file already has once max_page_count is
    // held to the current page count.
    const QString big(1 << 20, u'x');
    // Every kind of failure is tried once through ExecuteSQL and once through the log writer,
    // whose failures are reported differently.
    for (const bool logWriter : {false, true}) {
        const char* by = logWriter ? "log writer" : "statement";
        QTest::addRow("%s, statement refused", by)
            << QStringList{refuse.arg(QStringLiteral("ABORT"))} << "bad" << logWriter;
        QTest::addRow("%s, transaction rolled back", by)
            << QStringList{refuse.arg(QStringLiteral("ROLLBACK"))} << "bad" << logWriter;
        QTest::addRow("%s, database full", by) << QStringList{full} << big << logWriter;
        QTest::addRow("%s, commit refused", by) << atCommit << "bad" << logWriter;
    }
}

// A write that fails is reported by its own call, the way its caller always had it, and the
// writes before and after it are stored; nothing is reported later.
void tst_qlmdb::failedWriteIsReportedAtItsCall()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, entry);
    QFETCH(bool, logWriter);
    // Foreign keys are switched on so the deferred reference of the commit-time row is checked:
    // ParentID 42 has no Parent row, so the commit fails.
    QlmDB::ExecuteSQL(QStringLiteral("PRAGMA foreign_keys = ON"));
    for (QString& statement : setup)
        QlmDB::ExecuteSQL(statement.replace(QStringLiteral("%pages%"),
                                            QString::number(count(QStringLiteral("PRAGMA page_count")))));
    QVERIFY(!QlmDB::TakeErrorFlag());

    // Collects the balloons the log writer shows in place of boxes.
    FakeConsole console;
    auto write = [&](const QString& text) {
        if (logWriter)
            LogFunctions::WriteLogEntry(console, QStringLiteral("Test"), QStringLiteral("Ann"), text);
        else
            QlmDB::ExecuteSQL(
                QStringLiteral("INSERT INTO ServerLog ([User], Catagory, Entry) VALUES ('Ann', 'Test', ?)"),
                {text});
    };
    write(QStringLiteral("before"));
    write(entry);
    if (logWriter) {
        // The log writer reports its failure as one balloon titled "SQL Failure:", with no box and
        // without leaving the flag set.
        QCOMPARE(console.balloons.size(), 1);
        QCOMPARE(console.balloons[0].title, QStringLiteral("SQL Failure:"));
        QVERIFY(m_boxes.shown().isEmpty());
        QVERIFY(!QlmDB::TakeErrorFlag());
    } else {
        // The statement reports its failure as exactly one database box and sets the flag.
        const QString problem = oneDatabaseBox(m_boxes);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    // Only "before" is stored: the failed write left nothing behind, and the earlier write was not
    // undone with it.
    QCOMPARE(otherConnectionReads(QStringLiteral("SELECT Entry FROM ServerLog ORDER BY ID")),
             QStringList{QStringLiteral("before")});
    write(QStringLiteral("after"));

    const QStringList kept{QStringLiteral("before"), QStringLiteral("after")};
    QCOMPARE(otherConnectionReads(QStringLiteral("SELECT Entry FROM ServerLog ORDER BY ID")), kept);
    // Letting queued events run shows a failure reported late as an extra balloon or box.
    QTest::qWait(50);
    QCOMPARE(console.balloons.size(), logWriter ? 1 : 0);
    QVERIFY(m_boxes.shown().isEmpty());
    QVERIFY(!QlmDB::TakeErrorFlag());
}

// The wait for durability resumes from the event loop once the worker has synced the log and
// the files named; a file the system will not sync makes it report failure.
void tst_qlmdb::durableCommitSyncsTheFilesNamed()
{
    // Scores.txt exists, none.txt never does, and the pipe is a FIFO, which the system will not
    // sync; the insert gives the waits a commit to cover.
    const QString journal = m_root->path() + QStringLiteral("/Scores.txt");
    QFile file(journal);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Ann|line\r\n");
    file.close();
    const QString pipe = m_root->path() + QStringLiteral("/pipe");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO Tests (TestID, Name) VALUES ('T1', '')"));

    struct Case {
        QStringList files;
        bool durable;
    };
    // Nothing named is durable, an existing file with a missing one is still durable, and any list
    // holding the pipe is not.
    for (const Case& c : {Case{{}, true}, Case{{journal, m_root->path() + QStringLiteral("/none.txt")}, true},
                          Case{{journal, pipe}, false}}) {
        std::optional<bool> result;
        bool insideTheCall = true;
        // A lambda with no captures: its arguments are copied into the coroutine frame, and out
        // refers to result, which lives until QTRY_VERIFY has seen it set.
        qm::spawn([](QStringList files, std::optional<bool>& out) -> qm::Task<void> {
            QlmDB::DurableCommit commit = QlmDB::CommitDurably(std::move(files));
            out = (co_await commit).Kept;
        }(c.files, result));
        // Set already only if the coroutine finished before spawn returned.
        insideTheCall = result.has_value();
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, c.durable);
        // Only a wait with nothing to sync may end at once; named files always go to the worker.
        if (!c.files.isEmpty())
            QVERIFY(!insideTheCall);
    }
}

// Work queued together goes in one batch: the data of each file first, then the moves, then
// the folders of everything synced or moved, once each. A later batch syncs its folders again,
// as a file may have been made in them since.
void tst_qlmdb::everyBatchSyncsDataBeforeMovesAndFoldersAfter()
{
    // Holding the worker before the three works are queued makes them one batch once it is
    // released.
    SyncWorkerSeam seam(m_root->path());
    for (const char* round : {"first", "second"}) {
        seam.clearSteps();
        seam.hold();
        insertRow();
        const QString staged = write("Sessions/..Ann.txt.1", round);
        QVERIFY(!staged.isEmpty());
        QlmDB::DurableCommit replace = QlmDB::ReplaceDurably(staged, m_root->filePath("Sessions/Ann.txt"));
        QlmDB::DurableCommit commit = QlmDB::CommitDurably({m_root->filePath("Scores.txt")});
        // Both commits name Scores.txt, so its data must be synced only once in the batch.
        QlmDB::DurableCommit other = QlmDB::CommitDurably({m_root->filePath("Scores.txt")});
        seam.release();
        QCOMPARE(waitDurable(std::move(replace)), std::optional(true));
        QCOMPARE(waitDurable(std::move(commit)), std::optional(true));
        QCOMPARE(waitDurable(std::move(other)), std::optional(true));

        const QStringList steps = seam.steps();
        // Six steps against six distinct lines: a step done twice would make the list longer than
        // the set.
        QCOMPARE(steps.size(), 6);
        QCOMPARE(
            QSet<QString>(steps.begin(), steps.end()),
            QSet<QString>({"data Vendral.mdb-wal", "data Scores.txt", "data Sessions/..Ann.txt.1",
                           "rename Sessions/..Ann.txt.1 Sessions/Ann.txt", "folder .", "folder Sessions"}));
        // The staged file's data comes before its move, and the move before the sync of its
        // folder.
        QVERIFY(seam.indexOf("data Sessions/") < seam.indexOf("rename "));
        QVERIFY(seam.indexOf("rename ") < seam.indexOf("folder Sessions"));
        // The log's and Scores.txt's data come before the data root's folder is synced.
        for (const char* data : {"data Vendral", "data Scores"})
            QVERIFY(seam.indexOf(data) < seam.indexOf("folder ."));
        QFile file(m_root->filePath("Sessions/Ann.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The text written in this round has been moved into place, both in the first round and in
        // the second.
        QCOMPARE(file.readAll(), QByteArray(round));
    }
}

void tst_qlmdb::failedStepFailsTheWorkThatNeedsIt_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QList<bool>>("durable");
    QTest::addColumn<QByteArray>("annHolds");
    // The work: a commit naming Scores.txt, a commit naming Surveys.txt, and Ann's replacement.
    QTest::newRow("nothing") << "nothing" << QList<bool>{true, true, true} << QByteArray("new");
    // The log backs both commits but not the replacement, which stays durable.
    QTest::newRow("the log") << "data Vendral.mdb-wal" << QList<bool>{false, false, true}
                             << QByteArray("new");
    QTest::newRow("one journal") << "data Surveys.txt" << QList<bool>{true, false, true} << QByteArray("new");
    // The journals sit in the data root, so a failed sync of its folder fails both commits but not
    // the replacement in Sessions.
    QTest::newRow("the data root's entries")
        << "folder ." << QList<bool>{false, false, true} << QByteArray("new");
    QTest::newRow("the staged file") << "data Sessions/" << QList<bool>{true, true, false}
                                     << QByteArray("old");
    QTest::newRow("the move") << "rename " << QList<bool>{true, true, false} << QByteArray("old");
    // The move itself has happened, so Ann's file holds the new text, yet the replacement is not
    // durable.
    QTest::newRow("the sessions folder")
        << "folder Sessions" << QList<bool>{true, true, false} << QByteArray("new");
}

// Each waiter of a batch hears whether its own work is durable: a failed step fails every work
// that needs it, and only those. A staged file that failed is gone, and the old file is kept.
void tst_qlmdb::failedStepFailsTheWorkThatNeedsIt()
{
    QFETCH(QString, failing);
    QFETCH(QList<bool>, durable);
    QFETCH(QByteArray, annHolds);
    const QString ann = write("Sessions/Ann.txt", "old");
    const QString staged = write("Sessions/..Ann.txt.1", "new");
    QVERIFY(!ann.isEmpty() && !staged.isEmpty());
    SyncWorkerSeam seam(m_root->path());
    seam.fail(failing);
    seam.hold();
    insertRow();
    std::vector<QlmDB::DurableCommit> work;
    work.push_back(QlmDB::CommitDurably({m_root->filePath("Scores.txt")}));
    work.push_back(QlmDB::CommitDurably({m_root->filePath("Surveys.txt")}));
    work.push_back(QlmDB::ReplaceDurably(staged, ann));
    seam.release();
    QList<bool> heard;
    for (QlmDB::DurableCommit& item : work)
        heard.append(waitDurable(std::move(item)).value_or(false));
    QCOMPARE(heard, durable);
    QFile file(ann);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), annHolds);
    // In every row the staged file is gone, either moved into place or removed after its failure.
    QVERIFY(!QFile::exists(staged));
}

// A failed sync of the log may have lost the pages of the commits it covered: a later sync that
// succeeds does not make them durable. Commits made after it are durable again.
void tst_qlmdb::failedLogSyncNeverCountsDurableLater()
{
    SyncWorkerSeam seam(m_root->path());
    insertRow();
    seam.fail("data Vendral.mdb-wal");
    // The failed log sync fails this commit, and after failNothing it still fails the commits that
    // the lost pages covered, even one naming a journal.
    QCOMPARE(waitDurable(QlmDB::CommitDurably()), std::optional(false));
    seam.failNothing();
    QCOMPARE(waitDurable(QlmDB::CommitDurably()), std::optional(false));
    QCOMPARE(waitDurable(QlmDB::CommitDurably({m_root->filePath("Scores.txt")})), std::optional(false));
    // The first commit after the failed sync; this one and any after it are durable again.
    insertRow();
    QCOMPARE(waitDurable(QlmDB::CommitDurably()), std::optional(true));
    QCOMPARE(waitDurable(QlmDB::CommitDurably()), std::optional(true));
}

void tst_qlmdb::removalIsDurableOnceItsFolderIs_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("durable");
    QTest::addColumn<bool>("remains");
    // Removing a file syncs its folder only, and a refused folder sync makes the removal not
    // durable although the file is already gone.
    QTest::newRow("a file") << QByteArray("old") << "nothing" << QStringList{"folder Sessions"} << true
                            << false;
    // The file is gone, but its name may come back after a power cut.
    QTest::newRow("its folder refused")
        << QByteArray("old") << "folder Sessions" << QStringList{"folder Sessions"} << false << false;
    // An empty file stays where it is, no step is taken, and the wait reports it durable.
    QTest::newRow("an empty file") << QByteArray() << "nothing" << QStringList{} << true << true;
}

// A file removed is gone for good only once its folder's entries are on the disk: the worker
// syncs the folder after the removal, and the removal is durable when that sync is.
void tst_qlmdb::removalIsDurableOnceItsFolderIs()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, failing);
    QFETCH(QStringList, steps);
    QFETCH(bool, durable);
    QFETCH(bool, remains);
    const QString ann = write("Sessions/Ann.txt", content);
    QVERIFY(!ann.isEmpty());
    SyncWorkerSeam seam(m_root->path());
    seam.fail(failing);
    QCOMPARE(waitDurable(QlmDB::RemoveDurably(ann)), std::optional(durable));
    QCOMPARE(seam.steps(), steps);
    QCOMPARE(QFileInfo::exists(ann), remains);
}

void tst_qlmdb::refusalNamesTheFileAndTheError_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("error");
    // The work: a commit naming Scores.txt, and Ann's replacement.
    QTest::addColumn<QStringList>("refused");
    // The refused lists follow the order of the work: the Scores.txt commit, then Ann's
    // replacement; an empty entry means that work was kept.
    QTest::newRow("the log") << "data Vendral.mdb-wal" << ENOSPC << QStringList{"Vendral.mdb-wal", ""};
    QTest::newRow("a journal") << "data Scores.txt" << EIO << QStringList{"Scores.txt", ""};
    QTest::newRow("the staged file") << "data Sessions/" << ENOSPC << QStringList{"", "Sessions/..Ann.txt.1"};
    QTest::newRow("the sessions folder") << "folder Sessions" << EIO << QStringList{"", "Sessions"};
    QTest::newRow("the data root's entries") << "folder ." << EIO << QStringList{".", ""};
}

// What the worker found travels with each work's completion: the file or folder the disk refused
// and the system's error, for the client's reply and the operator's notice.
void tst_qlmdb::refusalNamesTheFileAndTheError()
{
    QFETCH(QString, failing);
    QFETCH(int, error);
    QFETCH(QStringList, refused);
    write("Sessions/Ann.txt", "old");
    const QString staged = write("Sessions/..Ann.txt.1", "new");
    SyncWorkerSeam seam(m_root->path());
    // -1 makes the step fail every time, with the given system error.
    seam.fail(failing, -1, error);
    seam.hold();
    insertRow();
    QlmDB::DurableCommit commit = QlmDB::CommitDurably({m_root->filePath("Scores.txt")});
    QlmDB::DurableCommit replace = QlmDB::ReplaceDurably(staged, m_root->filePath("Sessions/Ann.txt"));
    seam.release();
    QStringList heard;
    // Pointers let both works go through one loop, each moved into its wait.
    for (QlmDB::DurableCommit* work : {&commit, &replace}) {
        const std::optional<WriteResult> result = waitWritten(std::move(*work));
        QVERIFY(result);
        if (result->Kept) {
            heard.append(QString());
            continue;
        }
        QCOMPARE(result->SystemError, error);
        QVERIFY(result->DiskRefused());
        // File is an absolute path; made relative to the root it reads "." for the root itself.
        heard.append(QDir(m_root->path()).relativeFilePath(result->File));
    }
    QCOMPARE(heard, refused);
}

void tst_qlmdb::refusedReplaceIsTriedAgain_data()
{
    QTest::addColumn<int>("refusals");
    QTest::addColumn<bool>("removesOld");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QByteArray>("annHolds");
    // 2 refusals mean the third attempt at the move succeeds; -1 refuses every attempt, so the
    // replacement fails with EBUSY and the old text stays.
    QTest::newRow("refused twice") << 2 << false << true << QByteArray("new");
    QTest::newRow("refused for good") << -1 << false << false << QByteArray("old");
    // A share that removes the file in the way and then refuses the move.
    QTest::newRow("the old file removed, the move refused") << -1 << true << true << QByteArray("new");
}

// A file share may refuse to move a file over one a reader holds open, and may remove the old
// one first. The move is tried again for a while; with the old file gone the text is written in
// its place; and the session file is the old one or the new one throughout, never the staged
// file alone.
void tst_qlmdb::refusedReplaceIsTriedAgain()
{
    QFETCH(int, refusals);
    QFETCH(bool, removesOld);
    QFETCH(bool, kept);
    QFETCH(QByteArray, annHolds);
    const QString ann = write("Sessions/Ann.txt", "old");
    const QString staged = write("Sessions/..Ann.txt.1", "new");
    SyncWorkerSeam seam(m_root->path());
    seam.fail("rename ", refusals, EBUSY);
    if (removesOld) {
        // Runs before each step with its text, removing Ann's file just before each attempt to
        // move.
        seam.beforeEachStep([&](const QString& line) {
            if (line.startsWith("rename "))
                QFile::remove(ann);
        });
    }
    const std::optional<WriteResult> result = waitWritten(QlmDB::ReplaceDurably(staged, ann));
    QVERIFY(result);
    QCOMPARE(result->Kept, kept);
    if (!kept) {
        QCOMPARE(result->File, ann);
        QCOMPARE(result->SystemError, EBUSY);
    }
    const QStringList steps = seam.steps();
    // Worked counts: two refusals and then a success make 3 moves; with the old file removed the
    // move is tried once and the text written in place; refused for good, it is tried 8 times
    // before the worker gives up.
    QCOMPARE(steps.count("rename Sessions/..Ann.txt.1 Sessions/Ann.txt"), refusals == 2 ? 3
                                                                          : removesOld  ? 1
                                                                                        : 8);
    QFile file(ann);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), annHolds);
    // In every row the staged file is gone at the end.
    QVERIFY(!QFileInfo::exists(staged));
}

// At the program's end the event loop has gone: the database's close does every batch still
// queued behind the one under way, before the process exits.
void tst_qlmdb::closeFinishesEveryQueuedSync()
{
    // The worker is not held, so some batches may be under way and others queued when the close
    // runs.
    SyncWorkerSeam seam(m_root->path());
    std::vector<QlmDB::DurableCommit> work;
    for (const char* name : {"Ann", "Bob", "Cal"}) {
        const QString staged = write(QStringLiteral("Sessions/..%1.txt.1").arg(QLatin1String(name)), name);
        QVERIFY(!staged.isEmpty());
        work.push_back(QlmDB::ReplaceDurably(
            staged, m_root->filePath(QStringLiteral("Sessions/%1.txt").arg(QLatin1String(name)))));
        insertRow();
        work.push_back(QlmDB::CommitDurably({m_root->filePath("Scores.txt")}));
    }
    // The close returns only after every queued batch has been synced, which the steps and file
    // contents below check.
    QlmDB::CloseDatabase();

    const QStringList steps = seam.steps();
    for (const char* name : {"Ann", "Bob", "Cal"}) {
        // Each person's staged file must have been moved to their session file in the required
        // order; an empty result means it was.
        const QString problem =
            seam.replacedInOrder(QStringLiteral("Sessions/..%1.txt.").arg(QLatin1String(name)),
                                 QStringLiteral("Sessions/%1.txt").arg(QLatin1String(name)));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QFile file(m_root->filePath(QStringLiteral("Sessions/%1.txt").arg(QLatin1String(name))));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(name));
    }
    // The last sync of the data root's folder comes after the last data sync of both Scores.txt
    // and the log.
    QVERIFY(steps.lastIndexOf("folder .") > steps.lastIndexOf("data Scores.txt"));
    QVERIFY(steps.lastIndexOf("folder .") > steps.lastIndexOf("data Vendral.mdb-wal"));
    // Those waiting hear on a later pass of the event loop.
    for (QlmDB::DurableCommit& item : work)
        QCOMPARE(waitDurable(std::move(item)), std::optional(true));
}

void tst_qlmdb::closeCommitsWhatIsPending()
{
    // Read through another connection after the close, the row is there.
    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO Tests (TestID, Name) VALUES ('T1', 'Test One')"));
    QlmDB::CloseDatabase();
    QCOMPARE(otherConnectionReads(QStringLiteral("SELECT Name FROM Tests")), QStringList{"Test One"});
}

void tst_qlmdb::writeFailsWhileAnotherProgramWrites()
{
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(m_root->databasePath());
        QVERIFY(other.open());
        QSqlQuery write(other);
        // IMMEDIATE takes the write lock at once, so QlmDB's insert finds the database locked and
        // shows one box naming it.
        QVERIFY(write.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO Tests (TestID, Name) VALUES ('T1', '')"));
        const QString problem = oneDatabaseBox(m_boxes, QStringLiteral("locked"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(write.exec(QStringLiteral("ROLLBACK")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // Once the other program has rolled back and closed, the next insert succeeds, and T1 was
    // never stored.
    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO Tests (TestID, Name) VALUES ('T2', '')"));
    QVERIFY(!QlmDB::TakeErrorFlag());
    QTRY_COMPARE(otherConnectionReads(QStringLiteral("SELECT TestID FROM Tests")), QStringList{"T2"});
}

// The log of commits is copied into the database file as it grows, not only at the close.
void tst_qlmdb::logReachesTheFileWhileOpen()
{
    const qint64 before = QFileInfo(m_root->databasePath()).size();
    const QString entry(4000, u'x');
    // 4000 entries of 4000 characters, some 16 million bytes; the file must grow by more than 4
    // MiB (4,194,304 bytes), and QTRY allows the copying to finish after the loop.
    for (int i = 0; i < 4000; ++i) {
        QlmDB::ExecuteSQL(
            QStringLiteral("INSERT INTO ServerLog ([User], Catagory, Entry) VALUES ('Ann', 'Test', ?)"),
            {entry});
    }
    QVERIFY(!QlmDB::TakeErrorFlag());
    // Some 16 MB were written; much of it is in the file itself by now.
    QTRY_VERIFY(QFileInfo(m_root->databasePath()).size() > before + 4 * 1024 * 1024);
}

void tst_qlmdb::tableScanStepsAddUpOverStatements_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("scans");
    // "held:" runs on the held connection, "snapshot:" on a snapshot of the file.
    const QString scan = QStringLiteral("SELECT ID FROM ServerLog WHERE Entry = 'x'");
    const QString lookup = QStringLiteral("SELECT ID FROM ServerLog WHERE ID = 3");
    QTest::newRow("a scan alone") << QStringList{"held:" + scan} << true;
    QTest::newRow("a scan, then a lookup") << QStringList{"held:" + scan, "held:" + lookup} << true;
    QTest::newRow("a scan, then two lookups")
        << QStringList{"held:" + lookup, "held:" + scan, "held:" + lookup, "held:" + lookup} << true;
    QTest::newRow("a snapshot's scan, then a lookup")
        << QStringList{"snapshot:" + scan, "held:" + lookup} << true;
    QTest::newRow("a scan, then a snapshot's lookup")
        << QStringList{"held:" + scan, "snapshot:" + lookup} << true;
    QTest::newRow("lookups only") << QStringList{"held:" + lookup, "snapshot:" + lookup, "held:" + lookup}
                                  << false;
}

// The steps through whole tables of every statement count, whichever came last and on whichever
// connection it ran.
void tst_qlmdb::tableScanStepsAddUpOverStatements()
{
    QFETCH(QStringList, statements);
    QFETCH(bool, scans);
    // Fifty rows give a scan steps to count.
    for (int i = 0; i < 50; ++i)
        insertRow();
    const quint64 before = QlmDB::TableScanSteps();
    for (const QString& statement : statements) {
        // The text after the first colon; the SQL holds no colon, so section's single field is all
        // of it.
        const QString sql = statement.section(u':', 1);
        if (statement.startsWith(QStringLiteral("held:"))) {
            QVERIFY(QlmDB::OpenQuery(sql));
            continue;
        }
        // A snapshot of the database file, read to the end so that every step of its scan is
        // taken.
        ReadSnapshot snapshot(QlmDB::DatabaseFile());
        std::optional<ReadSnapshot::Rows> rows = snapshot.query(sql);
        QVERIFY(rows);
        while (rows->next()) {
        }
    }
    // The counter rises with any scan, whatever came after it and on whichever connection it ran,
    // and stays put for lookups only.
    if (scans)
        QVERIFY(QlmDB::TableScanSteps() > before);
    else
        QCOMPARE(QlmDB::TableScanSteps(), before);
}

void tst_qlmdb::deletionInSlicesKeepsLaterRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("through");
    QTest::addColumn<int>("movedOnTo");
    QTest::newRow("a few, all of them") << 5 << 5 << 0;
    QTest::newRow("a few, rows after the end") << 5 << 3 << 0;
    QTest::newRow("many, all of them") << 60000 << 60000 << 0;
    QTest::newRow("many, rows after the end") << 60000 << 45000 << 0;
    QTest::newRow("the end moved on while it goes") << 60000 << 20000 << 50000;
}

// Rows up to the end go, those after it and those written while it goes stay, and the deletion
// is over once they have gone.
void tst_qlmdb::deletionInSlicesKeepsLaterRows()
{
    QFETCH(int, rows);
    QFETCH(int, through);
    QFETCH(int, movedOnTo);
    // One statement inserts rows rows; the table is new, so their IDs run from 1 to rows.
    QlmDB::ExecuteSQL(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO ServerLog ([User], Catagory, Entry) SELECT 'U', 'c', 'e' FROM n"),
        {rows});
    // The deletion runs in slices after this call; the row inserted next gets ID rows + 1, after
    // the end, and must survive.
    QlmDB::DeleteRowsThrough(QStringLiteral("ServerLog"), through);
    insertRow();
    // Moving the end on while the deletion runs widens it to the new end.
    if (movedOnTo > 0)
        QlmDB::DeleteRowsThrough(QStringLiteral("ServerLog"), movedOnTo);
    // Worked example: 60000 rows, through 20000, moved on to 50000 give an end of 50000, leaving
    // 10000 old rows plus the new 'x' row, 10001 in all.
    const int end = std::max(through, movedOnTo);
    // DeletionThrough reports a deletion still under way; the large rows get up to a minute to
    // finish.
    QTRY_VERIFY_WITH_TIMEOUT(!QlmDB::DeletionThrough(QStringLiteral("ServerLog")), 60000);
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM ServerLog")), rows - end + 1);
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM ServerLog WHERE ID <= ?"), {end}), 0);
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM ServerLog WHERE Entry = 'x'")), 1);
}

QTEST_MAIN(tst_qlmdb)
#include "tst_qlmdb.moc"
