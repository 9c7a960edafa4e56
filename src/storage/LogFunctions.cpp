/*
 * Writes server-log rows and reports database failures as tray balloons instead of message boxes.
 * WriteLogEntry clears any stale failure flag, suppresses the box, inserts the row and reads the
 * flag back to decide on the balloon; SettleClientWrite judges a client's write by its durable
 * commit and, when that fails, takes the statement's row back quietly before the balloon. The log
 * file path is only stored and returned.
 */
#include "storage/LogFunctions.h"

#include "model/TriggerFunctions.h"
#include "storage/ConsoleLink.h"
#include "storage/QlmDB.h"
#include "storage/ServerLogTable.h"

namespace LogFunctions {
namespace {

constexpr int ErrorBalloonIcon = 3;

QString& logFile()
{
    // Function-local static, made on first use; SetLogFile and LogFile are its only users here.
    static QString path;
    return path;
}

void showFailure(ConsoleLink& console, const QString& category, const QString& user, const QString& entry)
{
    // For the operator to read only; never run.
    const QString statement =
        QStringLiteral("INSERT INTO ServerLog (User, Catagory, Entry) VALUES ('%1', '%2', '%3')")
            .arg(user, category, entry);
    ShowStatementFailure(console, QStringLiteral("creating a log entry. SQL Statement:\r\n") + statement);
}

} // namespace

void ShowStatementFailure(ConsoleLink& console, const QString& what)
{
    console.PopupBalloon(QStringLiteral("DB SQL Statement Failed!\r\nFailed while ") + what,
                         QStringLiteral("SQL Failure:"), ErrorBalloonIcon);
}

bool SettleClientWrite(ConsoleLink& console, StorageNotice::Record record, const WriteResult& statement,
                       const QlmDB::DurableCommit& commit, const std::function<WriteResult()>& takeBack,
                       const QString& what)
{
    const WriteResult durable = commit.CommitsResult();
    console.NoteWrite(record, durable);
    // Only the commit's result decides success; a statement that itself went through is taken back
    // so its row does not outlive a commit that was not durable.
    if (durable.Kept)
        return true;
    if (statement.Kept)
        RunQuietly(takeBack);
    ShowStatementFailure(console, what);
    return false;
}

QString TestEntry(const char* lead, const QString& testId)
{
    return QLatin1String(lead) + testId + QStringLiteral("'.");
}

void WriteLogEntry(ConsoleLink& console, const QString& category, const QString& user, QString entry)
{
    // Apostrophes become grave accents, so the quoted values in showFailure's statement text stay
    // well formed.
    TriggerFunctions::ReplaceAll(entry, QStringLiteral("'"), QStringLiteral("`"));
    // A failure some earlier caller left untaken must not be reported as this insert's.
    QlmDB::TakeErrorFlag();
    SuppressDBErrorBox();
    const WriteResult stored = ServerLogTable::Add(user, category, entry);
    if (QlmDB::TakeErrorFlag())
        showFailure(console, category, user, entry);
    console.NoteWrite(StorageNotice::Record::LogEntries, stored);
    if (console.LogViewerFlag())
        console.AppendLog(category, user, entry);
}

void SuppressDBErrorBox()
{
    QlmDB::SetSuppressFlag();
}

void SetLogFile(const QString& path)
{
    logFile() = path;
}

QString LogFile()
{
    return logFile();
}

} // namespace LogFunctions
