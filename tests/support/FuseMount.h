#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A FUSE file system over a backing folder, shown at a mount point, in the test's own mount
// namespace (qm::test::enterOwnMountNamespace); unmounted, and its program ended, when it goes.
class FuseMount {
public:
    // The tests' own file system (tests/support/testfs), with its options (--refuse-append,
    // --busy-replace=...); its failures are switched with setFailing.
    static constexpr auto TestFs = "testfs";
    // bindfs: the folder once more, as a second computer's mount of a share shows it.
    static constexpr auto Bindfs = "bindfs";

    FuseMount(const QString& kind, const QString& backing, const QString& mountPoint,
              const QStringList& options = {});
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    // Empty when it is mounted; otherwise why not.
    const QString& error() const { return m_error; }
    // The test file system answers every operation with EIO from now on, or is well again.
    void setFailing(bool failing);

private:
    QString m_mountPoint;
    QProcess m_program;
    QString m_error;
};
