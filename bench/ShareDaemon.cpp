/*
 * Runs a share daemon as a child process with its merged output in a log file and polls its port
 * until it accepts connections. On failure it stops the daemon and returns a message ending with
 * the log's tail; the destructor stops it too.
 */
#include "ShareDaemon.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

namespace bench {
namespace {

constexpr int ListenTimeoutMs = 20000;
constexpr int PollMs = 20;
constexpr int StopTimeoutMs = 10000;

QString logTail(const QString& path)
{
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(log.readAll()).trimmed().right(400);
}

} // namespace

ShareDaemon::~ShareDaemon()
{
    stop();
}

QString ShareDaemon::start(const QString& program, const QStringList& arguments, quint16 port,
                           const QString& logPath)
{
    m_logPath = logPath;
    m_process.setStandardOutputFile(logPath);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted())
        return QStringLiteral("%1 could not be started (%2)").arg(program, m_process.errorString());
    QElapsedTimer clock;
    clock.start();
    // The loop also ends once the process is no longer running, so a daemon that exits at once is
    // reported without waiting the full 20 s.
    while (clock.elapsed() < ListenTimeoutMs && m_process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200))
            return {};
        QThread::msleep(PollMs);
    }
    const bool ended = m_process.state() != QProcess::Running;
    // The state is read before stop, since after stop both cases would look alike.
    stop();
    return QStringLiteral("%1 %2 on 127.0.0.1:%3: %4")
        .arg(program, ended ? QStringLiteral("ended before it listened") : QStringLiteral("did not listen"))
        .arg(port)
        .arg(logTail(logPath));
}

void ShareDaemon::stop()
{
    // Does nothing when the daemon is not running, so a second call, as the destructor makes after
    // a failed start, changes nothing.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // SIGTERM first; after 10 s without an end, kill forces it, then waits with QProcess's default
    // timeout.
    if (!m_process.waitForFinished(StopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

} // namespace bench
