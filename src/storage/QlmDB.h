#pragma once

#include "storage/QlmRecordset.h"

#include <QString>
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
// Writes are grouped: the first write of a pass of the event loop opens a transaction on the
// held connection, and the end of the pass commits it. A statement still runs, and fails, at
// once; reads on the held connection see every write before them. Commits do not wait for the
// disk: a worker thread checkpoints the log and, for callers that ask (CommitDurably), makes
// it durable. Other connections see a pass's writes once it has ended.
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

// A write that succeeded can still be lost with its transaction: when the commit fails, or a
// later statement's failure makes the database roll the transaction back. Each such write is
// then run again on its own, and one that fails again is reported when that becomes known:
// by default with the failure flag and, unless its box was suppressed, the box; by the
// handler instead when one was set for its call. Like the suppress flag, the handler applies
// to the next call only.
using LateFailure = std::function<void(const QString& description)>;
void SetLateFailureHandler(LateFailure handler);

// Commits the writes made since the last commit now, rather than at the end of the pass.
void CommitWrites();

// co_await it (named first): commits now, then waits, while the event loop goes on, until a
// worker thread has made every commit so far durable on disk. Resumes on the user-interface
// thread with false when the disk refused.
class DurableCommit {
public:
    bool await_ready();
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const noexcept { return m_durable; }

    // The commit it waits for, and the end of the sync that covers it.
    quint64 commit() const { return m_commit; }
    void finish(bool durable);

private:
    quint64 m_commit = 0;
    bool m_durable = true;
    std::coroutine_handle<> m_handle;
};
DurableCommit CommitDurably();

} // namespace QlmDB
