/*
 * Small read-only helpers for benchmark checks: a count from the data root's database through
 * withDatabase, a text file's line count, and a sorted recursive listing of a folder.
 */
#include "RootQueries.h"

#include "platform/AnsiText.h"

#include <QDir>
#include <QDirIterator>
#include <QSqlQuery>

namespace bench {

int countRows(const QString& root, const QString& sql)
{
    return withDatabase(root, -1, [&sql](QSqlDatabase& db) {
        QSqlQuery q(sql, db);
        // Only the first row is read; no rows, a failed statement or an unopenable database all
        // give -1.
        return q.next() ? q.value(0).toInt() : -1;
    });
}

int countLines(const QString& path)
{
    QStringList lines;
    return qm::readAnsiLines(path, lines) ? int(lines.size()) : 0;
}

QStringList listTree(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next());
    // Sorted so listings of the same tree compare equal whatever order the iterator walks in.
    entries.sort();
    return entries;
}

} // namespace bench
