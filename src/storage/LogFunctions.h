#pragma once

#include "storage/QlmDB.h"
#include "storage/StorageNotice.h"
#include "storage/SyncWorker.h"

#include <QLatin1String>
#include <QString>

#include <functional>

class ConsoleLink;

// The server log: rows of table ServerLog, dated by the database.
namespace LogFunctions {

// The entries' categories, which the log viewer offers to search by.
inline constexpr QLatin1String LogonCategory{"Logon/Logoff"};
inline constexpr QLatin1String TestStartCategory{"Test Start"};
inline constexpr QLatin1String TestFinishCategory{"Test Finish"};
inline constexpr QLatin1String TestSessionCategory{"Test Session"};

// Fixed entry texts; TestEntry builds the four that name a test.
inline constexpr auto LoggedOn = "User has logged on.";
inline constexpr auto LoggedOff = "User has logged off.";
inline constexpr auto StartedTest = "user has started test '";
inline constexpr auto CompletedTest = "User has completed test '";
inline constexpr auto SessionSaved = "Session saved for test '";
inline constexpr auto SessionRetrieved = "Session retrieved for test '";
QString TestEntry(const char* lead, const QString& testId);

// Stores the entry, apostrophes in it turned into grave accents. A failed insert shows no
// database box but a tray balloon; the open log viewer gets the entry either way.
void WriteLogEntry(ConsoleLink& console, const QString& category, const QString& user, QString entry);

// The next database call shows no box should it fail.
void SuppressDBErrorBox();
// Runs a statement a client's request makes and returns what it returns: should it fail, no box
// holds the operator up (the caller shows a balloon), and the failure flag is left clear.
template <typename Statement> auto RunQuietly(Statement statement)
{
    QlmDB::TakeErrorFlag();
    SuppressDBErrorBox();
    auto result = statement();
    QlmDB::TakeErrorFlag();
    return result;
}
// A statement that failed where no box may hold the operator up (on a client's request): the
// tray balloon "SQL Failure:" with "DB SQL Statement Failed!" and "Failed while " what.
void ShowStatementFailure(ConsoleLink& console, const QString& what);
// What became of a client's statement once its commit is done (commit, awaited): the console is
// told; should it not be durable, a row it made that may survive all the same is taken back by
// takeBack, run quietly, and the balloon says it failed while what. True when it is durable.
bool SettleClientWrite(ConsoleLink& console, StorageNotice::Record record, const WriteResult& statement,
                       const QlmDB::DurableCommit& commit, const std::function<WriteResult()>& takeBack,
                       const QString& what);

// Kept for the console's start-up; no text log is written.
void SetLogFile(const QString& path);
QString LogFile();

} // namespace LogFunctions
