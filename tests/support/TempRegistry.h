#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A settings file of the test's own in a temporary folder, named by QUILLMERE_REGISTRY while it
// stands; the earlier setting comes back when it goes.
class TempRegistry {
public:
    TempRegistry();
    ~TempRegistry();
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // The folder that holds the settings file, free for the test's other files.
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};
