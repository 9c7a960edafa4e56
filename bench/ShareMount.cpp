/*
 * Puts a folder on a share of its own entries and takes it off again. mount renames the folder to
 * the backing path and makes an empty folder at the old path. mountShare then starts the server
 * the kind needs and runs the mount tool, and the folder must show up as FUSE afterwards. On any
 * failure, and from the destructor, unmount detaches the mounts and drops the servers. It then
 * moves the backing folder back once the mount point is empty and off FUSE. m_folder, m_backing
 * and m_clientMount record what unmount has to undo.
 */
#include "ShareMount.h"

#include "SmbServer.h"
#include "SshServer.h"
#include "Tool.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdio>

#include <linux/magic.h>
#include <sys/vfs.h>

namespace bench {
namespace {

// True only when statfs succeeds and reports FUSE; a folder that cannot be statted counts as not
// on FUSE.
bool onFuse(const QString& folder)
{
    struct statfs system;
    return ::statfs(QFile::encodeName(folder).constData(), &system) == 0 && system.f_type == FUSE_SUPER_MAGIC;
}

// runTool is empty on success, so fusermount3 is tried only when umount failed, and the message is
// printed only when both fail.
void unmountFolder(const QString& folder)
{
    if (!runTool(QStringLiteral("umount"), {folder}).isEmpty() &&
        !runTool(QStringLiteral("fusermount3"), {QStringLiteral("-u"), folder}).isEmpty())
        std::fprintf(stderr, "could not unmount %s\n", qPrintable(folder));
}

} // namespace

// QTemporaryDir replaces the trailing Xs with a unique name; the servers keep their files there.
ShareMount::ShareMount() : m_work(QDir::tempPath() + QStringLiteral("/quillbench-share-XXXXXX"))
{
}

ShareMount::~ShareMount()
{
    unmount();
}

QString ShareMount::mount(ShareKind kind, const QString& folder, const QString& backing)
{
    // Returns before any member is set, so a failed move leaves unmount nothing to undo.
    if (!QDir().rename(folder, backing) || !QDir().mkdir(folder))
        return QStringLiteral("could not move %1 to %2").arg(folder, backing);
    // Set before mounting so that unmount, on failure, knows what to move back.
    m_backing = backing;
    m_folder = folder;
    QString failed = mountShare(kind, folder, backing);
    // A tool that reports success but leaves no FUSE file system at the folder still counts as a
    // failure.
    if (failed.isEmpty() && !onFuse(folder))
        failed = QStringLiteral("%1 is not on a FUSE mount after mounting").arg(folder);
    if (!failed.isEmpty())
        unmount();
    return failed;
}

QString ShareMount::mountShare(ShareKind kind, const QString& folder, const QString& backing)
{
    switch (kind) {
    case ShareKind::Bindfs:
        // Several requests at once, as a share's client and server take them: bindfs alone would
        // answer one at a time, so that a lookup waited behind every sync another thread asked for.
        return runTool(QStringLiteral("bindfs"), {QStringLiteral("--multithreaded"), backing, folder});
    case ShareKind::Sshfs:
    case ShareKind::SshfsNoDirCache: {
        // Held in a member so that sshd keeps running while sshfs uses it; unmount drops it only
        // after the folder is unmounted.
        m_ssh = std::make_unique<SshServer>();
        const QString started = m_ssh->start(m_work.path());
        if (!started.isEmpty())
            return started;
        QStringList options;
        // The sshfs option dir_cache=no turns off sshfs's cache of directory listings.
        if (kind == ShareKind::SshfsNoDirCache)
            options << QStringLiteral("dir_cache=no");
        return runTool(QStringLiteral("sshfs"), m_ssh->sshfsArguments(backing, folder, options));
    }
    case ShareKind::Smb: {
        m_smb = std::make_unique<SmbServer>();
        const QString started = m_smb->start(m_work.path(), backing);
        if (!started.isEmpty())
            return started;
        const QString clientMount = m_work.path() + QStringLiteral("/smbnetfs");
        if (!QDir().mkpath(clientMount))
            return QStringLiteral("could not make %1").arg(clientMount);
        if (const QString failed = m_smb->mountClient(clientMount); !failed.isEmpty())
            return failed;
        // Recorded only once smbnetfs is mounted, so unmount detaches only what was mounted.
        m_clientMount = clientMount;
        // smbnetfs shows the share below a folder of the host; the server's "Sessions" is the
        // share itself.
        return runTool(QStringLiteral("mount"),
                       {QStringLiteral("--bind"), m_smb->sharePath(clientMount), folder});
    }
    }
    // Reached only for a value that matches none of the cases.
    return QStringLiteral("no such share");
}

void ShareMount::unmount()
{
    // A second call, such as the destructor's after an explicit unmount, returns here.
    if (m_folder.isEmpty())
        return;
    // The bind at the folder goes first, because it points into the smbnetfs mount detached next.
    if (onFuse(m_folder))
        unmountFolder(m_folder);
    if (!m_clientMount.isEmpty())
        unmountFolder(m_clientMount);
    m_clientMount.clear();
    // The servers are dropped only after nothing is mounted from them.
    m_ssh.reset();
    m_smb.reset();
    // A mount that failed leaves the folder as it was.
    if (!m_backing.isEmpty() && !onFuse(m_folder) && QDir(m_folder).isEmpty() && QDir().rmdir(m_folder))
        QDir().rename(m_backing, m_folder);
    // Cleared so that a later call does nothing.
    m_folder.clear();
    m_backing.clear();
}

} // namespace bench
