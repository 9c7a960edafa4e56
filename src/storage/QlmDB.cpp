#include "storage/QlmDB.h"

#include "platform/MessageBox.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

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

void clearSuppress()
{
    flags().suppress = false;
}

// Qt binds a null QString as SQL NULL, which "=" never matches; the system's texts are never
// Null, so a null text is stored as the empty text.
QVariant bindable(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString && value.toString().isNull())
        return QStringLiteral("");
    return value;
}

std::optional<QlmRecordset> run(const QString& sql, const QVariantList& params, bool collectRows)
{
    QSqlDatabase db = QSqlDatabase::database(HeldConnection, false);
    if (!db.isOpen()) {
        ReportFailure(QStringLiteral("The database is not open."));
        return std::nullopt;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        ReportFailure(query.lastError().text());
        return std::nullopt;
    }
    for (const QVariant& value : params)
        query.addBindValue(bindable(value));
    if (!query.exec()) {
        ReportFailure(query.lastError().text());
        return std::nullopt;
    }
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
    query.finish();
    clearSuppress();
    return QlmRecordset(std::move(rows));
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
    if (!OpenConnection(HeldConnection, DatabasePath(dataRoot), errorDescription))
        return false;
    // The lookups of every logon (a user's row, its group's permissions, a test by ID) find their
    // rows without reading whole tables. Older files gain the indexes here; one that cannot take
    // them is served without.
    QSqlQuery query(QSqlDatabase::database(HeldConnection, false));
    for (const char* statement :
         {"CREATE INDEX IF NOT EXISTS UsersByName ON Users (Username)",
          "CREATE INDEX IF NOT EXISTS PermissionsByGroup ON TestPermissions ([Group])",
          "CREATE INDEX IF NOT EXISTS TestsByID ON Tests (TestID)"})
        query.exec(QLatin1String(statement));
    return true;
}

void CloseDatabase()
{
    if (!QSqlDatabase::contains(HeldConnection))
        return;
    QSqlDatabase::database(HeldConnection, false).close();
    QSqlDatabase::removeDatabase(HeldConnection);
}

bool IsOpen()
{
    return QSqlDatabase::database(HeldConnection, false).isOpen();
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
