#include "server/net/Listener.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connections taken in one pass of the event loop; the rest wait for the next.
constexpr int MaxAcceptsPerPass = 128;
constexpr qint64 RefusalNoticeIntervalMs = 60000;
// How long connections wait in the queue when the server is out of descriptors or memory and
// has no spare to turn them away with, before the listener tries again.
constexpr std::chrono::milliseconds ShortageWait{100};

int& refusals()
{
    static int count = 0;
    return count;
}

// Says, at most once a minute, that connections are turned away.
void noteRefusal()
{
    ++refusals();
    static QElapsedTimer lastNotice;
    if (lastNotice.isValid() && lastNotice.elapsed() < RefusalNoticeIntervalMs)
        return;
    lastNotice.start();
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    qWarning("Connections are being refused: the server is at its limit of %llu open files (%d refused so "
             "far).",
             static_cast<unsigned long long>(limit.rlim_cur), refusals());
}

// The lowest descriptor from which a new connection would eat into the reserve. Descriptors
// are handed out lowest first, so a connection numbered at or above it leaves fewer than the
// reserve free.
int reserveStart()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return INT_MAX;
    return int(std::min<rlim_t>(limit.rlim_cur, INT_MAX)) - Listener::ReservedDescriptors;
}

int openSpare()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

Listener::Listener(QObject* parent) : QObject(parent)
{
    m_shortageWait.setSingleShot(true);
    m_shortageWait.setInterval(ShortageWait);
    connect(&m_shortageWait, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
}

Listener::~Listener()
{
    close();
}

int Listener::refusedCount()
{
    return refusals();
}

bool Listener::listen(const QHostAddress& address, quint16 port)
{
    close();
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(address.toIPv4Address());
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(fd, Backlog) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    socklen_t length = sizeof where;
    getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    m_fd = fd;
    m_port = ntohs(where.sin_port);
    m_spare = openSpare();
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Listener::acceptPending);
    return true;
}

void Listener::close()
{
    m_shortageWait.stop();
    delete m_notifier;
    m_notifier = nullptr;
    for (int* fd : {&m_fd, &m_spare}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_port = 0;
}

void Listener::acceptPending()
{
    if (m_spare < 0)
        m_spare = openSpare();
    const int reserve = reserveStart();
    for (int i = 0; i < MaxAcceptsPerPass && m_fd >= 0; ++i) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (fd >= reserve) {
                ::close(fd);
                noteRefusal();
                continue;
            }
            Q_EMIT accepted(fd);
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED)
            continue;
        const bool outOfDescriptors = error == EMFILE || error == ENFILE;
        if (outOfDescriptors && refuseOne())
            continue;
        if (outOfDescriptors || error == ENOBUFS || error == ENOMEM)
            waitForDescriptors();
        // Otherwise nothing waits (EAGAIN), or the connection failed before it was taken: the
        // listener wakes again for the next one.
        break;
    }
}

bool Listener::refuseOne()
{
    if (m_spare < 0)
        return false;
    ::close(m_spare);
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        noteRefusal();
    }
    m_spare = openSpare();
    return fd >= 0;
}

void Listener::waitForDescriptors()
{
    m_notifier->setEnabled(false);
    m_shortageWait.start();
}
