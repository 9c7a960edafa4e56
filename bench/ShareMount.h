#pragma once

#include "ShareKind.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace bench {

class SmbServer;
class SshServer;

// A folder put on a share of what it held: its entries move to a folder of their own, which the
// share shows at the folder's path, so that the server meets them through a file system that
// tells it no changes. bindfs shows the folder through FUSE as it is; sshfs reaches it through an
// sshd of the mount's own, and SMB through an smbd of its own and the FUSE client smbnetfs, bound
// at the folder's path. Unmounted, and the servers stopped, when it goes, before the folders under
// it are removed.
class ShareMount {
public:
    ShareMount();
    ~ShareMount();
    ShareMount(const ShareMount&) = delete;
    ShareMount& operator=(const ShareMount&) = delete;

    // Moves the folder's entries to backing, which must not exist, and mounts the share of backing
    // at folder. Empty when mounted; otherwise why not, and the folder is as it was.
    QString mount(ShareKind kind, const QString& folder, const QString& backing);
    void unmount();

private:
    QString mountShare(ShareKind kind, const QString& folder, const QString& backing);

    QTemporaryDir m_work;
    std::unique_ptr<SshServer> m_ssh;
    std::unique_ptr<SmbServer> m_smb;
    // Where smbnetfs is mounted, besides the bind of the share at the folder.
    QString m_clientMount;
    QString m_folder;
    QString m_backing;
};

} // namespace bench
