#include "support/SyncWorkerSeam.h"

#include "platform/Task.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTest>

#include <utility>

SyncWorkerSeam::SyncWorkerSeam(const QString& base)
{
    m_shared->base = base;
    const QlmDB::DiskSteps real = QlmDB::RealDiskSteps();
    const std::shared_ptr<Shared> shared = m_shared;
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

bool SyncWorkerSeam::Shared::run(const QString& line, const std::function<bool()>& step)
{
    {
        const QMutexLocker lock(&mutex);
        steps.append(line);
        for (const QString& text : std::as_const(failing)) {
            if (line.contains(text))
                return false;
        }
    }
    return step();
}

void SyncWorkerSeam::fail(const QString& text)
{
    const QMutexLocker lock(&m_shared->mutex);
    m_shared->failing.append(text);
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
    QlmDB::SetSyncStarter([this](std::function<void()> sync) { m_held.append(std::move(sync)); });
}

void SyncWorkerSeam::release()
{
    QlmDB::SetSyncStarter({});
    for (const std::function<void()>& sync : std::exchange(m_held, {}))
        sync();
}

std::optional<bool> waitDurable(QlmDB::DurableCommit commit, int timeoutMs)
{
    return waitDurable(
        [](QlmDB::DurableCommit work) -> qm::Task<bool> { co_return co_await work; }(std::move(commit)),
        timeoutMs);
}

std::optional<bool> waitDurable(qm::Task<bool> work, int timeoutMs)
{
    auto result = std::make_shared<std::optional<bool>>();
    qm::spawn([](qm::Task<bool> task, std::shared_ptr<std::optional<bool>> out) -> qm::Task<void> {
        *out = co_await task;
    }(std::move(work), result));
    if (!qm::test::waitFor([&] { return result->has_value(); }, timeoutMs))
        return std::nullopt;
    return *result;
}
