/*
 * Starts a FUSE program in the foreground as a child process and waits until the mount point
 * reports the FUSE file system type, recording the mount point only on success. The destructor
 * kills the program and detaches the mount, and setFailing signals the running program with
 * SIGUSR1 or SIGUSR2. Each failure sets error() and leaves nothing to unmount.
 */
#include "support/FuseMount.h"

#include "support/EventWait.h"
#include "support/MountNamespace.h"

#include <QFile>

#include <csignal>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/vfs.h>

namespace {

constexpr long FuseMagic = 0x65735546;

bool onFuse(const QString& folder)
{
    struct statfs system {};
    return ::statfs(QFile::encodeName(folder).constData(), &system) == 0 && system.f_type == FuseMagic;
}

} // namespace

FuseMount::FuseMount(const QString& kind, const QString& backing, const QString& mountPoint,
                     const QStringList& options)
{
    if (!qm::test::inOwnMountNamespace()) {
        m_error = qm::test::mountNamespaceProblem();
        return;
    }
    QString program;
    QStringList arguments;
    if (kind == QLatin1String(TestFs)) {
        program = QStringLiteral(QUILL_TESTFS);
        // One thread serves it: each call is short, and the library's several threads only add a
        // warning of their own.
        arguments = QStringList{backing, mountPoint, QStringLiteral("-f"), QStringLiteral("-s")} + options;
    } else {
        program = QStringLiteral("bindfs");
        // bindfs takes its options before the folders, testfs after them.
        arguments = QStringList{QStringLiteral("-f"), QStringLiteral("--multithreaded")} + options +
                    QStringList{backing, mountPoint};
    }
    m_program.setProcessChannelMode(QProcess::ForwardedChannels);
    // The file system ends with the test, whatever becomes of it.
    m_program.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_program.start(program, arguments);
    if (!m_program.waitForStarted(qm::test::EventWaitMs)) {
        m_error = program + QStringLiteral(" did not start: ") + m_program.errorString();
        return;
    }
    // The wait ends early if the program exits, so onFuse is checked again, since exiting is not
    // mounting.
    if (!qm::test::waitFor([&] { return onFuse(mountPoint) || m_program.state() == QProcess::NotRunning; }) ||
        !onFuse(mountPoint)) {
        m_error = program + QStringLiteral(" did not mount ") + mountPoint;
        m_program.kill();
        m_program.waitForFinished();
        return;
    }
    m_mountPoint = mountPoint;
}

FuseMount::~FuseMount()
{
    if (m_mountPoint.isEmpty())
        return;
    m_program.kill();
    ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
    m_program.waitForFinished();
}

void FuseMount::setFailing(bool failing)
{
    if (m_program.state() == QProcess::Running)
        ::kill(pid_t(m_program.processId()), failing ? SIGUSR1 : SIGUSR2);
}
