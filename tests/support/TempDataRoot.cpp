/*
 * Makes a throwaway data root in a "root" folder inside a QTemporaryDir and initialises it with
 * DataRoot::InitDataRoot. Failures are kept in m_error rather than thrown, so a test checks
 * isValid() before calling openDatabase.
 */
#include "support/TempDataRoot.h"

#include "storage/DataRoot.h"
#include "storage/QlmDB.h"

#include <QCoreApplication>
#include <QDir>

TempDataRoot::TempDataRoot(const QString& parent)
    : m_dir((parent.isEmpty() ? QDir::tempPath() : parent) + u'/' + QCoreApplication::applicationName() +
            QStringLiteral("-XXXXXX"))
{
    if (!m_dir.isValid()) {
        m_error = m_dir.errorString();
        return;
    }
    const DataRoot::InitResult result = DataRoot::InitDataRoot(path());
    if (!result.ok)
        m_error = result.error;
}

TempDataRoot::~TempDataRoot()
{
    // The held connection is closed here, before m_dir's destructor runs after this body and
    // removes the folder under it.
    QlmDB::CloseDatabase();
}

QString TempDataRoot::path() const
{
    return m_dir.path() + QStringLiteral("/root");
}

QString TempDataRoot::filePath(const QString& relative) const
{
    return path() + u'/' + relative;
}

QString TempDataRoot::databasePath() const
{
    return QlmDB::DatabasePath(path());
}

bool TempDataRoot::openDatabase()
{
    QString error;
    if (QlmDB::OpenDatabase(path(), &error))
        return true;
    m_error = error;
    return false;
}
