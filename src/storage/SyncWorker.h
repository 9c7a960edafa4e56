#pragma once

#include "storage/WriteResult.h"

#include <QString>
#include <QStringList>

#include <coroutine>
#include <functional>
#include <memory>

// The durable-sync worker: one thread of its own that makes the held connection's commits (its
// WAL file), and files the caller names, durable against a power cut, so that a reply announces
// only what is on disk. It also runs the WAL checkpoints, so that syncs and checkpoints never
// overlap.
namespace QlmDB {

// co_await it (named first): resumes on the user-interface thread, while the event loop goes
// on, once the sync worker has done the work it stands for, with what became of it: kept, or
// the file or folder the disk refused and its error. The work is queued when it is made and done
// whether anyone waits for it or not. Work queued while the worker is busy goes in one batch:
// each file, and each folder, synced once for all.
class DurableCommit {
public:
    struct Work;
    explicit DurableCommit(std::shared_ptr<Work> work);
    // Work that needs nothing more of the disk: done, or refused before it reached it.
    static DurableCommit Settled(WriteResult result);
    DurableCommit(DurableCommit&&) noexcept = default;
    DurableCommit& operator=(DurableCommit&&) noexcept = default;
    DurableCommit(const DurableCommit&) = delete;
    DurableCommit& operator=(const DurableCommit&) = delete;

    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle);
    WriteResult await_resume() const;

    // Once done, the parts of a commit's result: its commits alone, and one file it named alone.
    WriteResult CommitsResult() const;
    WriteResult FileResult(const QString& file) const;

private:
    std::shared_ptr<Work> m_work;
};

// Every commit so far durable, and the files given (journals the caller appended to, perhaps
// creating them) with their folders. Once a sync of the WAL has failed, the commits it covered
// never count durable, whatever later syncs do.
DurableCommit CommitDurably(QStringList files = {});
// CommitDurably(files) after a statement that was kept; settled as refused by the statement's own
// refusal otherwise.
DurableCommit CommitAfter(const WriteResult& statement, QStringList files = {});
// staged, a complete file beside path, made durable, then moved over path, then path's folder
// made durable. A move the disk refuses is tried again for a while (a file share may refuse to
// replace a file that a reader holds open). Should path be gone meanwhile (a share that removes
// the old file before it moves the new one), the text is written under path itself, so the
// staged file is never its only copy while the disk lets it be written. A staged file the disk
// refuses is removed and path keeps its old text.
DurableCommit ReplaceDurably(QString staged, QString path);
// path removed, when it is a file that is not empty, after the replacements queued before it;
// then its folder made durable.
DurableCommit RemoveDurably(QString path);
// The file that holds the text path will have once the work queued for it is done: the staged
// file of the latest replacement, "" when the latest removes it, path when none is queued.
QString LatestContent(const QString& path);
// Does here and now all the work queued and under way: the program ends once it is on disk.
// Those waiting resume on a later pass of the event loop, if there is one.
void FinishQueuedWork();

// Runs a batch; by default on the worker. A test can hold batches back and let each go.
using SyncStarter = std::function<void(std::function<void()> sync)>;
void SetSyncStarter(SyncStarter starter);
// The worker's steps on the disk, each 0 when done and the system's error (errno) when the disk
// refused: a file's data made durable (a file that is not there holds nothing), a file moved over
// another, a folder's entries made durable. Tests put in their own to fail or record steps.
struct DiskSteps {
    std::function<int(const QString& file)> syncData;
    std::function<int(const QString& from, const QString& to)> rename;
    std::function<int(const QString& folder)> syncFolder;
};
DiskSteps RealDiskSteps();
// Taken by the batches that start from now on.
void SetDiskSteps(DiskSteps steps);

// For the held connection. The WAL file of the connection just opened, whose commits the worker
// syncs from now on; what became of the commits before it is no concern of it. The connection
// closes, and the worker ends, before the program does.
void AttachWal(const QString& walFile);
// One more commit of the held connection, in its WAL file.
void CountCommit();
// Runs job on the worker's thread, after the work started before it.
void StartOnWorker(std::function<void()> job);
// Does all the work queued and under way, waits until the worker's thread is idle, and forgets
// the WAL file.
void StopWorker();

} // namespace QlmDB
