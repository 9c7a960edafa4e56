#pragma once

#include <QString>

// A tmpfs of the given size mounted on an existing folder, in the test's own mount namespace
// (qm::test::enterOwnMountNamespace), unmounted when it goes: a really full file system.
class TmpfsMount {
public:
    TmpfsMount(const QString& folder, qint64 bytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // Empty when it is mounted; otherwise why not.
    const QString& error() const { return m_error; }

private:
    QString m_folder;
    QString m_error;
};
