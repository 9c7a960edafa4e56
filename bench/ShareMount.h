#pragma once

#include <QString>

namespace bench {

// A folder put on a FUSE mount (bindfs) of what it held, standing for a folder on an SMB or NFS
// share: its entries move to a folder of their own, which bindfs shows at the folder's path, so
// that the server meets them through a file system that tells it no changes. Unmounted when it
// goes, before the folders under it are removed.
class ShareMount {
public:
    ShareMount() = default;
    ~ShareMount();
    ShareMount(const ShareMount&) = delete;
    ShareMount& operator=(const ShareMount&) = delete;

    // Moves the folder's entries to backing, which must not exist, and mounts backing at folder.
    // False, the reason on the standard error, when it could not.
    bool mount(const QString& folder, const QString& backing);
    void unmount();

private:
    QString m_folder;
};

} // namespace bench
