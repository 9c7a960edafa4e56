#include "SmbServer.h"

#include "Tool.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace bench {
namespace {

constexpr int PasswordLength = 24;

// sizeof Letters counts the closing null, so the bound of sizeof minus one draws only the listed
// characters.
QByteArray madePassword()
{
    static constexpr char Letters[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QByteArray password;
    for (int i = 0; i < PasswordLength; ++i)
        password += Letters[QRandomGenerator::system()->bounded(int(sizeof Letters) - 1)];
    return password;
}

} // namespace

QString SmbServer::start(const QString& folder, const QString& shared)
{
    m_folder = folder;
    m_port = freePort();
    const QString own = folder + QStringLiteral("/smbd");
    // Every path smbd writes to is named under this folder, so the machine's own Samba state is
    // not touched. Any folder that cannot be made stops start before anything is written.
    for (const char* sub : {"private", "lock", "state", "cache", "pid", "ncalrpc", "binddns", "log"}) {
        if (!QDir().mkpath(own + u'/' + QLatin1String(sub)))
            return QStringLiteral("the folders of smbd could not be made in %1").arg(folder);
    }
    // %1: smbd's own folder, %2: the port, %3: the share's name, %4: the shared folder.
    const QString config = QStringLiteral(R"([global]
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = %2
  disable netbios = yes
  server min protocol = SMB2
  private dir = %1/private
  lock directory = %1/lock
  state directory = %1/state
  cache directory = %1/cache
  pid directory = %1/pid
  ncalrpc dir = %1/ncalrpc
  binddns dir = %1/binddns
  log file = %1/log/log.%m
  passdb backend = tdbsam:%1/private/passdb.tdb
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[%3]
  path = %4
  read only = no
  valid users = root
)")
                               .arg(own)
                               .arg(m_port)
                               .arg(QLatin1String(ShareName), shared);
    const QString smbConf = own + QStringLiteral("/smb.conf");
    const QByteArray password = madePassword();
    // The client's configuration: libsmbclient reads $HOME/.smb/smb.conf instead of the machine's,
    // smbnetfs its own file there, which must be the owner's alone since it holds the password.
    const QString clientFolder = folder + QStringLiteral("/home/.smb");
    // The server's configuration is also readable by group and others. The two client files, one
    // of which holds the password, are readable only by the owner.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!writeFile(smbConf, QFile::encodeName(config),
                   ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther) ||
        !QDir().mkpath(clientFolder) ||
        !writeFile(clientFolder + "/smb.conf",
                   "[global]\n  client min protocol = SMB2\n  disable netbios = yes\n", ownerOnly) ||
        !writeFile(clientFolder + "/smbnetfs.conf",
                   "smb_query_browsers false\nauth \"root\" \"" + password + "\"\n", ownerOnly))
        return QStringLiteral("the configuration of smbd could not be written in %1").arg(folder);
    // smbpasswd -s reads the new password twice from standard input, and -a adds root to the
    // passdb that the given configuration names.
    const QString added = runTool(QStringLiteral("smbpasswd"), {"-c", smbConf, "-s", "-a", "root"},
                                  password + '\n' + password + '\n');
    if (!added.isEmpty())
        return added;
    return m_daemon.start(QStringLiteral("smbd"),
                          // In a process group of its own, which it ends as it ends.
                          {"--foreground", "--debug-stdout", "--configfile=" + smbConf}, m_port,
                          own + QStringLiteral("/smbd.out"));
}

QString SmbServer::mountClient(const QString& mountPoint) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // libsmbclient and smbnetfs look under $HOME/.smb, so this points them at the files start
    // wrote.
    environment.insert(QStringLiteral("HOME"), m_folder + QStringLiteral("/home"));
    return runTool(QStringLiteral("smbnetfs"), {mountPoint, "-o", "log_file=" + m_folder + "/smbnetfs.log"},
                   {}, environment);
}

QString SmbServer::sharePath(const QString& mountPoint) const
{
    // smbnetfs shows each host as a folder, and a host given with its port reaches that port.
    return QStringLiteral("%1/127.0.0.1:%2/%3").arg(mountPoint).arg(m_port).arg(QLatin1String(ShareName));
}

} // namespace bench
