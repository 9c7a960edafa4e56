#pragma once

#include "storage/QlmRecordset.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <coroutine>
#include <functional>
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

QString DatabasePath(const QString& dataRoot);

// Opens the held connection on an existing database file; a missing file is never created.
// Clears the failure flag. On failure returns false with a description naming the file; the
// caller shows it and ends the start-up.
bool OpenDatabase(const QString& dataRoot, QString* errorDescription = nullptr);
// Commits what is pending, then closes.
void CloseDatabase();
bool IsOpen();

// Opens a named connection of its own on an existing file, as OpenDatabase does for the held
// one; for tools that must not disturb the held connection.
bool OpenConnection(const QString& connectionName, const QString& path, QString* errorDescription);

// None when the query failed.
std::optional<QlmRecordset> OpenQuery(const QString& sql, const QVariantList& params = {});
void ExecuteSQL(const QString& sql, const QVariantList& params = {});
void RunSQL(const QString& sql, const QVariantList& params = {});

// The failure flag, cleared by reading it.
bool TakeErrorFlag();
// The failure path for a call that code refuses before it reaches the database.
void ReportFailure(const QString& description);
// The next call shows no box should it fail. LogFunctions::SuppressDBErrorBox is the public
// entry point.
void SetSuppressFlag();

// co_await it (named first): waits, while the event loop goes on, until a worker thread has
// made every commit so far and the files given (journals the caller appended to) durable on
// disk. Resumes on the user-interface thread with false when the disk refused.
class DurableCommit {
public:
    explicit DurableCommit(QStringList files);
    bool await_ready();
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const noexcept { return m_durable; }

    const QStringList& files() const { return m_files; }
    void finish(bool durable);

private:
    QStringList m_files;
    bool m_durable = true;
    std::coroutine_handle<> m_handle;
};
DurableCommit CommitDurably(QStringList files = {});
// The same, for a caller that does not wait for it.
void SyncLater(QStringList files);
// Runs a sync; by default on the worker. A test can hold syncs back and let each go.
using SyncStarter = std::function<void(std::function<void()> sync)>;
void SetSyncStarter(SyncStarter starter);

} // namespace QlmDB
