#pragma once

#include "storage/QlmRecordset.h"

#include <QString>
#include <QVariantList>

#include <optional>

// The one way into the database, the file Vendral.mdb in the data root. Every statement gets
// its outside values as bound "?" parameters, never inside its text. A failing call sets the
// failure flag and shows "DB Query Error! " with the description, unless the caller suppressed
// the box for that call (LogFunctions::SuppressDBErrorBox). Used on the user-interface thread
// only.
namespace QlmDB {

inline constexpr auto DatabaseFileName = "Vendral.mdb";

QString DatabasePath(const QString& dataRoot);

// Opens the held connection on an existing database file; a missing file is never created.
// Clears the failure flag. On failure returns false with a description naming the file; the
// caller shows it and ends the start-up.
bool OpenDatabase(const QString& dataRoot, QString* errorDescription = nullptr);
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

} // namespace QlmDB
