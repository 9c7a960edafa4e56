#include "storage/QlmDB.h"

#include "platform/MessageBox.h"
#include "storage/SlicedDeletion.h"
#include "storage/SyncWorker.h"
#include "storage/WalCheckpoint.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QUrl>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace QlmDB {

namespace {

const QString HeldConnection = QStringLiteral("quillmere");
// How long a statement waits for a lock that another program holds on the file.
constexpr int BusyTimeoutMs = 2000;

struct Flags {
    bool failed = false;
    bool suppress = false;
};

Flags& flags()
{
    static Flags state;
    return state;
}

// The held connection's own SQLite handle, for what the driver does not say.
sqlite3*& heldHandle()
{
    static sqlite3* handle = nullptr;
    return handle;
}

// Steps the statements took through whole tables, counted from every thread.
std::atomic<quint64>& tableScanSteps()
{
    static std::atomic<quint64> steps = 0;
    return steps;
}

sqlite3* handleOf(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// The steps a statement took through whole tables, read before it is reset.
quint64 tableScanStepsOf(const QSqlQuery& query)
{
    const QVariant handle = query.result()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return 0;
    sqlite3_stmt* const statement = *static_cast<sqlite3_stmt* const*>(handle.constData());
    return statement ? quint64(sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0)) : 0;
}

bool execRaw(sqlite3* db, const char* sql, QString* error = nullptr)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK && error)
        *error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

// Qt binds a null QString as SQL NULL, which "=" never matches; the system's texts are never
// Null, so a null text is stored as the empty text.
QVariant bindable(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString && value.toString().isNull())
        return QStringLiteral("");
    return value;
}

bool prepare(QSqlQuery& query, const QString& sql, const QVariantList& params)
{
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return false;
    for (const QVariant& value : params)
        query.addBindValue(bindable(value));
    return true;
}

// The refusal of the statement that just failed: the system's error when the disk refused it.
WriteResult refusal(const QString& description)
{
    const QString file = DatabaseFile();
    sqlite3* const handle = heldHandle();
    if (!handle)
        return WriteResult::Refused(file, 0, description);
    switch (sqlite3_extended_errcode(handle) & 0xff) {
    // SQLite keeps no system error for a full disk.
    case SQLITE_FULL: return WriteResult::Refused(file, ENOSPC, description);
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: {
        const int error = sqlite3_system_errno(handle);
        return WriteResult::Refused(file, error != 0 ? error : EIO, description);
    }
    default: return WriteResult::Refused(file, 0, description);
    }
}

// Each statement is its own transaction: when the call returns, what it wrote is in the WAL,
// where a crash of the process cannot lose it, and a failure has been reported (and, when asked
// for, what became of it).
std::optional<QlmRecordset> run(const QString& sql, const QVariantList& params, bool collectRows,
                                WriteResult* outcome = nullptr)
{
    QSqlDatabase db = QSqlDatabase::database(HeldConnection, false);
    if (!db.isOpen()) {
        const QString description = QStringLiteral("The database is not open.");
        if (outcome)
            *outcome = WriteResult::Refused(QString(), 0, description);
        ReportFailure(description);
        return std::nullopt;
    }
    QSqlQuery query(db);
    if (!prepare(query, sql, params) || !query.exec()) {
        const QString description = query.lastError().text();
        if (outcome)
            *outcome = refusal(description);
        ReportFailure(description);
        return std::nullopt;
    }
    if (outcome)
        *outcome = WriteResult::Done(query.lastInsertId().toLongLong());
    QList<QVariantList> rows;
    if (collectRows) {
        const int columns = query.record().count();
        while (query.next()) {
            QVariantList row;
            row.reserve(columns);
            for (int i = 0; i < columns; ++i)
                row.append(query.value(i));
            rows.append(std::move(row));
        }
        if (query.lastError().isValid()) {
            ReportFailure(query.lastError().text());
            return std::nullopt;
        }
    }
    CountTableScanSteps(tableScanStepsOf(query));
    query.finish();
    flags().suppress = false;
    return QlmRecordset(std::move(rows));
}

// Called by SQLite after each commit of the held connection, in place of its own checkpoints.
int onCommit(void*, sqlite3* db, const char*, int frames)
{
    CountCommit();
    WalCheckpoint::AfterCommit(db, frames);
    return SQLITE_OK;
}

} // namespace

QString DatabasePath(const QString& dataRoot)
{
    return dataRoot + u'/' + QLatin1String(DatabaseFileName);
}

bool OpenConnection(const QString& connectionName, const QString& path, QString* errorDescription)
{
    auto fail = [&](const QString& description) {
        if (errorDescription)
            *errorDescription = description;
        QSqlDatabase::removeDatabase(connectionName);
        return false;
    };
    // The driver would create a missing file and open it as an empty database.
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("The database \"%1\" was not found.").arg(path));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(
            QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
            QStringLiteral("?mode=rw"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
        QString problem;
        if (!db.open()) {
            problem = db.lastError().text();
        } else {
            // A file that is not a database opens fine and fails at its first read.
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) ||
                !probe.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
                problem = probe.lastError().text();
            else if (!handleOf(db))
                problem = QStringLiteral("The driver gives no SQLite connection.");
        }
        if (!problem.isEmpty()) {
            db.close();
            db = QSqlDatabase();
            return fail(QStringLiteral("The database \"%1\" cannot be opened: %2").arg(path, problem));
        }
    }
    return true;
}

bool OpenDatabase(const QString& dataRoot, QString* errorDescription)
{
    flags().failed = false;
    CloseDatabase();
    const QString path = DatabasePath(dataRoot);
    if (!OpenConnection(HeldConnection, path, errorDescription))
        return false;
    // The lookups of every logon and test start (a user's row, its group and its permissions and
    // one of them, a test by ID), a user's scores and the score counts of the start find their rows
    // without reading whole tables. Older files gain the indexes here, the first start after
    // the upgrade paying for them once; one that cannot take them is served without.
    QSqlQuery query(QSqlDatabase::database(HeldConnection, false));
    for (const char* statement :
         {"CREATE INDEX IF NOT EXISTS UsersByName ON Users (Username)",
          "CREATE INDEX IF NOT EXISTS PermissionsByGroupAndTest ON TestPermissions ([Group], TestID)",
          "DROP INDEX IF EXISTS PermissionsByGroup", "CREATE INDEX IF NOT EXISTS TestsByID ON Tests (TestID)",
          "CREATE INDEX IF NOT EXISTS ScoresByUser ON Scores ([User], [Date])",
          "CREATE INDEX IF NOT EXISTS GroupsByName ON Groups ([Group])"})
        query.exec(QLatin1String(statement));
    AddDeletionsTable(query);
    sqlite3* const handle = heldHandle() = handleOf(QSqlDatabase::database(HeldConnection, false));
    // A commit only writes the WAL; it reaches the disk when the worker syncs or checkpoints.
    execRaw(handle, "PRAGMA synchronous=NORMAL");
    execRaw(handle, QByteArray("PRAGMA journal_size_limit=" + QByteArray::number(WalCheckpoint::WalFileLimit))
                        .constData());
    sqlite3_wal_hook(handle, onCommit, nullptr);
    AttachWal(QFileInfo(path).absoluteFilePath() + QStringLiteral("-wal"));
    ResumeDeletions(query);
    return true;
}

void CloseDatabase()
{
    if (!QSqlDatabase::contains(HeldConnection))
        return;
    FinishDeletions();
    StopWorker();
    WalCheckpoint::Close();
    heldHandle() = nullptr;
    QSqlDatabase::database(HeldConnection, false).close();
    QSqlDatabase::removeDatabase(HeldConnection);
}

bool IsOpen()
{
    return QSqlDatabase::database(HeldConnection, false).isOpen();
}

QString DatabaseFile()
{
    const char* file = heldHandle() ? sqlite3_db_filename(heldHandle(), "main") : nullptr;
    return file ? QFile::decodeName(file) : QString();
}

std::optional<QlmRecordset> OpenQuery(const QString& sql, const QVariantList& params)
{
    return run(sql, params, true);
}

void ExecuteSQL(const QString& sql, const QVariantList& params)
{
    run(sql, params, false);
}

void RunSQL(const QString& sql, const QVariantList& params)
{
    ExecuteSQL(sql, params);
}

WriteResult ExecuteWrite(const QString& sql, const QVariantList& params)
{
    WriteResult outcome;
    run(sql, params, false, &outcome);
    return outcome;
}

quint64 TableScanSteps()
{
    return tableScanSteps();
}

void CountTableScanSteps(quint64 steps)
{
    tableScanSteps() += steps;
}

bool TakeErrorFlag()
{
    return std::exchange(flags().failed, false);
}

void ReportFailure(const QString& description)
{
    flags().failed = true;
    const bool suppressed = std::exchange(flags().suppress, false);
    if (!suppressed)
        qm::MsgBox(QStringLiteral("DB Query Error! ") + description);
}

void SetSuppressFlag()
{
    flags().suppress = true;
}

} // namespace QlmDB
