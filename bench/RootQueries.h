#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace bench {

// Runs work on a connection of its own to the data root's database and closes it again, so
// each use can take the same connection name. Gives fallback when the file cannot be opened.
template <typename Work, typename Result> Result withDatabase(const QString& root, Result fallback, Work work)
{
    const QString name = QStringLiteral("bench");
    Result result = fallback;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(root + "/Vendral.mdb");
        if (db.open())
            result = work(db);
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// The first column of the statement's first row as a number; -1 when there is none.
int countRows(const QString& root, const QString& sql);
// The lines of a text file; 0 when it cannot be read.
int countLines(const QString& path);
// Every entry below the folder, hidden ones too, sorted.
QStringList listTree(const QString& folder);

} // namespace bench
