#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh data root in a temporary folder, made as "--init-data-root" makes one: the database
// with the schema, Users.txt and the folders Tests, Sessions and Logs. Removed, with the held
// database connection closed, when it goes. The temporary folder is made in parent when given
// (a file system the test mounted), else in the system's.
class TempDataRoot {
public:
    explicit TempDataRoot(const QString& parent = {});
    ~TempDataRoot();
    TempDataRoot(const TempDataRoot&) = delete;
    TempDataRoot& operator=(const TempDataRoot&) = delete;

    // False when the root could not be made; error() says why.
    bool isValid() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    QString path() const;
    QString filePath(const QString& relative) const;
    QString databasePath() const;

    // Opens the held database connection (QlmDB) on this root.
    bool openDatabase();

private:
    QTemporaryDir m_dir;
    QString m_error;
};
