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
#include <QThreadPool>
#include <QUrl>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
    LateFailure late;
};

Flags& flags()
{
    static Flags state;
    return state;
}

void endOfCall()
{
    flags().suppress = false;
    flags().late = nullptr;
}

// A write of the open transaction, kept until the commit so that it can run again, and be
// reported the way its caller would have seen it, should the transaction be lost.
struct PendingWrite {
    QString sql;
    QVariantList params;
    bool suppressed = false;
    LateFailure late;
};

struct LateReport {
    PendingWrite write;
    QString description;
};

// The transaction of the current pass on the held connection.
struct Batch {
    bool open = false;
    bool commitQueued = false;
    QList<PendingWrite> writes;
};

Batch& batch()
{
    static Batch state;
    return state;
}

// What the user-interface thread knows of the held connection, its log and the worker.
struct Held {
    sqlite3* handle = nullptr;
    QString walPath;
    QString folder;
    bool folderSynced = false;
    // Commits of the held connection so far, and how many of them are known durable.
    quint64 committed = 0;
    quint64 synced = 0;
    bool syncing = false;
    QList<DurableCommit*> waiting;
    std::unique_ptr<QThreadPool> worker;
    // Once the application is gone, late failures can only be logged.
    bool quiet = false;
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

// Whether the prepared statement may change the database.
bool writes(const QSqlQuery& query)
{
    const QVariant handle = query.result()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return true;
    sqlite3_stmt* statement = *static_cast<sqlite3_stmt* const*>(handle.constData());
    return statement && !sqlite3_stmt_readonly(statement);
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

// Each write on its own, outside any transaction; the ones that fail again.
QList<LateReport> replay(const QSqlDatabase& db, QList<PendingWrite> writes)
{
    QList<LateReport> failures;
    for (PendingWrite& write : writes) {
        QSqlQuery query(db);
        if (!prepare(query, write.sql, write.params) || !query.exec())
            failures.append({std::move(write), query.lastError().text()});
    }
    return failures;
}

void reportLate(const QList<LateReport>& failures)
{
    for (const LateReport& failure : failures) {
        if (held().quiet) {
            qWarning("A database write was lost at shutdown: %s", qPrintable(failure.description));
        } else if (failure.write.late) {
            failure.write.late(failure.description);
        } else {
            flags().failed = true;
            if (!failure.write.suppressed)
                qm::MsgBox(QStringLiteral("DB Query Error! ") + failure.description);
        }
    }
}

// The first write of a pass opens the transaction; the end of the pass commits it.
bool openBatch(QString& error)
{
    if (!execRaw(held().handle, "BEGIN IMMEDIATE", &error))
        return false;
    Batch& pass = batch();
    pass.open = true;
    if (!pass.commitQueued && QCoreApplication::instance()) {
        pass.commitQueued = true;
        qm::onMainThread([] {
            batch().commitQueued = false;
            CommitWrites();
        });
    }
    return true;
}

// A statement failed. Some failures (a full disk, an I/O error) make the database roll the
// whole transaction back: the writes before it in the pass then run again on their own.
void statementFailed(const QSqlDatabase& db, const QString& description)
{
    QList<PendingWrite> lost;
    Batch& pass = batch();
    if (pass.open && sqlite3_get_autocommit(held().handle)) {
        pass.open = false;
        lost = std::exchange(pass.writes, {});
    }
    const QList<LateReport> failures = replay(db, std::move(lost));
    ReportFailure(description);
    reportLate(failures);
}

std::optional<QlmRecordset> run(const QString& sql, const QVariantList& params, bool collectRows)
{
    QSqlDatabase db = QSqlDatabase::database(HeldConnection, false);
    if (!db.isOpen()) {
        ReportFailure(QStringLiteral("The database is not open."));
        return std::nullopt;
    }
    QSqlQuery query(db);
    if (!prepare(query, sql, params)) {
        ReportFailure(query.lastError().text());
        return std::nullopt;
    }
    const bool write = writes(query);
    if (write && !batch().open) {
        QString error;
        if (!openBatch(error)) {
            ReportFailure(error);
            return std::nullopt;
        }
    }
    if (!query.exec()) {
        statementFailed(db, query.lastError().text());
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
            statementFailed(db, query.lastError().text());
            return std::nullopt;
        }
    }
    query.finish();
    if (write)
        batch().writes.append({sql, params, flags().suppress, std::move(flags().late)});
    endOfCall();
    // Without an event loop there is no end of a pass to wait for.
    if (!QCoreApplication::instance())
        CommitWrites();
    return QlmRecordset(std::move(rows));
}

// Makes what is written to the file durable; a file that is not there holds nothing.
bool syncFile(const QByteArray& path, bool folder)
{
    const int fd = ::open(path.constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const bool ok = (folder ? ::fsync(fd) : ::fdatasync(fd)) == 0;
    ::close(fd);
    return ok;
}

void startSync();

void syncEnded(quint64 covered, bool ok, bool withFolder)
{
    Held& state = held();
    state.syncing = false;
    if (ok) {
        state.synced = std::max(state.synced, covered);
        state.folderSynced = state.folderSynced || withFolder;
    }
    QList<DurableCommit*> done;
    QList<DurableCommit*> later;
    for (DurableCommit* waiter : std::as_const(state.waiting))
        (waiter->commit() <= covered ? done : later).append(waiter);
    state.waiting = later;
    if (!state.waiting.isEmpty())
        startSync();
    for (DurableCommit* waiter : done)
        waiter->finish(ok);
}

// The log holds every commit; syncing it makes them all durable. A new log's folder entry is
// synced once as well.
void startSync()
{
    Held& state = held();
    state.syncing = true;
    const quint64 covered = state.committed;
    const QByteArray wal = QFile::encodeName(state.walPath);
    const QByteArray folder = QFile::encodeName(state.folder);
    const bool withFolder = !state.folderSynced;
    worker().start([=] {
        const bool ok = syncFile(wal, false) && (!withFolder || syncFile(folder, true));
        qm::onMainThread([=] { syncEnded(covered, ok, withFolder); });
    });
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

// What is pending is committed when the event loop ends, while the console can still report
// a failure; what is written after that, when the application goes.
void hookApplication()
{
    static bool hooked = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (hooked || !app)
        return;
    hooked = true;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { CommitWrites(); });
    qAddPostRoutine([] {
        held().quiet = true;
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
    const QFileInfo file(path);
    state.walPath = file.absoluteFilePath() + QStringLiteral("-wal");
    state.folder = file.absolutePath();
    state.folderSynced = false;
    hookApplication();
    return true;
}

void CloseDatabase()
{
    if (!QSqlDatabase::contains(HeldConnection))
        return;
    // A failure box may let new writes in; they are committed too.
    do
        CommitWrites();
    while (batch().open);
    stopWorker();
    held().handle = nullptr;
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
    flags().late = nullptr;
    if (!suppressed)
        qm::MsgBox(QStringLiteral("DB Query Error! ") + description);
}

void SetSuppressFlag()
{
    flags().suppress = true;
}

void SetLateFailureHandler(LateFailure handler)
{
    flags().late = std::move(handler);
}

void CommitWrites()
{
    Batch& pass = batch();
    if (!pass.open)
        return;
    pass.open = false;
    QList<PendingWrite> written = std::exchange(pass.writes, {});
    sqlite3* db = held().handle;
    if (execRaw(db, "COMMIT"))
        return;
    if (!sqlite3_get_autocommit(db))
        execRaw(db, "ROLLBACK");
    reportLate(replay(QSqlDatabase::database(HeldConnection, false), std::move(written)));
}

bool DurableCommit::await_ready()
{
    CommitWrites();
    const Held& state = held();
    m_commit = state.committed;
    m_durable = true;
    return !IsOpen() || m_commit <= state.synced;
}

void DurableCommit::await_suspend(std::coroutine_handle<> handle)
{
    m_handle = handle;
    Held& state = held();
    state.waiting.append(this);
    if (!state.syncing)
        startSync();
}

void DurableCommit::finish(bool durable)
{
    m_durable = durable;
    std::exchange(m_handle, {}).resume();
}

DurableCommit CommitDurably()
{
    return {};
}

} // namespace QlmDB
