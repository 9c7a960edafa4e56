#pragma once

#include "storage/QlmRecordset.h"
#include "storage/WriteResult.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

// The one way into the database, the file Vendral.mdb in the data root. Every statement gets
// its outside values as bound "?" parameters, never inside its text. A failing call sets the
// failure flag and shows "DB Query Error! " with the description, unless the caller suppressed
// the box for that call (LogFunctions::SuppressDBErrorBox). Used on the user-interface thread
// only.
//
// Each statement is its own transaction: once a call has returned, what it wrote is committed,
// and a failure has been reported. A commit writes the log without waiting for the disk, so a
// crash of the program loses nothing; a worker thread checkpoints the log and, for callers
// that ask (CommitDurably), makes it durable against a power cut.
namespace QlmDB {

inline constexpr auto DatabaseFileName = "Vendral.mdb";
// The size the log file is cut back to when the log starts again from its beginning. A reader
// that holds a snapshot (the log viewer's) keeps the log from starting again, so it grows past
// this meanwhile; once no reader holds it, the next checkpoint and commit bring it back.
inline constexpr qint64 LogFileLimit = 48 * 1024 * 1024;

QString DatabasePath(const QString& dataRoot);

// Opens the held connection on an existing database file; a missing file is never created.
// Clears the failure flag. On failure returns false with a description naming the file; the
// caller shows it and ends the start-up.
bool OpenDatabase(const QString& dataRoot, QString* errorDescription = nullptr);
// Commits what is pending, then closes.
void CloseDatabase();
bool IsOpen();
// The file of the held connection, "" while it is closed: for a reader on another thread that
// opens a connection of its own (ReadSnapshot).
QString DatabaseFile();

// Opens a named connection of its own on an existing file, as OpenDatabase does for the held
// one; for tools that must not disturb the held connection.
bool OpenConnection(const QString& connectionName, const QString& path, QString* errorDescription);

// None when the query failed.
std::optional<QlmRecordset> OpenQuery(const QString& sql, const QVariantList& params = {});
void ExecuteSQL(const QString& sql, const QVariantList& params = {});
void RunSQL(const QString& sql, const QVariantList& params = {});
// ExecuteSQL that says what became of the write: the row an insert made, or the refusal with
// the database file and the system's error when the disk refused (full, failing). Failures take
// the failure path all the same.
WriteResult ExecuteWrite(const QString& sql, const QVariantList& params = {});

// Steps the statements run so far took through whole tables, rather than along an index: those
// of the held connection and those of every ReadSnapshot, on whatever thread.
quint64 TableScanSteps();
// Adds a statement's steps through whole tables to the count; any thread.
void CountTableScanSteps(quint64 steps);

// Deletes the rows of table whose ID is at most through, a slice of a few milliseconds at a
// time, the first at once and each next one after a pause of twice its time or more, each slice
// its own short transaction: the user-interface thread goes on serving while a large table goes.
// Rows added meanwhile, whose IDs are higher, stay. A further call for the table moves the end
// on; one chain of slices works to it. The end is kept in the file from the call on, and made
// durable at once, so that the rows never come back: the database's close deletes what is left,
// and a start after any other stop goes on with the slices. A failing statement is reported as
// any is; a failing slice stops the slices, the end staying, until the next call.
void DeleteRowsThrough(const QString& table, qint64 through);
// The highest ID of table whose rows are deleted, though some may still be in the file; none
// while no deletion of the table is under way. Readers of the table leave those rows out.
std::optional<qint64> DeletionThrough(const QString& table);
bool DeletionsUnderWay();
// Deletes here and now what the deletions under way are still to delete.
void FinishDeletions();
// Runs the next slice of a deletion after the pause; by default on the program's timer queue.
// A test can take the slices and run each itself.
using SliceScheduler = std::function<void(std::chrono::milliseconds pause, std::function<void()> slice)>;
void SetSliceScheduler(SliceScheduler scheduler);

// The failure flag, cleared by reading it.
bool TakeErrorFlag();
// The failure path for a call that code refuses before it reaches the database.
void ReportFailure(const QString& description);
// The next call shows no box should it fail. LogFunctions::SuppressDBErrorBox is the public
// entry point.
void SetSuppressFlag();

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
// creating them) with their folders. Once a sync of the log has failed, the commits it covered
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

} // namespace QlmDB
