#include "storage/QlmDB.h"

#include "platform/MessageBox.h"
#include "platform/Task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <utility>

namespace QlmDB {
namespace {

const QString HeldConnection = QStringLiteral("quillmere");
// How long a statement waits for a lock that another program holds on the file.
constexpr int BusyTimeoutMs = 2000;
// Log frames (pages of 4 KiB) after which the worker copies the log into the database file.
// Once it has, the next commit starts the log again from its beginning, and SQLite syncs the
// new log header on the committing thread; a long log makes that rare.
constexpr int CheckpointFrames = 10000;

struct Flags {
    bool failed = false;
    bool suppress = false;
};

Flags& flags()
{
    static Flags state;
    return state;
}

// What the user-interface thread knows of the held connection, its log and the worker.
struct Held {
    sqlite3* handle = nullptr;
    QString walPath;
    // Folders whose entries have been made durable since the database was opened: a file
    // created in one (the log, a journal) survives a power cut only once its folder is synced.
    QSet<QString> syncedFolders;
    // Commits of the held connection so far, and how many of them are known durable.
    quint64 committed = 0;
    quint64 synced = 0;
    // Those waiting for the next sync, and those the running one covers.
    QList<DurableCommit*> waiting;
    QList<DurableCommit*> syncing;
    std::unique_ptr<QThreadPool> worker;
    SyncStarter syncStarter;
};

Held& held()
{
    static Held state;
    return state;
}

// Touched by the worker's jobs only, and by CloseDatabase once the worker is idle.
struct Checkpointer {
    std::atomic<bool> busy = false;
    sqlite3* connection = nullptr;
    QByteArray path;
};

Checkpointer& checkpointer()
{
    static Checkpointer state;
    return state;
}

// One thread, so that syncs and checkpoints never overlap.
QThreadPool& worker()
{
    std::unique_ptr<QThreadPool>& pool = held().worker;
    if (!pool) {
        pool = std::make_unique<QThreadPool>();
        pool->setMaxThreadCount(1);
    }
    return *pool;
}

sqlite3* handleOf(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

bool execRaw(sqlite3* db, const char* sql, QString* error = nullptr)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK && error)
        *error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

// Qt binds a null QString as SQL NULL, which "=" never matches; the system's texts are never
// Null, so a null text is stored as the empty text.
QVariant bindable(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString && value.toString().isNull())
        return QStringLiteral("");
    return value;
}

bool prepare(QSqlQuery& query, const QString& sql, const QVariantList& params)
{
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return false;
    for (const QVariant& value : params)
        query.addBindValue(bindable(value));
    return true;
}

// Each statement is its own transaction: when the call returns, what it wrote is in the log,
// where a crash of the process cannot lose it, and a failure has been reported.
std::optional<QlmRecordset> run(const QString& sql, const QVariantList& params, bool collectRows)
{
    QSqlDatabase db = QSqlDatabase::database(HeldConnection, false);
    if (!db.isOpen()) {
        ReportFailure(QStringLiteral("The database is not open."));
        return std::nullopt;
    }
    QSqlQuery query(db);
    if (!prepare(query, sql, params) || !query.exec()) {
        ReportFailure(query.lastError().text());
        return std::nullopt;
    }
    QList<QVariantList> rows;
    if (collectRows) {
        const int columns = query.record().count();
        while (query.next()) {
            QVariantList row;
            row.reserve(columns);
            for (int i = 0; i < columns; ++i)
                row.append(query.value(i));
            rows.append(std::move(row));
        }
        if (query.lastError().isValid()) {
            ReportFailure(query.lastError().text());
            return std::nullopt;
        }
    }
    query.finish();
    flags().suppress = false;
    return QlmRecordset(std::move(rows));
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// Makes what is written to the file durable; a file that is not there holds nothing.
bool syncFile(const QByteArray& path, bool folder)
{
    const int fd = ::open(path.constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK) | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const bool ok = (folder ? ::fsync(fd) : ::fdatasync(fd)) == 0;
    ::close(fd);
    return ok;
}

void startSync();

void syncEnded(quint64 covered, bool ok, const QStringList& folders)
{
    Held& state = held();
    if (ok) {
        state.synced = std::max(state.synced, covered);
        for (const QString& folder : folders)
            state.syncedFolders.insert(folder);
    }
    const QList<DurableCommit*> done = std::exchange(state.syncing, {});
    if (!state.waiting.isEmpty())
        startSync();
    for (DurableCommit* waiter : done)
        waiter->finish(ok);
}

// One sync covers every commit so far and every file its waiters wrote: the log holds the
// commits, so syncing it makes them all durable. Folders that gained a file since the database
// was opened are synced once as well.
void startSync()
{
    Held& state = held();
    state.syncing = std::exchange(state.waiting, {});
    QStringList files;
    if (!state.walPath.isEmpty())
        files.append(state.walPath);
    for (const DurableCommit* waiter : std::as_const(state.syncing))
        files += waiter->files();
    files.removeDuplicates();
    QStringList folders;
    for (const QString& file : std::as_const(files)) {
        if (const QString folder = folderOf(file); !state.syncedFolders.contains(folder))
            folders.append(folder);
    }
    folders.removeDuplicates();
    const quint64 covered = state.committed;
    std::function<void()> sync = [=] {
        bool ok = true;
        for (const QString& file : files)
            ok = syncFile(QFile::encodeName(file), false) && ok;
        for (const QString& folder : folders)
            ok = syncFile(QFile::encodeName(folder), true) && ok;
        qm::onMainThread([=] { syncEnded(covered, ok, folders); });
    };
    if (state.syncStarter)
        state.syncStarter(std::move(sync));
    else
        worker().start(std::move(sync));
}

void startCheckpoint(const QByteArray& path)
{
    worker().start([path] {
        Checkpointer& own = checkpointer();
        if (own.connection && own.path != path) {
            sqlite3_close(own.connection);
            own.connection = nullptr;
        }
        if (!own.connection) {
            own.path = path;
            // The connection finds the file in log mode at its first read.
            if (sqlite3_open_v2(path.constData(), &own.connection, SQLITE_OPEN_READWRITE, nullptr) !=
                    SQLITE_OK ||
                !execRaw(own.connection, "SELECT count(*) FROM sqlite_master")) {
                sqlite3_close(own.connection);
                own.connection = nullptr;
            }
        }
        // Copies what it can without waiting for readers or the writer; the next commit asks
        // again while the log stays long.
        if (own.connection)
            sqlite3_wal_checkpoint_v2(own.connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        own.busy = false;
    });
}

// Called by SQLite after each commit of the held connection, in place of its own checkpoints.
int onCommit(void*, sqlite3* db, const char*, int frames)
{
    ++held().committed;
    if (frames >= CheckpointFrames && !checkpointer().busy.exchange(true))
        startCheckpoint(QByteArray(sqlite3_db_filename(db, "main")));
    return SQLITE_OK;
}

void stopWorker()
{
    if (!held().worker)
        return;
    held().worker->waitForDone();
    Checkpointer& own = checkpointer();
    sqlite3_close(own.connection);
    own.connection = nullptr;
    own.busy = false;
}

// The worker's thread ends before the application goes.
void hookApplication()
{
    static bool hooked = false;
    if (hooked || !QCoreApplication::instance())
        return;
    hooked = true;
    qAddPostRoutine([] {
        CloseDatabase();
        stopWorker();
        held().worker.reset();
    });
}

} // namespace

QString DatabasePath(const QString& dataRoot)
{
    return dataRoot + u'/' + QLatin1String(DatabaseFileName);
}

bool OpenConnection(const QString& connectionName, const QString& path, QString* errorDescription)
{
    auto fail = [&](const QString& description) {
        if (errorDescription)
            *errorDescription = description;
        QSqlDatabase::removeDatabase(connectionName);
        return false;
    };
    // The driver would create a missing file and open it as an empty database.
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("The database \"%1\" was not found.").arg(path));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(
            QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
            QStringLiteral("?mode=rw"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
        QString problem;
        if (!db.open()) {
            problem = db.lastError().text();
        } else {
            // A file that is not a database opens fine and fails at its first read.
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) ||
                !probe.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
                problem = probe.lastError().text();
            else if (!handleOf(db))
                problem = QStringLiteral("The driver gives no SQLite connection.");
        }
        if (!problem.isEmpty()) {
            db.close();
            db = QSqlDatabase();
            return fail(QStringLiteral("The database \"%1\" cannot be opened: %2").arg(path, problem));
        }
    }
    return true;
}

bool OpenDatabase(const QString& dataRoot, QString* errorDescription)
{
    flags().failed = false;
    CloseDatabase();
    const QString path = DatabasePath(dataRoot);
    if (!OpenConnection(HeldConnection, path, errorDescription))
        return false;
    // The lookups of every logon (a user's row, its group's permissions, a test by ID) find their
    // rows without reading whole tables. Older files gain the indexes here; one that cannot take
    // them is served without.
    QSqlQuery query(QSqlDatabase::database(HeldConnection, false));
    for (const char* statement :
         {"CREATE INDEX IF NOT EXISTS UsersByName ON Users (Username)",
          "CREATE INDEX IF NOT EXISTS PermissionsByGroup ON TestPermissions ([Group])",
          "CREATE INDEX IF NOT EXISTS TestsByID ON Tests (TestID)"})
        query.exec(QLatin1String(statement));
    Held& state = held();
    state.handle = handleOf(QSqlDatabase::database(HeldConnection, false));
    // A commit only writes the log; it reaches the disk when the worker syncs or checkpoints.
    execRaw(state.handle, "PRAGMA synchronous=NORMAL");
    sqlite3_wal_hook(state.handle, onCommit, nullptr);
    state.walPath = QFileInfo(path).absoluteFilePath() + QStringLiteral("-wal");
    state.syncedFolders.clear();
    hookApplication();
    return true;
}

void CloseDatabase()
{
    if (!QSqlDatabase::contains(HeldConnection))
        return;
    stopWorker();
    held().handle = nullptr;
    held().walPath.clear();
    QSqlDatabase::database(HeldConnection, false).close();
    QSqlDatabase::removeDatabase(HeldConnection);
}

bool IsOpen()
{
    return QSqlDatabase::database(HeldConnection, false).isOpen();
}

std::optional<QlmRecordset> OpenQuery(const QString& sql, const QVariantList& params)
{
    return run(sql, params, true);
}

void ExecuteSQL(const QString& sql, const QVariantList& params)
{
    run(sql, params, false);
}

void RunSQL(const QString& sql, const QVariantList& params)
{
    ExecuteSQL(sql, params);
}

bool TakeErrorFlag()
{
    return std::exchange(flags().failed, false);
}

void ReportFailure(const QString& description)
{
    flags().failed = true;
    const bool suppressed = std::exchange(flags().suppress, false);
    if (!suppressed)
        qm::MsgBox(QStringLiteral("DB Query Error! ") + description);
}

void SetSuppressFlag()
{
    flags().suppress = true;
}

DurableCommit::DurableCommit(QStringList files) : m_files(std::move(files))
{
}

bool DurableCommit::await_ready()
{
    const Held& state = held();
    m_durable = true;
    return m_files.isEmpty() && (!IsOpen() || state.committed <= state.synced);
}

void DurableCommit::await_suspend(std::coroutine_handle<> handle)
{
    m_handle = handle;
    Held& state = held();
    state.waiting.append(this);
    if (state.syncing.isEmpty())
        startSync();
}

void DurableCommit::finish(bool durable)
{
    m_durable = durable;
    std::exchange(m_handle, {}).resume();
}

DurableCommit CommitDurably(QStringList files)
{
    return DurableCommit(std::move(files));
}

void SyncLater(QStringList files)
{
    qm::spawn([](QStringList synced) -> qm::Task<void> {
        DurableCommit commit(std::move(synced));
        co_await commit;
    }(std::move(files)));
}

void SetSyncStarter(SyncStarter starter)
{
    held().syncStarter = std::move(starter);
}

} // namespace QlmDB
