#include "admin/ServerLog.h"
#include "admin/ServerLogModel.h"
#include "server/console/ServerConsole.h"
#include "storage/LogFunctions.h"
#include "storage/QlmDB.h"
#include "storage/ReadGate.h"
#include "storage/SlicedDeletion.h"
#include "storage/SyncWorker.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"
#include "support/ServerProgram.h"
#include "support/SyncWorkerSeam.h"
#include "support/TempRegistry.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>

namespace {

// A clear of this many rows takes the database many slices.
constexpr int ManyRows = 100000;
constexpr int ClearTimeoutMs = 60000;
// The real program's clear of this many rows takes it a second or more, slice after slice.
constexpr int StoppedRows = 500000;
// Rows each slow to delete, so that every slice takes far longer than a slice is meant to.
constexpr int SlowRows = 3000;
const QString FinishingClearLog = QStringLiteral("Finishing Clear Log...");

const QString AddEntries = QStringLiteral(
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
    "INSERT INTO ServerLog ([Date], [User], Catagory, Entry) "
    "SELECT datetime('now', 'localtime', '-1 hours'), 'U' || i, 'Logon/Logoff', 'e' || i FROM n");

// count rows in one statement, row i (from 1) by user "U<i>" with entry "e<i>", an hour ago.
void addEntries(int count)
{
    QlmDB::ExecuteSQL(AddEntries, {count});
}

qint64 storedRows()
{
    const auto count = QlmDB::OpenQuery(QStringLiteral("SELECT count(*) FROM ServerLog"));
    return count ? count->Number(0) : -1;
}

// "user entry" of the viewer's rows, top first.
QStringList shown(const ServerLog& window)
{
    QStringList out;
    for (int row = 0; row < window.Rows().rowCount(); ++row)
        out.append(window.Rows().index(row, ServerLogModel::ColUser).data().toString() + u' ' +
                   window.Rows().index(row, ServerLogModel::ColEntry).data().toString());
    return out;
}

void writeEntry(ServerConsole& console, const char* user)
{
    LogFunctions::WriteLogEntry(console, QStringLiteral("Logon/Logoff"), QString::fromLatin1(user),
                                QStringLiteral("came"));
}

enum class Access { Read, Write };

// The first column of the statement's rows, run on the file as another program finds it; the
// database's description of a failure instead, so that a file that cannot be read is never taken
// for an empty one.
QStringList onFile(const QString& databasePath, const QString& sql, const QVariantList& params = {},
                   Access access = Access::Read)
{
    QStringList values;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outside"));
        db.setDatabaseName(databasePath);
        // Read-only, a missing file is an error and not a new, empty database.
        if (access == Access::Read)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        if (!db.open()) {
            values = {"error: " + db.lastError().text()};
        } else {
            query.prepare(sql);
            for (const QVariant& value : params)
                query.addBindValue(value);
            if (!query.exec())
                values = {"error: " + query.lastError().text()};
            while (query.next())
                values.append(query.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("outside"));
    return values;
}

QString clearedLeft(const QString& databasePath, int through)
{
    return onFile(databasePath, QStringLiteral("SELECT count(*) FROM ServerLog WHERE ID <= ?"), {through})
        .value(0);
}

// Takes the slices of a deletion while it lives: they run when the test runs them.
class SliceRunner {
public:
    struct Due {
        std::chrono::milliseconds pause;
        std::function<void()> slice;
    };

    SliceRunner()
    {
        QlmDB::SetSliceScheduler([this](std::chrono::milliseconds pause, std::function<void()> slice) {
            m_due.append({pause, std::move(slice)});
        });
    }
    ~SliceRunner() { QlmDB::SetSliceScheduler({}); }
    SliceRunner(const SliceRunner&) = delete;
    SliceRunner& operator=(const SliceRunner&) = delete;

    const QList<Due>& due() const { return m_due; }
    // Runs the first slice due; how long it held the thread.
    std::chrono::nanoseconds runNext()
    {
        const Due next = m_due.takeFirst();
        QElapsedTimer took;
        took.start();
        next.slice();
        return std::chrono::nanoseconds(took.nsecsElapsed());
    }

private:
    QList<Due> m_due;
};

// What a power cut keeps of the database: each time the sync worker makes the database's log
// durable, the file and its log as they stand just before are copied aside, the least that a
// power cut from then on leaves on the disk.
class PowerCutCopy {
public:
    explicit PowerCutCopy(const QString& databasePath) : m_shared(std::make_shared<Shared>())
    {
        m_shared->database = databasePath;
        m_shared->kept = m_dir.path();
        const QlmDB::DiskSteps real = QlmDB::RealDiskSteps();
        const std::shared_ptr<Shared> shared = m_shared;
        QlmDB::SetDiskSteps({[shared, real](const QString& file) {
                                 if (file == shared->database + QStringLiteral("-wal"))
                                     shared->keep();
                                 return real.syncData(file);
                             },
                             real.rename, real.syncFolder});
    }
    ~PowerCutCopy() { QlmDB::SetDiskSteps(QlmDB::RealDiskSteps()); }
    PowerCutCopy(const PowerCutCopy&) = delete;
    PowerCutCopy& operator=(const PowerCutCopy&) = delete;

    int copies() const
    {
        const QMutexLocker lock(&m_shared->mutex);
        return m_shared->copies;
    }
    // A data root, in folder, that holds what the disk would after a power cut now.
    bool restoreInto(const QString& folder) const
    {
        const QMutexLocker lock(&m_shared->mutex);
        for (const char* suffix : {"", "-wal"}) {
            const QString name = QStringLiteral("Vendral.mdb") + QLatin1String(suffix);
            if (!QFile::copy(m_shared->kept + u'/' + name, folder + u'/' + name))
                return false;
        }
        return true;
    }

private:
    struct Shared {
        QMutex mutex;
        QString database;
        QString kept;
        int copies = 0;

        void keep()
        {
            const QMutexLocker lock(&mutex);
            for (const char* suffix : {"", "-wal"}) {
                const QString from = database + QLatin1String(suffix);
                const QString to = kept + QStringLiteral("/Vendral.mdb") + QLatin1String(suffix);
                QFile::remove(to);
                QFile::copy(from, to);
            }
            ++copies;
        }
    };
    QTemporaryDir m_dir;
    std::shared_ptr<Shared> m_shared;
};

// The real program with the benchmark's hook, which opens the log window and clicks "Clear Log"
// as the operator does, and says how many rows the window lists.
class HookedServer : public ServerProgram {
public:
    explicit HookedServer(const QString& folder) : ServerProgram(QStringLiteral(QUILL_PROGRAM), folder)
    {
        process().setStandardErrorFile(QProcess::nullDevice());
    }

    bool start()
    {
        QProcessEnvironment hook;
        hook.insert(QStringLiteral("QUILLMERE_BENCH_HOOK"), QStringLiteral("1"));
        m_output.clear();
        return ServerProgram::start(true, hook);
    }

    // Signals the program and returns the hook's first line after it that starts with prefix;
    // "" when none came.
    QByteArray signal(int number, const QByteArray& prefix)
    {
        const qsizetype from = m_output.size();
        ::kill(pid_t(process().processId()), number);
        QByteArray line;
        qm::test::waitFor([&] {
            m_output += process().readAllStandardOutput();
            for (const QByteArray& each : m_output.mid(from).split('\n')) {
                if (each.startsWith(prefix))
                    line = each;
            }
            return !line.isEmpty() || process().state() == QProcess::NotRunning;
        });
        return line;
    }

    bool stop(int number)
    {
        ::kill(pid_t(process().processId()), number);
        return process().waitForFinished(qm::test::EventWaitMs);
    }

private:
    QByteArray m_output;
};

// The rows a hook line "bench-hook log read 5310.2 ms 2000000 rows" counts.
int rowsListed(const QByteArray& line)
{
    const QList<QByteArray> words = line.split(' ');
    return words.size() >= 2 ? words[words.size() - 2].toInt() : -1;
}

// Notes, at each paint of a status panel that reads the text, how many rows up to through the
// database file still holds.
class StatusPaints : public QObject {
public:
    StatusPaints(QStatusBar& bar, QString databasePath, int through)
        : m_databasePath(std::move(databasePath)), m_through(through)
    {
        for (QLabel* panel : bar.findChildren<QLabel*>())
            panel->installEventFilter(this);
    }
    const QStringList& rowsLeftAtPaints() const { return m_rowsLeft; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && static_cast<QLabel*>(watched)->text() == FinishingClearLog)
            m_rowsLeft.append(clearedLeft(m_databasePath, m_through));
        return false;
    }

private:
    QString m_databasePath;
    int m_through;
    QStringList m_rowsLeft;
};

} // namespace

class tst_clearlog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void clientsAreServedWhileTheLogIsCleared_data();
    void clientsAreServedWhileTheLogIsCleared();
    void entriesWrittenDuringTheClearStay_data();
    void entriesWrittenDuringTheClearStay();
    void theCloseFinishesTheClear();
    void theRowsStayClearedAfterTheProgramIsStopped_data();
    void theRowsStayClearedAfterTheProgramIsStopped();
    void aShutdownFinishesTheClearAndSaysSo_data();
    void aShutdownFinishesTheClearAndSaysSo();
    void aPowerCutAfterTheClickKeepsTheClear_data();
    void aPowerCutAfterTheClickKeepsTheClear();
    void theRoomWaitsOnOneShortSliceAtATime_data();
    void theRoomWaitsOnOneShortSliceAtATime();

private:
    void openViewer();

    std::unique_ptr<TempRegistry> m_registry;
    std::unique_ptr<ConsoleFixture> m_f;
    QPointer<ServerLog> m_window;
    MsgBoxScript m_boxes;
};

void tst_clearlog::init()
{
    m_registry = std::make_unique<TempRegistry>();
    QVERIFY(m_registry->isValid());
    m_f = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_f->error().isEmpty(), qPrintable(m_f->error()));
    m_window = new ServerLog(m_f->console());
}

void tst_clearlog::cleanup()
{
    ReadGate::Set(nullptr);
    delete m_window.data();
    m_f.reset();
    m_registry.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

void tst_clearlog::openViewer()
{
    m_window->LoadLog();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->IsReading(), ClearTimeoutMs);
}

void tst_clearlog::clientsAreServedWhileTheLogIsCleared_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("many rows") << ManyRows;
    QTest::newRow("twice as many") << 2 * ManyRows;
}

// A "NOOP" that came just before the click on "Clear Log" is answered while the rows still go:
// the click does not hold the clients up for the whole delete. The list is empty at once.
void tst_clearlog::clientsAreServedWhileTheLogIsCleared()
{
    QFETCH(int, count);
    addEntries(count);
    const std::unique_ptr<LoopbackClient> client = m_f->guest();
    QVERIFY(client);
    openViewer();
    QCOMPARE(m_window->Rows().rowCount(), count);

    client->send(QStringLiteral("NOOP"));
    QTest::mouseClick(m_window->ClearLog, Qt::LeftButton);
    QCOMPARE(m_window->Rows().rowCount(), 0);
    QCOMPARE(client->nextRequest(), QStringLiteral("NOOP->OK"));
    const qint64 left = storedRows();
    QVERIFY2(left > 0, qPrintable(QString::number(left)));
    QTRY_COMPARE_WITH_TIMEOUT(storedRows(), 0, ClearTimeoutMs);
    QCOMPARE(m_window->Rows().rowCount(), 0);
}

void tst_clearlog::entriesWrittenDuringTheClearStay_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("list followed live") << "";
    QTest::newRow("read again with Refresh") << "Refresh";
    QTest::newRow("searched for them") << "Search";
}

// Entries the log writer stores while "Clear Log" goes stay, in the table and in the viewer, and
// a read begun meanwhile lists none of the rows still to go.
void tst_clearlog::entriesWrittenDuringTheClearStay()
{
    QFETCH(QString, then);
    addEntries(ManyRows);
    openViewer();
    QTest::mouseClick(m_window->ClearLog, Qt::LeftButton);
    for (const char* user : {"Ann", "Ben"})
        writeEntry(m_f->console(), user);
    QVERIFY(storedRows() > 2);
    if (!then.isEmpty()) {
        // The read takes its snapshot while most rows are still to go.
        const auto gate = std::make_shared<ReadGate>();
        ReadGate::Set(gate);
        if (then == QStringLiteral("Search")) {
            m_window->EndDate->setDateTime(QDateTime::currentDateTime().addSecs(3600));
            QTest::mouseClick(m_window->Search, Qt::LeftButton);
        } else {
            QTest::mouseClick(m_window->Refresh, Qt::LeftButton);
        }
        QVERIFY(gate->waitForReader());
        QVERIFY(storedRows() > ManyRows / 2);
        gate->letGo(ManyRows);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->IsReading(), ClearTimeoutMs);
    QTRY_COMPARE(shown(*m_window), (QStringList{"Ben came", "Ann came"}));
    QTRY_COMPARE_WITH_TIMEOUT(storedRows(), 2, ClearTimeoutMs);
    QCOMPARE(m_f->logRows(), (QStringList{"Ann|Logon/Logoff|came", "Ben|Logon/Logoff|came"}));
    QCOMPARE(shown(*m_window), (QStringList{"Ben came", "Ann came"}));
}

// The database's close, at the program's end, deletes what a clear under way had left.
void tst_clearlog::theCloseFinishesTheClear()
{
    addEntries(ManyRows);
    openViewer();
    QTest::mouseClick(m_window->ClearLog, Qt::LeftButton);
    writeEntry(m_f->console(), "Ann");
    QVERIFY(storedRows() > 1);
    delete m_window.data();
    QlmDB::CloseDatabase();
    QString error;
    QVERIFY2(QlmDB::OpenDatabase(m_f->root().path(), &error), qPrintable(error));
    QCOMPARE(m_f->logRows(), QStringList{"Ann|Logon/Logoff|came"});
    // Nothing of the clear is left to run once the database is open again.
    QCoreApplication::processEvents();
    QCOMPARE(m_f->logRows(), QStringList{"Ann|Logon/Logoff|came"});
}

void tst_clearlog::theRowsStayClearedAfterTheProgramIsStopped_data()
{
    QTest::addColumn<int>("stop");
    QTest::newRow("kill -9") << int(SIGKILL);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// The real program is stopped while the slices of "Clear Log" still run. Started again, its
// Server Log lists only the entry written after the click, and the rest of the cleared rows
// leave the file.
void tst_clearlog::theRowsStayClearedAfterTheProgramIsStopped()
{
    QFETCH(int, stop);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    HookedServer server(folder.path());
    QVERIFY(server.makeRoot());
    QCOMPARE(onFile(server.databasePath(), AddEntries, {StoppedRows}, Access::Write), QStringList());
    QVERIFY(server.start());
    QVERIFY(!server.signal(SIGUSR1, "bench-hook log read").isEmpty());
    QVERIFY(!server.signal(SIGRTMIN + 1, "bench-hook clicked clear").isEmpty());
    // A candidate who logs on after the click has an entry of the log that stays.
    LoopbackClient candidate;
    QVERIFY(candidate.connectTo(server.port()));
    candidate.send(QStringLiteral("Init"));
    QCOMPARE(candidate.nextRequest(), QStringLiteral("Init->Echo"));
    candidate.send(QStringLiteral("Login"), QStringLiteral("PC/late"), QString());
    QCOMPARE(candidate.nextRequest(), QStringLiteral("Status->LoginSuccess"));
    const auto written = [&] {
        return onFile(server.databasePath(), QStringLiteral("SELECT count(*) FROM ServerLog WHERE ID > ?"),
                      {StoppedRows});
    };
    QTRY_COMPARE(written(), QStringList{"1"});
    QVERIFY(server.stop(stop));
    const QString left = clearedLeft(server.databasePath(), StoppedRows);
    QVERIFY2(left.toInt() > 0, qPrintable("the stop came once the rows had gone: " + left));

    QVERIFY(server.start());
    const QByteArray read = server.signal(SIGUSR1, "bench-hook log read");
    QVERIFY2(rowsListed(read) == 1, read.constData());
    QTRY_COMPARE_WITH_TIMEOUT(clearedLeft(server.databasePath(), StoppedRows), QStringLiteral("0"),
                              ClearTimeoutMs);
    QCOMPARE(onFile(server.databasePath(),
                    QStringLiteral("SELECT [User] || '|' || Entry FROM ServerLog ORDER BY ID")),
             QStringList{"late|User has logged on."});
}

void tst_clearlog::aShutdownFinishesTheClearAndSaysSo_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("File > Shut Down") << "menu";
    QTest::newRow("the window's close box") << "close";
}

// A shutdown while "Clear Log" goes deletes the rest of its rows before the program ends, and
// the status line says what it waits for meanwhile. The entries written after the click stay.
void tst_clearlog::aShutdownFinishesTheClearAndSaysSo()
{
    QFETCH(QString, how);
    addEntries(ManyRows);
    openViewer();
    ServerConsole& console = m_f->console();
    std::optional<int> ended;
    console.EndProgram = [&ended](int code) { ended = code; };
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console, qm::test::EventWaitMs));
    const StatusPaints paints(*console.statusBar(), m_f->root().databasePath(), ManyRows);
    QTest::mouseClick(m_window->ClearLog, Qt::LeftButton);
    writeEntry(console, "Ann");
    QVERIFY(storedRows() > 1);

    if (how == QStringLiteral("menu"))
        console.mnuShutdown->trigger();
    else
        console.close();
    QTRY_COMPARE(ended, std::optional<int>(0));
    QCOMPARE(m_f->logRows(), QStringList{"Ann|Logon/Logoff|came"});
    QVERIFY2(!paints.rowsLeftAtPaints().isEmpty() && paints.rowsLeftAtPaints().first().toInt() > 0,
             qPrintable("rows left at each paint of \"" + FinishingClearLog +
                        "\": " + paints.rowsLeftAtPaints().join(u',')));
}

void tst_clearlog::aPowerCutAfterTheClickKeepsTheClear_data()
{
    QTest::addColumn<bool>("midway");
    QTest::newRow("once the click's own sync is done") << false;
    QTest::newRow("midway, after a score made the log durable") << true;
}

// The power goes at some moment after the click on "Clear Log": the database as the disk kept
// it, opened again, lists none of the cleared rows, and the start deletes them from the file.
// An entry written after the click and made durable stays.
void tst_clearlog::aPowerCutAfterTheClickKeepsTheClear()
{
    QFETCH(bool, midway);
    SliceRunner slices;
    const PowerCutCopy kept(m_f->root().databasePath());
    addEntries(ManyRows);
    QCOMPARE(waitDurable(QlmDB::CommitDurably()), std::optional<bool>(true));
    openViewer();
    const int before = kept.copies();
    QTest::mouseClick(m_window->ClearLog, Qt::LeftButton);
    QStringList stays;
    if (midway) {
        QVERIFY(!slices.due().isEmpty());
        slices.runNext();
        writeEntry(m_f->console(), "Ann");
        stays = QStringList{"Ann came"};
        // Another part of the program, a score's reply, makes the log durable.
        QCOMPARE(waitDurable(QlmDB::CommitDurably()), std::optional<bool>(true));
        QVERIFY(storedRows() > ManyRows / 2);
    } else {
        QTRY_VERIFY2(kept.copies() > before, "the disk kept nothing of the click");
    }

    QTemporaryDir restarted;
    QVERIFY(restarted.isValid());
    QVERIFY(kept.restoreInto(restarted.path()));
    delete m_window.data();
    QlmDB::SetSliceScheduler({});
    QlmDB::CloseDatabase();
    QString error;
    QVERIFY2(QlmDB::OpenDatabase(restarted.path(), &error), qPrintable(error));
    m_window = new ServerLog(m_f->console());
    openViewer();
    QCOMPARE(shown(*m_window), stays);
    QTRY_COMPARE_WITH_TIMEOUT(storedRows(), stays.size(), ClearTimeoutMs);
    delete m_window.data();
    QlmDB::CloseDatabase();
}

void tst_clearlog::theRoomWaitsOnOneShortSliceAtATime_data()
{
    QTest::addColumn<bool>("clickedTwice");
    QTest::newRow("one click") << false;
    QTest::newRow("a second click while the rows go") << true;
}

// Every row is slow to delete, so each slice takes far longer than a slice is meant to. A
// client waits on one slice at a time: no slice is due beside another, a slow slice is followed
// by one no larger, and each waits twice its own time or so, which keeps the clear at its pace.
// A second click moves the end on to the entries written before it; those written after it stay.
void tst_clearlog::theRoomWaitsOnOneShortSliceAtATime()
{
    QFETCH(bool, clickedTwice);
    SliceRunner slices;
    addEntries(SlowRows);
    openViewer();
    QlmDB::ExecuteSQL(QStringLiteral("CREATE TRIGGER SlowToDelete AFTER DELETE ON ServerLog BEGIN SELECT "
                                     "length(hex(zeroblob(200000))); END"));
    QVERIFY(!QlmDB::TakeErrorFlag());

    QElapsedTimer clicked;
    clicked.start();
    QTest::mouseClick(m_window->ClearLog, Qt::LeftButton);
    auto took = std::chrono::nanoseconds(clicked.nsecsElapsed());
    qint64 left = storedRows();
    QStringList sizes{QString::number(SlowRows - left)};
    qint64 lastSlice = SlowRows - left;
    for (const char* user : {"Ann", "Ben"})
        writeEntry(m_f->console(), user);
    left += 2;
    QStringList stays{"Ben came", "Ann came"};
    if (clickedTwice) {
        QTest::mouseClick(m_window->ClearLog, Qt::LeftButton);
        writeEntry(m_f->console(), "Cy");
        ++left;
        stays = QStringList{"Cy came"};
    }
    while (!slices.due().isEmpty()) {
        QVERIFY2(slices.due().size() == 1,
                 qPrintable(QStringLiteral("%1 slices due at once").arg(slices.due().size())));
        const auto pause = slices.due().first().pause;
        const auto allowed =
            std::max(std::chrono::milliseconds(10), std::chrono::ceil<std::chrono::milliseconds>(2 * took));
        QVERIFY2(pause <= allowed, qPrintable(QStringLiteral("a pause of %1 ms after a slice of %2 ms")
                                                  .arg(pause.count())
                                                  .arg(took.count() / 1e6)));
        took = slices.runNext();
        const qint64 now = storedRows();
        sizes.append(QString::number(left - now));
        QVERIFY2(left - now <= lastSlice, qPrintable("rows in each slice: " + sizes.join(u',')));
        lastSlice = left - now;
        left = now;
    }
    QCOMPARE(storedRows(), stays.size());
    m_window->LoadLog();
    QTRY_VERIFY(!m_window->IsReading());
    QCOMPARE(shown(*m_window), stays);
}

QTEST_MAIN(tst_clearlog)
#include "tst_clearlog.moc"
