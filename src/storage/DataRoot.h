#pragma once

#include <QString>
#include <QStringList>

// Makes an empty data root: the database with its six tables, a Users.txt naming the users
// "Default" and "Admin", and the folders Tests, Sessions and Logs.
namespace DataRoot {

struct InitResult {
    bool ok = false;
    // What was made, one line each, for the operator.
    QStringList done;
    QString error;
};

// Refuses a folder that already holds a database and then changes nothing. An existing,
// non-empty Users.txt is kept.
InitResult InitDataRoot(const QString& folder);

// Creates the database file with the schema (owner-only permissions, since it holds password
// hashes). Fails, creating nothing, when the file exists.
bool CreateDatabase(const QString& path, QString* errorDescription);

} // namespace DataRoot
