#pragma once

#include "ShareDaemon.h"

#include <QString>
#include <QStringList>

namespace bench {

// An sshd of the benchmark's own on 127.0.0.1, with its configuration, host key and the one
// client key it lets in (as root, the benchmark's own user) in a folder of its own; the machine's
// own sshd and configuration play no part. Stopped when this goes.
class SshServer {
public:
    // Makes the keys and the configuration in folder and starts sshd. Empty when it listens;
    // otherwise why not.
    QString start(const QString& folder);
    // The arguments of sshfs that mount remoteFolder at mountPoint through this server with the
    // given -o options besides the ones it needs, and through no configuration of the machine's.
    QStringList sshfsArguments(const QString& remoteFolder, const QString& mountPoint,
                               const QStringList& options) const;

private:
    ShareDaemon m_daemon;
    QString m_folder;
    quint16 m_port = 0;
};

} // namespace bench
