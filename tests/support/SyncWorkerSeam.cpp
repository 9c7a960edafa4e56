/*
 * Wraps the storage layer's three disk steps so each is logged as a line and can be made to fail,
 * and can hold sync batches back until released. The wrappers and the test share one Shared block
 * under a mutex, held by shared pointer so wrappers still installed keep it alive. The destructor
 * runs any held batches, then puts the real steps back. waitDurable and waitWritten run the event
 * loop until a durable write completes.
 */
#include "support/SyncWorkerSeam.h"

#include "platform/Task.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTest>

#include <cerrno>
#include <utility>

SyncWorkerSeam::SyncWorkerSeam(const QString& base)
{
    m_shared->base = base;
    const QlmDB::DiskSteps real = QlmDB::RealDiskSteps();
    const std::shared_ptr<Shared> shared = m_shared;
    // Paths are recorded relative to base, so the prefixes and targets a test passes must be
    // relative too.
    auto relative = [shared](const QString& path) { return QDir(shared->base).relativeFilePath(path); };
    QlmDB::SetDiskSteps(
        {[=](const QString& file) {
             return shared->run("data " + relative(file), [&] { return real.syncData(file); });
         },
         [=](const QString& from, const QString& to) {
             return shared->run("rename " + relative(from) + ' ' + relative(to),
                                [&] { return real.rename(from, to); });
         },
         [=](const QString& folder) {
             return shared->run("folder " + relative(folder), [&] { return real.syncFolder(folder); });
         }});
}

SyncWorkerSeam::~SyncWorkerSeam()
{
    release();
    QlmDB::SetDiskSteps(QlmDB::RealDiskSteps());
}

int SyncWorkerSeam::Shared::run(const QString& line, const std::function<int()>& step)
{
    // The hook is copied under the lock and called outside it, so it may itself call fail(),
    // steps() or beforeEachStep() without locking the mutex twice.
    std::function<void(const QString&)> before;
    {
        const QMutexLocker lock(&mutex);
        steps.append(line);
        before = hook;
    }
    if (before)
        before(line);
    {
        const QMutexLocker lock(&mutex);
        for (Failing& failure : failing) {
            // The first matching entry with times left wins. A positive count drops by one per
            // failure, a negative count never runs out, and zero means spent. For fail("rename",
            // 2), the first two renames return EIO without touching the disk and the third is
            // done.
            if (failure.times != 0 && line.contains(failure.text)) {
                if (failure.times > 0)
                    --failure.times;
                return failure.error;
            }
        }
    }
    return step();
}

void SyncWorkerSeam::fail(const QString& text, int times, int error)
{
    const QMutexLocker lock(&m_shared->mutex);
    m_shared->failing.append({text, times, error});
}

void SyncWorkerSeam::beforeEachStep(std::function<void(const QString& line)> hook)
{
    const QMutexLocker lock(&m_shared->mutex);
    m_shared->hook = std::move(hook);
}

void SyncWorkerSeam::failNothing()
{
    const QMutexLocker lock(&m_shared->mutex);
    m_shared->failing.clear();
}

QStringList SyncWorkerSeam::steps() const
{
    const QMutexLocker lock(&m_shared->mutex);
    return m_shared->steps;
}

void SyncWorkerSeam::clearSteps()
{
    const QMutexLocker lock(&m_shared->mutex);
    m_shared->steps.clear();
}

int SyncWorkerSeam::indexOf(const QString& prefix) const
{
    const QStringList all = steps();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i].startsWith(prefix))
            return int(i);
    }
    return -1;
}

QString SyncWorkerSeam::replacedInOrder(const QString& stagedPrefix, const QString& target) const
{
    const QStringList all = steps();
    const int data = indexOf("data " + stagedPrefix);
    if (data >= 0) {
        // The staged name is the rest of the line after "data ". The rename and the folder sync
        // are searched for only at or after the step that must come before them.
        const QString staged = all[data].mid(5);
        const qsizetype rename = all.indexOf("rename " + staged + ' ' + target, data);
        const QString folder = QFileInfo(target).path();
        if (rename >= 0 && all.indexOf("folder " + folder, rename) >= 0)
            return {};
    }
    return "not in order for " + target + ": " + all.join(", ");
}

void SyncWorkerSeam::hold()
{
    // The starter captures this, so held batches must be released before the seam goes; the
    // destructor does that.
    QlmDB::SetSyncStarter([this](std::function<void()> sync) { m_held.append(std::move(sync)); });
}

void SyncWorkerSeam::release()
{
    // The starter is reset before the held batches run, so batches started while they run are not
    // held here.
    QlmDB::SetSyncStarter({});
    for (const std::function<void()>& sync : std::exchange(m_held, {}))
        sync();
}

std::optional<bool> waitDurable(QlmDB::DurableCommit commit, int timeoutMs)
{
    const std::optional<WriteResult> result = waitWritten(std::move(commit), timeoutMs);
    return result ? std::optional(result->Kept) : std::nullopt;
}

std::optional<bool> waitDurable(qm::Task<WriteResult> work, int timeoutMs)
{
    const std::optional<WriteResult> result = waitWritten(std::move(work), timeoutMs);
    return result ? std::optional(result->Kept) : std::nullopt;
}

std::optional<WriteResult> waitWritten(QlmDB::DurableCommit commit, int timeoutMs)
{
    // Wrapping the commit in a coroutine that awaits it turns it into a Task, so both overloads
    // share one waiting path.
    return waitWritten([](QlmDB::DurableCommit work) -> qm::Task<WriteResult> { co_return co_await work; }(
                                                         std::move(commit)),
                       timeoutMs);
}

std::optional<WriteResult> waitWritten(qm::Task<WriteResult> work, int timeoutMs)
{
    // The result is shared with the spawned coroutine, so a result that arrives after the time-out
    // still has somewhere to go.
    auto result = std::make_shared<std::optional<WriteResult>>();
    qm::spawn(
        [](qm::Task<WriteResult> task, std::shared_ptr<std::optional<WriteResult>> out) -> qm::Task<void> {
            *out = co_await task;
        }(std::move(work), result));
    if (!qm::test::waitFor([&] { return result->has_value(); }, timeoutMs))
        return std::nullopt;
    return *result;
}
