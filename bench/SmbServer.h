#pragma once

#include "ShareDaemon.h"

#include <QString>

namespace bench {

// An smbd of the benchmark's own on 127.0.0.1 sharing one folder, with its smb.conf and its
// private, lock, state, cache and pid folders and its user database in a folder of its own, and
// the configuration of its FUSE client (smbnetfs over libsmbclient) beside them; the machine's
// own Samba configuration and services play no part. The one account is root's, with a password
// made for the run. Stopped when this goes.
class SmbServer {
public:
    static constexpr auto ShareName = "quill";

    // Writes the configuration in folder, adds the account and starts smbd sharing shared. Empty
    // when it listens; otherwise why not.
    QString start(const QString& folder, const QString& shared);
    // Mounts the server's shares at mountPoint through smbnetfs; the shared folder is then at
    // sharePath(mountPoint). Empty when mounted; otherwise why not.
    QString mountClient(const QString& mountPoint) const;
    QString sharePath(const QString& mountPoint) const;

private:
    ShareDaemon m_daemon;
    QString m_folder;
    quint16 m_port = 0;
};

} // namespace bench
