/*
 * Builds a fresh data root. InitDataRoot refuses a folder whose database already exists, makes the
 * root folder if needed, and creates the database through CreateDatabase, which makes an empty
 * owner-only file and then runs the schema on a short-lived connection. It then writes a default
 * Users.txt unless one with content is already there, and makes the three subfolders. Each step
 * adds a line to done. The first failure sets error and returns with ok still false, leaving
 * whatever was already made in place.
 */
#include "storage/DataRoot.h"

#include "model/UsersClass.h"
#include "storage/QlmDB.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace DataRoot {
namespace {

// The columns stand in the order readers rely on. Names the system matches on ignore letter
// case; dates are the local time of the insert.
constexpr const char* Schema[] = {
    "CREATE TABLE Users (Username TEXT COLLATE NOCASE, Password TEXT, [Group] TEXT COLLATE NOCASE)",
    "CREATE TABLE Groups ([Group] TEXT COLLATE NOCASE, Description TEXT, CanMonitor INTEGER DEFAULT 0)",
    "CREATE TABLE Tests (TestID TEXT COLLATE NOCASE, Name TEXT)",
    "CREATE TABLE TestPermissions (TestID TEXT COLLATE NOCASE, [Group] TEXT COLLATE NOCASE)",
    "CREATE TABLE Scores (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
    "[Date] DATETIME DEFAULT (datetime('now','localtime')), [User] TEXT COLLATE NOCASE, TestID TEXT, "
    "Score NUMERIC, Score2 NUMERIC, ScoreCustom TEXT DEFAULT 'UNUSED')",
    "CREATE TABLE ServerLog (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
    "[Date] DATETIME DEFAULT (datetime('now','localtime')), [User] TEXT COLLATE NOCASE, Catagory TEXT, "
    "Entry TEXT)",
};

// The connection is removed after each schema run, so a later CreateDatabase can open it under the
// same name again.
const QString SchemaConnection = QStringLiteral("quillmere-schema");
const QStringList Folders = {QStringLiteral("Tests"), QStringLiteral("Sessions"), QStringLiteral("Logs")};

bool runSchema(const QString& path, QString* errorDescription)
{
    if (!QlmDB::OpenConnection(SchemaConnection, path, errorDescription))
        return false;
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::database(SchemaConnection, false);
        QSqlQuery query(db);
        // Statements run in order, and the first failure stops the rest; its error text is the one
        // reported.
        for (const char* statement : Schema) {
            if (!query.exec(QLatin1String(statement))) {
                if (errorDescription)
                    *errorDescription = query.lastError().text();
                ok = false;
                break;
            }
        }
        // The query and handle are finished and closed, and the block ends, before removeDatabase,
        // so that no object still uses the connection when Qt removes it.
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(SchemaConnection);
    return ok;
}

bool hasContent(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

} // namespace

bool CreateDatabase(const QString& path, QString* errorDescription)
{
    QFile file(path);
    // NewOnly makes open fail when the file already exists, so an existing database is never
    // overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (errorDescription)
            *errorDescription = QStringLiteral("Cannot create \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    // Permissions are set while the file is still empty, before the schema adds the tables that
    // hold password hashes.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.close();
    if (runSchema(path, errorDescription))
        return true;
    // The empty suffix stands for the database itself; SQLite's -wal and -shm side files go with
    // it, so a retry finds no file and NewOnly can succeed.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    return false;
}

InitResult InitDataRoot(const QString& folder)
{
    InitResult result;
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QString database = QlmDB::DatabasePath(root);
    // This check comes before anything is created, so a refused folder is left unchanged.
    if (QFileInfo::exists(database)) {
        result.error = QStringLiteral("\"%1\" already holds a database; nothing was changed.").arg(database);
        return result;
    }
    if (!QFileInfo(root).isDir()) {
        if (!QDir().mkpath(root)) {
            result.error = QStringLiteral("Cannot create the folder \"%1\".").arg(root);
            return result;
        }
        result.done.append(QStringLiteral("Created the folder %1").arg(root));
    }
    // CreateDatabase fills result.error itself.
    if (!CreateDatabase(database, &result.error))
        return result;
    result.done.append(QStringLiteral("Created the database %1").arg(database));

    const QString userFile = root + QStringLiteral("/Users.txt");
    // An empty Users.txt counts as missing and is replaced by the default one.
    if (hasContent(userFile)) {
        result.done.append(QStringLiteral("Kept the existing %1").arg(userFile));
    } else {
        UsersClass users;
        users.Add(QStringLiteral("Default"), QString(), 0, QStringLiteral("Default"));
        users.Add(QStringLiteral("Admin"), QString(), 0, QStringLiteral("Admin"));
        if (!users.WriteUserFile(userFile, root)) {
            result.error = QStringLiteral("Cannot write \"%1\".").arg(userFile);
            return result;
        }
        result.done.append(QStringLiteral("Wrote %1").arg(userFile));
    }

    for (const QString& name : Folders) {
        const QString path = root + u'/' + name;
        // Folders that already exist are kept and get no line in done.
        if (QFileInfo(path).isDir())
            continue;
        if (!QDir().mkpath(path)) {
            result.error = QStringLiteral("Cannot create the folder \"%1\".").arg(path);
            return result;
        }
        result.done.append(QStringLiteral("Created the folder %1").arg(path));
    }
    // ok is set only here, after every step has succeeded.
    result.ok = true;
    return result;
}

} // namespace DataRoot
