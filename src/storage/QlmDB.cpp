#include "storage/QlmDB.h"

#include "platform/MessageBox.h"
#include "platform/Task.h"
#include "platform/TimerQueue.h"
#include "storage/FileWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

namespace QlmDB {

struct DurableCommit::Work {
    enum class Kind { Commit, Replace, Remove };
    Kind kind = Kind::Commit;
    // Commit: the commits so far when it was made, and the files to sync.
    quint64 commits = 0;
    QStringList files;
    // Replace: the staged file moved over path; Remove: path alone.
    QString staged;
    QString path;
    // Set on the user-interface thread once the work is done: the whole work's result, and a
    // commit's parts, its commits' and each file's.
    std::optional<WriteResult> result;
    WriteResult commitsResult;
    QHash<QString, WriteResult> fileResults;
    std::coroutine_handle<> waiter;
};

namespace {

const QString HeldConnection = QStringLiteral("quillmere");
// How long a statement waits for a lock that another program holds on the file.
constexpr int BusyTimeoutMs = 2000;
// Log frames (pages of 4 KiB) after which the worker copies the log into the database file.
// Once it has, the next commit starts the log again from its beginning, and SQLite syncs the
// new log header on the committing thread; a long log makes that rare. The log file stays below
// LogFileLimit this way, so only a log that a reader made grow is cut back.
constexpr int CheckpointFrames = 10000;
static_assert(qint64(CheckpointFrames) * (4096 + 24) < LogFileLimit);

struct Flags {
    bool failed = false;
    bool suppress = false;
};

Flags& flags()
{
    static Flags state;
    return state;
}

struct Batch;

// A table's rows up to an ID that are deleted, though some may still be in the file. The file
// keeps the end too (DeletionsTable), so that a start after any stop deletes what is left.
struct Deletion {
    qint64 through = 0;
    // The chain of slices under way, 0 while none is: a failing slice stops it, the end stays.
    quint64 chain = 0;
};

// What the user-interface thread knows of the held connection, its log and the worker.
struct Held {
    sqlite3* handle = nullptr;
    QString walPath;
    // Commits of the held connection so far, how many of them are known durable, and the last
    // one a failed sync of the log covered: none up to it counts durable any more.
    quint64 committed = 0;
    quint64 synced = 0;
    quint64 lost = 0;
    // The refusal of that failed sync.
    WriteResult lostBy;
    // Work waiting for the next batch, and the batch under way.
    QList<std::shared_ptr<DurableCommit::Work>> queued;
    std::shared_ptr<Batch> running;
    std::unique_ptr<QThreadPool> worker;
    SyncStarter syncStarter;
    DiskSteps steps = RealDiskSteps();
    // The deletions under way, by table, and the rows the next slice takes.
    QHash<QString, Deletion> deletions;
    qint64 sliceRows = 0;
    quint64 chains = 0;
    SliceScheduler sliceScheduler;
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

// Steps the statements took through whole tables, counted from every thread.
std::atomic<quint64>& tableScanSteps()
{
    static std::atomic<quint64> steps = 0;
    return steps;
}

// The deletions under way, one row per table with the highest ID to go. IDs only grow, so rows
// up to it that are still in the file are the ones a stop left, and none is added.
const QString DeletionsTable = QStringLiteral("DeletionsUnderWay");
// The tables whose rows are deleted by ID, the only ones a kept end is honoured for.
const QStringList TablesDeletedByID = {QStringLiteral("ServerLog")};

// A slice of a deletion takes about this long, so that the clients it holds up wait no longer;
// its rows follow what the slices before it took. The next slice waits twice as long as the last
// one took, and at least SlicePause: a deletion writes every page it empties again (the library
// wipes what it deletes), and written that fast the system's write-back holds the thread up.
constexpr qint64 SliceTargetNs = 4'000'000;
constexpr std::chrono::milliseconds SlicePause{10};
constexpr qint64 FirstSliceRows = 1000;
constexpr qint64 FewestSliceRows = 200;
constexpr qint64 MostSliceRows = 50000;

void hookApplication();

// One thread, so that syncs and checkpoints never overlap.
QThreadPool& worker()
{
    std::unique_ptr<QThreadPool>& pool = held().worker;
    if (!pool) {
        pool = std::make_unique<QThreadPool>();
        pool->setMaxThreadCount(1);
        hookApplication();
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

// The steps a statement took through whole tables, read before it is reset.
quint64 tableScanStepsOf(const QSqlQuery& query)
{
    const QVariant handle = query.result()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return 0;
    sqlite3_stmt* const statement = *static_cast<sqlite3_stmt* const*>(handle.constData());
    return statement ? quint64(sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0)) : 0;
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

// The refusal of the statement that just failed: the system's error when the disk refused it.
WriteResult refusal(const QString& description)
{
    const QString file = DatabaseFile();
    sqlite3* const handle = held().handle;
    if (!handle)
        return WriteResult::Refused(file, 0, description);
    switch (sqlite3_extended_errcode(handle) & 0xff) {
    // SQLite keeps no system error for a full disk.
    case SQLITE_FULL: return WriteResult::Refused(file, ENOSPC, description);
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: {
        const int error = sqlite3_system_errno(handle);
        return WriteResult::Refused(file, error != 0 ? error : EIO, description);
    }
    default: return WriteResult::Refused(file, 0, description);
    }
}

// Each statement is its own transaction: when the call returns, what it wrote is in the log,
// where a crash of the process cannot lose it, and a failure has been reported (and, when asked
// for, what became of it).
std::optional<QlmRecordset> run(const QString& sql, const QVariantList& params, bool collectRows,
                                WriteResult* outcome = nullptr)
{
    QSqlDatabase db = QSqlDatabase::database(HeldConnection, false);
    if (!db.isOpen()) {
        const QString description = QStringLiteral("The database is not open.");
        if (outcome)
            *outcome = WriteResult::Refused(QString(), 0, description);
        ReportFailure(description);
        return std::nullopt;
    }
    QSqlQuery query(db);
    if (!prepare(query, sql, params) || !query.exec()) {
        const QString description = query.lastError().text();
        if (outcome)
            *outcome = refusal(description);
        ReportFailure(description);
        return std::nullopt;
    }
    if (outcome)
        *outcome = WriteResult::Done(query.lastInsertId().toLongLong());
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
    CountTableScanSteps(tableScanStepsOf(query));
    query.finish();
    flags().suppress = false;
    return QlmRecordset(std::move(rows));
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// Makes what is written to the file, or to the folder's entries, durable; a file or folder that
// is not there holds nothing. 0, or the system's error.
int syncFile(const QString& path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK) | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    const int error = (folder ? ::fsync(fd) : ::fdatasync(fd)) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// 0 when path is there, ENOENT when it is not, another error when the disk cannot tell.
int presence(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? 0 : errno;
}

int removeFile(const QString& path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0 ? 0 : errno;
}

// The bytes of staged written under path, a file that is not there, and made durable.
int writeInPlace(const DiskSteps& steps, const QString& staged, const QString& path)
{
    QFile from(staged);
    if (!from.open(QIODevice::ReadOnly))
        return EIO;
    const QByteArray bytes = from.readAll();
    if (from.error() != QFileDevice::NoError)
        return EIO;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    int error = FileWrite::Close(fd, FileWrite::WriteAll(fd, bytes));
    if (error == 0)
        error = steps.syncData(path);
    // Half a file under the user's name would be read as the session: the staged file keeps it.
    if (error != 0)
        removeFile(path);
    return error;
}

// A move refused is tried again this many times, the pause doubling from the first.
constexpr int ReplaceAttempts = 8;
constexpr std::chrono::milliseconds FirstReplacePause{10};

// The staged file's data made durable and the file moved over path, as ReplaceDurably says.
WriteResult replaceFile(const DiskSteps& steps, const QString& staged, const QString& path)
{
    if (const int error = steps.syncData(staged)) {
        removeFile(staged);
        return WriteResult::Refused(staged, error);
    }
    int error = 0;
    std::chrono::milliseconds pause = FirstReplacePause;
    for (int attempt = 1;; ++attempt) {
        error = steps.rename(staged, path);
        if (error == 0)
            return WriteResult::Done();
        if (presence(path) == ENOENT && writeInPlace(steps, staged, path) == 0) {
            removeFile(staged);
            return WriteResult::Done();
        }
        if (attempt == ReplaceAttempts)
            break;
        std::this_thread::sleep_for(pause);
        pause *= 2;
    }
    // The old file is whole: the new text goes. Should the disk not say so, the staged file stays,
    // the only copy it may be; the next start puts it in place.
    if (presence(path) == 0)
        removeFile(staged);
    return WriteResult::Refused(path, error);
}

bool isNonEmptyFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

bool needsLog(const DurableCommit::Work& work)
{
    return work.kind == DurableCommit::Work::Kind::Commit;
}

// What became of the commits up to this one: durable, or the sync of the log that failed them.
WriteResult commitsDurable(quint64 commits)
{
    const Held& state = held();
    if (commits != 0 && commits <= state.lost)
        return state.lostBy;
    if (commits > state.synced)
        return WriteResult::Refused(state.walPath, EIO);
    return WriteResult::Done();
}

// Work queued together, done by one run on the worker. What the run finds is written here and
// read on the user-interface thread once the run has ended.
struct Batch {
    QList<std::shared_ptr<DurableCommit::Work>> work;
    // The log to sync, "" when no work of the batch needs it, and the commits it covers.
    QString log;
    quint64 covered = 0;
    DiskSteps steps;
    std::atomic<bool> claimed = false;
    bool applied = false;
    WriteResult logResult;
    // Per work, what the run found: each file's result, keyed by the file (a replacement's and a
    // removal's by its path).
    QList<QHash<QString, WriteResult>> results;

    // Whoever claims the batch first runs it; a second run does nothing.
    bool claim() { return !claimed.exchange(true); }
    void run();
};

// The first refusal among the results, or done.
WriteResult firstRefusal(std::initializer_list<WriteResult> leading, const QHash<QString, WriteResult>& results)
{
    for (const WriteResult& result : leading) {
        if (!result.Kept)
            return result;
    }
    for (const WriteResult& result : results) {
        if (!result.Kept)
            return result;
    }
    return WriteResult::Done();
}

// For each file its data, then the moves of staged files over their paths in the order they were
// queued, then the folders of every file synced, moved or removed: a file is durable under its
// name only once its folder is.
void Batch::run()
{
    QHash<QString, int> data;
    auto syncData = [&](const QString& file) {
        const auto it = data.constFind(file);
        return it != data.constEnd() ? *it : *data.insert(file, steps.syncData(file));
    };
    auto result = [](const QString& file, int error) {
        return error == 0 ? WriteResult::Done() : WriteResult::Refused(file, error);
    };
    if (!log.isEmpty())
        logResult = result(log, syncData(log));
    // Per work, the files whose folders are to be made durable once every move is done.
    QList<QStringList> touched;
    for (const std::shared_ptr<DurableCommit::Work>& item : std::as_const(work)) {
        QHash<QString, WriteResult> own;
        QStringList files;
        switch (item->kind) {
        case DurableCommit::Work::Kind::Commit:
            for (const QString& file : std::as_const(item->files))
                own.insert(file, result(file, syncData(file)));
            files = item->files;
            break;
        case DurableCommit::Work::Kind::Replace:
            own.insert(item->path, replaceFile(steps, item->staged, item->path));
            files.append(item->path);
            break;
        case DurableCommit::Work::Kind::Remove:
            if (isNonEmptyFile(item->path)) {
                own.insert(item->path, result(item->path, removeFile(item->path)));
                files.append(item->path);
            } else {
                own.insert(item->path, WriteResult::Done());
            }
            break;
        }
        results.append(own);
        touched.append(files);
    }
    QHash<QString, int> folderSynced;
    auto syncFolder = [&](const QString& folder) {
        const auto it = folderSynced.constFind(folder);
        return it != folderSynced.constEnd() ? *it : *folderSynced.insert(folder, steps.syncFolder(folder));
    };
    if (!log.isEmpty() && logResult.Kept)
        logResult = result(folderOf(log), syncFolder(folderOf(log)));
    for (qsizetype i = 0; i < work.size(); ++i) {
        for (const QString& file : std::as_const(touched[i])) {
            WriteResult& own = results[i][file];
            if (own.Kept)
                own = result(folderOf(file), syncFolder(folderOf(file)));
        }
    }
}

void startBatch();

// Hands each waiter its result: at once, or on a later pass when the event loop may be gone.
void batchEnded(const std::shared_ptr<Batch>& batch, bool resumeLater)
{
    if (std::exchange(batch->applied, true))
        return;
    Held& state = held();
    if (!batch->log.isEmpty()) {
        if (batch->logResult.Kept) {
            state.synced = std::max(state.synced, batch->covered);
        } else {
            state.lost = std::max(state.lost, batch->covered);
            state.lostBy = batch->logResult;
        }
    }
    if (state.running == batch)
        state.running.reset();
    QList<std::coroutine_handle<>> waiters;
    for (qsizetype i = 0; i < batch->work.size(); ++i) {
        DurableCommit::Work& item = *batch->work[i];
        item.fileResults = batch->results[i];
        item.commitsResult = needsLog(item) ? commitsDurable(item.commits) : WriteResult::Done();
        item.result = firstRefusal({item.commitsResult}, item.fileResults);
        if (item.waiter)
            waiters.append(std::exchange(item.waiter, {}));
    }
    if (!resumeLater && !state.queued.isEmpty())
        startBatch();
    for (const std::coroutine_handle<>& waiter : waiters) {
        if (resumeLater)
            qm::resumeLater(waiter);
        else
            waiter.resume();
    }
}

std::shared_ptr<Batch> takeBatch()
{
    Held& state = held();
    auto batch = std::make_shared<Batch>();
    batch->work = std::exchange(state.queued, {});
    batch->steps = state.steps;
    batch->covered = state.committed;
    if (std::any_of(batch->work.begin(), batch->work.end(), [](const auto& item) { return needsLog(*item); }))
        batch->log = state.walPath;
    state.running = batch;
    return batch;
}

void startBatch()
{
    const std::shared_ptr<Batch> batch = takeBatch();
    std::function<void()> sync = [batch] {
        if (!batch->claim())
            return;
        batch->run();
        qm::onMainThread([batch] { batchEnded(batch, false); });
    };
    if (held().syncStarter)
        held().syncStarter(std::move(sync));
    else
        worker().start(std::move(sync));
}

std::shared_ptr<DurableCommit::Work> queue(std::shared_ptr<DurableCommit::Work> work)
{
    Held& state = held();
    state.queued.append(work);
    if (!state.running)
        startBatch();
    return work;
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

// The lowest ID of the table, above every ID when it is empty; none when the query failed.
std::optional<qint64> lowestID(const QString& table)
{
    const std::optional<QlmRecordset> rows = run(QStringLiteral("SELECT min(ID) FROM ") + table, {}, true);
    if (!rows)
        return std::nullopt;
    if (rows->IsEOF() || rows->Field(0).isNull())
        return std::numeric_limits<qint64>::max();
    return rows->Number(0);
}

// Drops the table's end from the file and from the deletions: its rows are all gone.
void endDeletion(const QString& table)
{
    run(QStringLiteral("DELETE FROM ") + DeletionsTable + QStringLiteral(" WHERE TableName = ?"), {table},
        false);
    held().deletions.remove(table);
}

// One slice of the chain's deletion; the pause before the next one, none when the chain is over.
std::optional<std::chrono::milliseconds> deleteSlice(const QString& table, quint64 chain)
{
    Held& state = held();
    const auto found = state.deletions.constFind(table);
    if (found == state.deletions.constEnd() || found->chain != chain)
        return std::nullopt;
    const qint64 through = found->through;
    QElapsedTimer clock;
    clock.start();
    const std::optional<qint64> first = lowestID(table);
    bool failed = !first;
    bool more = false;
    if (first && *first <= through) {
        const qint64 last = std::min(through, *first + state.sliceRows - 1);
        failed = !run(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ID >= ? AND ID <= ?"),
                      {*first, last}, false);
        more = !failed && last < through;
    }
    const qint64 spent = clock.nsecsElapsed();
    if (spent < SliceTargetNs / 2)
        state.sliceRows = std::min(MostSliceRows, state.sliceRows * 2);
    else if (spent > SliceTargetNs * 2)
        state.sliceRows = std::max(FewestSliceRows, state.sliceRows / 2);
    // A box of a failing statement lets other events run: the deletion may have gone meanwhile.
    const auto now = state.deletions.find(table);
    if (now == state.deletions.end() || now->chain != chain)
        return std::nullopt;
    Deletion& deletion = *now;
    if (failed) {
        // The rows stay out of sight; the next call, the close or the next start goes on.
        deletion.chain = 0;
        return std::nullopt;
    }
    // A later call may have moved the end on meanwhile: only the end this slice worked to is done.
    if (!more && deletion.through == through) {
        endDeletion(table);
        return std::nullopt;
    }
    return std::max(SlicePause,
                    std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(2 * spent)));
}

void deleteSlicesLater(const QString& table, quint64 chain, std::chrono::milliseconds pause)
{
    auto slice = [table, chain] {
        if (const std::optional<std::chrono::milliseconds> next = deleteSlice(table, chain))
            deleteSlicesLater(table, chain, *next);
    };
    if (held().sliceScheduler)
        held().sliceScheduler(pause, std::move(slice));
    else
        qm::TimerQueue::instance().add(pause, std::move(slice));
}

// A chain of slices for the table's deletion, unless one is under way; its first slice now or,
// at the start, on the first pass of the event loop.
void startSlices(const QString& table, bool now)
{
    Held& state = held();
    Deletion& deletion = state.deletions[table];
    if (deletion.chain != 0)
        return;
    deletion.chain = ++state.chains;
    if (!now)
        deleteSlicesLater(table, deletion.chain, std::chrono::milliseconds(0));
    else if (const std::optional<std::chrono::milliseconds> next = deleteSlice(table, deletion.chain))
        deleteSlicesLater(table, deletion.chain, *next);
}

// The deletions a stop left under way, kept in the file, go on from the start; a file without
// the list has none.
void resumeDeletions(QSqlQuery& query)
{
    if (!query.exec(QStringLiteral("SELECT TableName, ThroughID FROM ") + DeletionsTable))
        return;
    while (query.next()) {
        const QString table = query.value(0).toString();
        if (!TablesDeletedByID.contains(table))
            continue;
        held().deletions[table].through = query.value(1).toLongLong();
        startSlices(table, false);
    }
}

void stopWorker()
{
    FinishQueuedWork();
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
    // The lookups of every logon and test start (a user's row, its group and its permissions and
    // one of them, a test by ID), a user's scores and the score counts of the start find their rows
    // without reading whole tables. Older files gain the indexes here, the first start after
    // the upgrade paying for them once; one that cannot take them is served without.
    QSqlQuery query(QSqlDatabase::database(HeldConnection, false));
    for (const char* statement :
         {"CREATE INDEX IF NOT EXISTS UsersByName ON Users (Username)",
          "CREATE INDEX IF NOT EXISTS PermissionsByGroupAndTest ON TestPermissions ([Group], TestID)",
          "DROP INDEX IF EXISTS PermissionsByGroup", "CREATE INDEX IF NOT EXISTS TestsByID ON Tests (TestID)",
          "CREATE INDEX IF NOT EXISTS ScoresByUser ON Scores ([User], [Date])",
          "CREATE INDEX IF NOT EXISTS GroupsByName ON Groups ([Group])"})
        query.exec(QLatin1String(statement));
    // Older files gain the list of deletions under way; a file that cannot take it refuses a
    // deletion when it is asked for.
    query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + DeletionsTable +
               QStringLiteral(" (TableName TEXT PRIMARY KEY, ThroughID INTEGER NOT NULL)"));
    Held& state = held();
    state.handle = handleOf(QSqlDatabase::database(HeldConnection, false));
    // A commit only writes the log; it reaches the disk when the worker syncs or checkpoints.
    execRaw(state.handle, "PRAGMA synchronous=NORMAL");
    execRaw(state.handle,
            QByteArray("PRAGMA journal_size_limit=" + QByteArray::number(LogFileLimit)).constData());
    sqlite3_wal_hook(state.handle, onCommit, nullptr);
    state.walPath = QFileInfo(path).absoluteFilePath() + QStringLiteral("-wal");
    // A new log: what became of the commits of an earlier one is no concern of it.
    state.synced = state.committed;
    state.lost = 0;
    // The slices of another file take what they take there.
    state.sliceRows = FirstSliceRows;
    // The database closes before the program ends, whether or not the worker ever ran.
    hookApplication();
    resumeDeletions(query);
    return true;
}

void CloseDatabase()
{
    if (!QSqlDatabase::contains(HeldConnection))
        return;
    FinishDeletions();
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

QString DatabaseFile()
{
    const char* file = held().handle ? sqlite3_db_filename(held().handle, "main") : nullptr;
    return file ? QFile::decodeName(file) : QString();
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

WriteResult ExecuteWrite(const QString& sql, const QVariantList& params)
{
    WriteResult outcome;
    run(sql, params, false, &outcome);
    return outcome;
}

quint64 TableScanSteps()
{
    return tableScanSteps();
}

void CountTableScanSteps(quint64 steps)
{
    tableScanSteps() += steps;
}

void DeleteRowsThrough(const QString& table, qint64 through)
{
    Held& state = held();
    const auto found = state.deletions.constFind(table);
    const qint64 end = found == state.deletions.constEnd() ? through : std::max(found->through, through);
    // The end goes into the file first, in a commit of its own that a crash of the program keeps:
    // a start after any stop deletes what is left.
    if (!run(QStringLiteral("INSERT OR REPLACE INTO ") + DeletionsTable +
                 QStringLiteral(" (TableName, ThroughID) VALUES (?, ?)"),
             {table, end}, false))
        return;
    state.deletions[table].through = end;
    startSlices(table, true);
    // Then to the disk, on the worker, while the first slice's pause runs: written while the log
    // is synced, a slice would wait for the disk.
    CommitDurably();
}

std::optional<qint64> DeletionThrough(const QString& table)
{
    const auto found = held().deletions.constFind(table);
    return found == held().deletions.constEnd() ? std::nullopt : std::optional<qint64>(found->through);
}

bool DeletionsUnderWay()
{
    return !held().deletions.isEmpty();
}

void FinishDeletions()
{
    Held& state = held();
    for (const QString& table : state.deletions.keys()) {
        if (run(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ID <= ?"),
                {state.deletions.value(table).through}, false))
            endDeletion(table);
    }
    // What could not go stays in the file's list, for the next start.
    state.deletions.clear();
}

void SetSliceScheduler(SliceScheduler scheduler)
{
    held().sliceScheduler = std::move(scheduler);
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

DurableCommit::DurableCommit(std::shared_ptr<Work> work) : m_work(std::move(work))
{
}

DurableCommit DurableCommit::Settled(WriteResult result)
{
    auto work = std::make_shared<Work>();
    work->commitsResult = result;
    work->result = std::move(result);
    return DurableCommit(std::move(work));
}

bool DurableCommit::await_ready() const noexcept
{
    return m_work->result.has_value();
}

void DurableCommit::await_suspend(std::coroutine_handle<> handle)
{
    m_work->waiter = handle;
}

WriteResult DurableCommit::await_resume() const
{
    return m_work->result.value_or(WriteResult::Refused(QString(), EIO));
}

WriteResult DurableCommit::CommitsResult() const
{
    return m_work->commitsResult;
}

WriteResult DurableCommit::FileResult(const QString& file) const
{
    return m_work->fileResults.value(file, m_work->commitsResult);
}

DurableCommit CommitDurably(QStringList files)
{
    const Held& state = held();
    const quint64 commits = IsOpen() ? state.committed : 0;
    if (files.isEmpty() && commits <= state.synced)
        return DurableCommit::Settled(commitsDurable(commits));
    auto work = std::make_shared<DurableCommit::Work>();
    work->commits = commits;
    files.removeDuplicates();
    work->files = std::move(files);
    return DurableCommit(queue(std::move(work)));
}

DurableCommit CommitAfter(const WriteResult& statement, QStringList files)
{
    return statement.Kept ? CommitDurably(std::move(files)) : DurableCommit::Settled(statement);
}

DurableCommit ReplaceDurably(QString staged, QString path)
{
    auto work = std::make_shared<DurableCommit::Work>();
    work->kind = DurableCommit::Work::Kind::Replace;
    work->staged = std::move(staged);
    work->path = std::move(path);
    return DurableCommit(queue(std::move(work)));
}

DurableCommit RemoveDurably(QString path)
{
    auto work = std::make_shared<DurableCommit::Work>();
    work->kind = DurableCommit::Work::Kind::Remove;
    work->path = std::move(path);
    return DurableCommit(queue(std::move(work)));
}

QString LatestContent(const QString& path)
{
    const Held& state = held();
    QString latest = path;
    auto look = [&](const QList<std::shared_ptr<DurableCommit::Work>>& work) {
        for (const std::shared_ptr<DurableCommit::Work>& item : work) {
            if (item->kind != DurableCommit::Work::Kind::Commit && item->path == path && !item->result)
                latest = item->kind == DurableCommit::Work::Kind::Replace ? item->staged : QString();
        }
    };
    if (state.running)
        look(state.running->work);
    look(state.queued);
    return latest;
}

void FinishQueuedWork()
{
    Held& state = held();
    for (;;) {
        if (const std::shared_ptr<Batch> batch = state.running) {
            // One not begun yet (held by a test, or behind a checkpoint) runs here; one under way
            // is waited for.
            if (batch->claim())
                batch->run();
            else if (state.worker)
                state.worker->waitForDone();
            batchEnded(batch, true);
        }
        if (state.queued.isEmpty())
            return;
        takeBatch();
    }
}

void SetSyncStarter(SyncStarter starter)
{
    held().syncStarter = std::move(starter);
}

DiskSteps RealDiskSteps()
{
    return {[](const QString& file) { return syncFile(file, false); },
            [](const QString& from, const QString& to) {
                return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0
                           ? 0
                           : errno;
            },
            [](const QString& folder) { return syncFile(folder, true); }};
}

void SetDiskSteps(DiskSteps steps)
{
    held().steps = std::move(steps);
}

} // namespace QlmDB
