#include "storage/SyncWorker.h"

#include "platform/Task.h"
#include "storage/FileWrite.h"
#include "storage/QlmDB.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <optional>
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

struct Batch;

// What the user-interface thread knows of the held connection's WAL and of the worker.
struct Worker {
    QString walPath;
    // Commits of the held connection so far, how many of them are known durable, and the last
    // one a failed sync of the WAL covered: none up to it counts durable any more.
    quint64 committed = 0;
    quint64 synced = 0;
    quint64 lost = 0;
    // The refusal of that failed sync.
    WriteResult lostBy;
    // Work waiting for the next batch, and the batch under way.
    QList<std::shared_ptr<DurableCommit::Work>> queued;
    std::shared_ptr<Batch> running;
    std::unique_ptr<QThreadPool> thread;
    SyncStarter syncStarter;
    DiskSteps steps = RealDiskSteps();
};

Worker& state()
{
    static Worker worker;
    return worker;
}

void hookApplication();

// One thread, so that syncs and checkpoints never overlap.
QThreadPool& thread()
{
    std::unique_ptr<QThreadPool>& pool = state().thread;
    if (!pool) {
        pool = std::make_unique<QThreadPool>();
        pool->setMaxThreadCount(1);
        hookApplication();
    }
    return *pool;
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

bool needsWal(const DurableCommit::Work& work)
{
    return work.kind == DurableCommit::Work::Kind::Commit;
}

// What became of the commits up to this one: durable, or the sync of the WAL that failed them.
WriteResult commitsDurable(quint64 commits)
{
    const Worker& worker = state();
    if (commits != 0 && commits <= worker.lost)
        return worker.lostBy;
    if (commits > worker.synced)
        return WriteResult::Refused(worker.walPath, EIO);
    return WriteResult::Done();
}

// Work queued together, done by one run on the worker. What the run finds is written here and
// read on the user-interface thread once the run has ended.
struct Batch {
    QList<std::shared_ptr<DurableCommit::Work>> work;
    // The WAL file to sync, "" when no work of the batch needs it, and the commits it covers.
    QString wal;
    quint64 covered = 0;
    DiskSteps steps;
    std::atomic<bool> claimed = false;
    bool applied = false;
    WriteResult walResult;
    // Per work, what the run found: each file's result, keyed by the file (a replacement's and a
    // removal's by its path).
    QList<QHash<QString, WriteResult>> results;

    // Whoever claims the batch first runs it; a second run does nothing.
    bool claim() { return !claimed.exchange(true); }
    void run();
};

// The first refusal among the results, or done.
WriteResult firstRefusal(std::initializer_list<WriteResult> leading,
                         const QHash<QString, WriteResult>& results)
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
    if (!wal.isEmpty())
        walResult = result(wal, syncData(wal));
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
    if (!wal.isEmpty() && walResult.Kept)
        walResult = result(folderOf(wal), syncFolder(folderOf(wal)));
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
    Worker& worker = state();
    if (!batch->wal.isEmpty()) {
        if (batch->walResult.Kept) {
            worker.synced = std::max(worker.synced, batch->covered);
        } else {
            worker.lost = std::max(worker.lost, batch->covered);
            worker.lostBy = batch->walResult;
        }
    }
    if (worker.running == batch)
        worker.running.reset();
    QList<std::coroutine_handle<>> waiters;
    for (qsizetype i = 0; i < batch->work.size(); ++i) {
        DurableCommit::Work& item = *batch->work[i];
        item.fileResults = batch->results[i];
        item.commitsResult = needsWal(item) ? commitsDurable(item.commits) : WriteResult::Done();
        item.result = firstRefusal({item.commitsResult}, item.fileResults);
        if (item.waiter)
            waiters.append(std::exchange(item.waiter, {}));
    }
    if (!resumeLater && !worker.queued.isEmpty())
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
    Worker& worker = state();
    auto batch = std::make_shared<Batch>();
    batch->work = std::exchange(worker.queued, {});
    batch->steps = worker.steps;
    batch->covered = worker.committed;
    if (std::any_of(batch->work.begin(), batch->work.end(), [](const auto& item) { return needsWal(*item); }))
        batch->wal = worker.walPath;
    worker.running = batch;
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
    if (state().syncStarter)
        state().syncStarter(std::move(sync));
    else
        thread().start(std::move(sync));
}

std::shared_ptr<DurableCommit::Work> queue(std::shared_ptr<DurableCommit::Work> work)
{
    Worker& worker = state();
    worker.queued.append(work);
    if (!worker.running)
        startBatch();
    return work;
}

// The worker's thread ends before the application goes, and the held connection closes first.
void hookApplication()
{
    static bool hooked = false;
    if (hooked || !QCoreApplication::instance())
        return;
    hooked = true;
    qAddPostRoutine([] {
        CloseDatabase();
        StopWorker();
        state().thread.reset();
    });
}

} // namespace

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
    const quint64 commits = IsOpen() ? state().committed : 0;
    if (files.isEmpty() && commits <= state().synced)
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
    const Worker& worker = state();
    QString latest = path;
    auto look = [&](const QList<std::shared_ptr<DurableCommit::Work>>& work) {
        for (const std::shared_ptr<DurableCommit::Work>& item : work) {
            if (item->kind != DurableCommit::Work::Kind::Commit && item->path == path && !item->result)
                latest = item->kind == DurableCommit::Work::Kind::Replace ? item->staged : QString();
        }
    };
    if (worker.running)
        look(worker.running->work);
    look(worker.queued);
    return latest;
}

void FinishQueuedWork()
{
    Worker& worker = state();
    for (;;) {
        if (const std::shared_ptr<Batch> batch = worker.running) {
            // One not begun yet (held by a test, or behind a checkpoint) runs here; one under way
            // is waited for.
            if (batch->claim())
                batch->run();
            else if (worker.thread)
                worker.thread->waitForDone();
            batchEnded(batch, true);
        }
        if (worker.queued.isEmpty())
            return;
        takeBatch();
    }
}

void SetSyncStarter(SyncStarter starter)
{
    state().syncStarter = std::move(starter);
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
    state().steps = std::move(steps);
}

void AttachWal(const QString& walFile)
{
    Worker& worker = state();
    worker.walPath = walFile;
    worker.synced = worker.committed;
    worker.lost = 0;
    // The database closes before the program ends, whether or not the worker ever ran.
    hookApplication();
}

void CountCommit()
{
    ++state().committed;
}

void StartOnWorker(std::function<void()> job)
{
    thread().start(std::move(job));
}

void StopWorker()
{
    FinishQueuedWork();
    if (state().thread)
        state().thread->waitForDone();
    state().walPath.clear();
}

} // namespace QlmDB
