#pragma once

#include "platform/Task.h"
#include "storage/SyncWorker.h"
#include "support/EventWait.h"

#include <QList>
#include <QMutex>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Puts its own steps on the disk into the sync worker while it lives. Every step is recorded as
// "data <file>", "rename <from> <to>" or "folder <folder>", paths relative to base, and done on
// the disk unless its line contains one of the texts made to fail: then it fails with that
// text's error (EIO unless told) and does nothing. It may also hold the batches back until
// released, and run a hook of the test's before each step.
class SyncWorkerSeam {
public:
    explicit SyncWorkerSeam(const QString& base);
    ~SyncWorkerSeam();
    SyncWorkerSeam(const SyncWorkerSeam&) = delete;
    SyncWorkerSeam& operator=(const SyncWorkerSeam&) = delete;

    // Steps whose line contains text fail, times times (every time when negative), with error.
    void fail(const QString& text, int times = -1, int error = EIO);
    void failNothing();
    // Called on the worker with each step's line before the step is done or failed.
    void beforeEachStep(std::function<void(const QString& line)> hook);
    QStringList steps() const;
    void clearSteps();
    // The index of the first step that starts with prefix, -1 when none does.
    int indexOf(const QString& prefix) const;
    // Empty when a staged file whose name starts with stagedPrefix had its data synced, was then
    // moved over target, and target's folder was synced after that; otherwise the steps seen.
    QString replacedInOrder(const QString& stagedPrefix, const QString& target) const;

    // Batches started from now on wait here until released, and run on this thread then.
    void hold();
    void release();

private:
    struct Failing {
        QString text;
        int times;
        int error;
    };
    struct Shared {
        QMutex mutex;
        QString base;
        QStringList steps;
        QList<Failing> failing;
        std::function<void(const QString& line)> hook;
        int run(const QString& line, const std::function<int()>& step);
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    QList<std::function<void()>> m_held;
};

// The result of durable work once it is done, the event loop going on meanwhile: whether it is
// kept, or all that became of it; none when it was not done within the time.
std::optional<bool> waitDurable(QlmDB::DurableCommit commit, int timeoutMs = qm::test::EventWaitMs);
std::optional<bool> waitDurable(qm::Task<WriteResult> work, int timeoutMs = qm::test::EventWaitMs);
std::optional<WriteResult> waitWritten(QlmDB::DurableCommit commit, int timeoutMs = qm::test::EventWaitMs);
std::optional<WriteResult> waitWritten(qm::Task<WriteResult> work, int timeoutMs = qm::test::EventWaitMs);
