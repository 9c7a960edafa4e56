/*
 * Sets up a private sshd for the benchmark and builds the sshfs command line that reaches it.
 * start stores the folder and a port, generates a host key and a client key, writes a server and a
 * client configuration that point only at files in that folder, checks the server configuration
 * and then starts sshd. sshfsArguments uses the folder and port that start stored, so it only has
 * meaning after start.
 */
#include "SshServer.h"

#include "Tool.h"

#include <QDir>
#include <QFile>

namespace bench {
namespace {

// sshd refuses to start without the folder it confines its unprivileged children to; the
// system's package makes it at boot.
const QString PrivilegeSeparationFolder = QStringLiteral("/run/sshd");

// The file's contents with surrounding whitespace trimmed, or empty when it cannot be opened.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

} // namespace

QString SshServer::start(const QString& folder)
{
    m_folder = folder;
    // Chosen before any file is written, since the port goes into both the server configuration
    // and the known_hosts line.
    m_port = freePort();
    const QString hostKey = folder + QStringLiteral("/host_key");
    const QString clientKey = folder + QStringLiteral("/client_key");
    // Both keys are ed25519 with an empty passphrase (-N ""), so neither side asks for one; the
    // first key that fails ends start with ssh-keygen's reason.
    for (const QString& key : {hostKey, clientKey}) {
        const QString failed =
            runTool(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", key});
        if (!failed.isEmpty())
            return failed;
    }
    if (!QDir().mkpath(PrivilegeSeparationFolder))
        return QStringLiteral("sshd needs %1, which could not be made").arg(PrivilegeSeparationFolder);
    // %1: the folder, %2: the port.
    const QString config = QStringLiteral(R"(ListenAddress 127.0.0.1
Port %2
HostKey %1/host_key
PidFile %1/sshd.pid
AuthorizedKeysFile %1/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers root
UsePAM no
Subsystem sftp internal-sftp
# The keys live under /tmp, which every user may write.
StrictModes no
)")
                               .arg(folder)
                               .arg(m_port);
    const QString client = QStringLiteral(R"(Host *
  IdentityFile %1/client_key
  IdentitiesOnly yes
  UserKnownHostsFile %1/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
)")
                               .arg(folder);
    // A host on a port other than 22 is written as [host]:port, so with StrictHostKeyChecking this
    // line accepts exactly this server's host key on this port.
    const QByteArray knownHost =
        "[127.0.0.1]:" + QByteArray::number(m_port) + ' ' + readFile(hostKey + ".pub") + '\n';
    if (!writeFile(folder + "/sshd_config", QFile::encodeName(config)) ||
        !writeFile(folder + "/ssh_config", QFile::encodeName(client)) ||
        !writeFile(folder + "/known_hosts", knownHost) ||
        !writeFile(folder + "/authorized_keys", readFile(clientKey + ".pub") + '\n'))
        return QStringLiteral("the configuration of sshd could not be written in %1").arg(folder);
    const QString sshd = QStringLiteral("/usr/sbin/sshd");
    // sshd -t only checks the configuration and keys, so a bad configuration is reported with
    // sshd's own message before the daemon is started.
    const QString checked = runTool(sshd, {"-t", "-f", folder + "/sshd_config"});
    if (!checked.isEmpty())
        return checked;
    // -D keeps sshd in the foreground instead of detaching, and -e sends its log to standard error
    // rather than syslog.
    return m_daemon.start(sshd, {"-D", "-e", "-f", folder + "/sshd_config"}, m_port, folder + "/sshd.log");
}

QStringList SshServer::sshfsArguments(const QString& remoteFolder, const QString& mountPoint,
                                      const QStringList& options) const
{
    QStringList arguments{
        "-F",      m_folder + "/ssh_config", "-p", QString::number(m_port), "root@127.0.0.1:" + remoteFolder,
        mountPoint};
    // Each option becomes its own -o pair after the fixed arguments; for example {"reconnect"}
    // appends "-o", "reconnect".
    for (const QString& option : options)
        arguments << "-o" << option;
    return arguments;
}

} // namespace bench
