#pragma once

#include "storage/QlmRecordset.h"
#include "storage/WriteResult.h"

#include <QString>
#include <QVariantList>

#include <optional>

// The one way into the database, the file Vendral.mdb in the data root. Every statement gets
// its outside values as bound "?" parameters, never inside its text. A failing call sets the
// failure flag and shows "DB Query Error! " with the description, unless the caller suppressed
// the box for that call (LogFunctions::SuppressDBErrorBox). Used on the user-interface thread
// only.
//
// Each statement is its own transaction: once a call has returned, what it wrote is committed,
// and a failure has been reported. A commit writes the WAL file without waiting for the disk, so
// a crash of the program loses nothing; the sync worker checkpoints the WAL (WalCheckpoint) and,
// for callers that ask (CommitDurably, SyncWorker.h), makes it durable against a power cut.
namespace QlmDB {

inline constexpr auto DatabaseFileName = "Vendral.mdb";

QString DatabasePath(const QString& dataRoot);

// Opens the held connection on an existing database file; a missing file is never created.
// Clears the failure flag. On failure returns false with a description naming the file; the
// caller shows it and ends the start-up.
bool OpenDatabase(const QString& dataRoot, QString* errorDescription = nullptr);
// Finishes the deletions under way and the sync worker's work, then closes.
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

// The failure flag, cleared by reading it.
bool TakeErrorFlag();
// The failure path for a call that code refuses before it reaches the database.
void ReportFailure(const QString& description);
// The next call shows no box should it fail. LogFunctions::SuppressDBErrorBox is the public
// entry point.
void SetSuppressFlag();

} // namespace QlmDB
