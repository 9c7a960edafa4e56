#include "platform/StreamSocket.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace qm {
namespace {

// Ready sockets handled per pass of the event loop; the rest are seen on the next pass.
constexpr int MaxEventsPerPass = 256;
// What one socket may read in one go, so that a fast sender does not hold up the others.
constexpr qsizetype MaxReadPerEvent = 1024 * 1024;

// Blocks handed to the system in one call.
constexpr int MaxBlocksPerSend = 64;

constexpr quint32 ReadEvents = EPOLLIN | EPOLLRDHUP;

QString addressText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        return QString::fromLatin1(text) + u':' + QString::number(ntohs(v4.sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        // An IPv4 peer reached through an IPv6 socket is shown as IPv4.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return QString::fromLatin1(text) + u':' + QString::number(ntohs(v6.sin6_port));
    }
    return {};
}

QString peerOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return addressText(address);
}

bool isPeerGone(int error)
{
    return error == ECONNRESET || error == EPIPE;
}

} // namespace

// The epoll set of one thread's stream sockets, watched by the thread's event loop through one
// notifier. Sockets are found by a serial number, never reused, so an event for a socket that
// went while others of the same pass were handled is dropped.
class SocketPoller : public QObject {
public:
    static SocketPoller& instance()
    {
        QPointer<SocketPoller>& poller = current();
        if (!poller) {
            Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == qApp->thread());
            poller = new SocketPoller(QCoreApplication::instance());
        }
        return *poller;
    }
    // Null once the application has gone.
    static SocketPoller* existing() { return current().data(); }

    quint64 add(StreamSocket* socket, int fd, quint32 events)
    {
        const quint64 id = ++m_lastId;
        epoll_event event{};
        event.events = events;
        event.data.u64 = id;
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
        m_sockets.insert(id, socket);
        return id;
    }

    void modify(quint64 id, int fd, quint32 events)
    {
        epoll_event event{};
        event.events = events;
        event.data.u64 = id;
        epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event);
    }

    void remove(quint64 id, int fd)
    {
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        m_sockets.remove(id);
    }

private:
    static QPointer<SocketPoller>& current()
    {
        static thread_local QPointer<SocketPoller> poller;
        return poller;
    }

    explicit SocketPoller(QObject* parent) : QObject(parent), m_epoll(epoll_create1(EPOLL_CLOEXEC))
    {
        m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SocketPoller::dispatch);
    }

    ~SocketPoller() override
    {
        delete m_notifier;
        ::close(m_epoll);
    }

    void dispatch()
    {
        epoll_event events[MaxEventsPerPass];
        const int count = epoll_wait(m_epoll, events, MaxEventsPerPass, 0);
        for (int i = 0; i < count; ++i) {
            // A handler of an earlier event may have closed or deleted this socket.
            if (StreamSocket* socket = m_sockets.value(events[i].data.u64))
                socket->handleEvents(events[i].events);
        }
    }

    int m_epoll;
    QSocketNotifier* m_notifier = nullptr;
    QHash<quint64, StreamSocket*> m_sockets;
    quint64 m_lastId = 0;
};

StreamSocket::StreamSocket(QObject* parent) : QObject(parent)
{
}

StreamSocket::StreamSocket(int descriptor, QObject* parent) : QObject(parent), m_fd(descriptor)
{
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_state = State::Connected;
    m_peerText = peerOf(m_fd);
    m_watched = ReadEvents;
    m_id = SocketPoller::instance().add(this, m_fd, m_watched);
}

StreamSocket::~StreamSocket()
{
    closeDescriptor();
}

bool StreamSocket::connectToHost(const QString& ipv4Address, quint16 port)
{
    if (m_fd >= 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, ipv4Address.toLatin1().constData(), &address.sin_addr) != 1)
        return false;
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    // Even a connection made at once is reported from the event loop, when the socket is
    // first seen writable, never from inside this call.
    m_state = State::Connecting;
    m_hadError = false;
    m_watched = EPOLLOUT;
    m_id = SocketPoller::instance().add(this, m_fd, m_watched);
    return true;
}

QByteArray StreamSocket::readAll()
{
    return std::exchange(m_readBuffer, {});
}

void StreamSocket::setReading(bool reading)
{
    if (m_reading == reading)
        return;
    m_reading = reading;
    if (m_state == State::Connected)
        watchAsNeeded();
}

std::chrono::milliseconds StreamSocket::outputStalledFor()
{
    if (m_pendingBytes == 0)
        return std::chrono::milliseconds(0);
    // While the system's queue is full nothing kept here can go, however steadily the peer
    // reads; the system's queue shrinking is the peer taking bytes all the same.
    if (const int queued = systemQueued(); queued != m_systemQueued) {
        m_systemQueued = queued;
        m_lastProgress.start();
    }
    return std::chrono::milliseconds(m_lastProgress.elapsed());
}

int StreamSocket::systemQueued() const
{
    int queued = 0;
    return ::ioctl(m_fd, SIOCOUTQ, &queued) == 0 ? queued : 0;
}

void StreamSocket::write(const QByteArray& bytes)
{
    if (bytes.isEmpty() || (m_state != State::Connected && m_state != State::Connecting))
        return;
    const bool queued = m_state == State::Connecting || m_pendingBytes > 0;
    keep(bytes);
    if (queued)
        return;
    int error = 0;
    sendPending(error);
    // The rest, or the failure, is dealt with from the event loop.
    if (m_pendingBytes > 0)
        watchAsNeeded();
}

void StreamSocket::keep(QByteArray bytes)
{
    if (m_pending.empty()) {
        m_sentOfFirst = 0;
        m_lastProgress.start();
        m_systemQueued = systemQueued();
    }
    m_pendingBytes += bytes.size();
    m_pending.push_back(std::move(bytes));
}

void StreamSocket::dropPending()
{
    m_pending.clear();
    m_sentOfFirst = 0;
    m_pendingBytes = 0;
}

bool StreamSocket::sendPending(int& error)
{
    bool moved = false;
    while (!m_pending.empty()) {
        iovec blocks[MaxBlocksPerSend];
        int count = 0;
        for (auto it = m_pending.begin(); it != m_pending.end() && count < MaxBlocksPerSend; ++it, ++count) {
            const qsizetype skip = count == 0 ? m_sentOfFirst : 0;
            blocks[count].iov_base = const_cast<char*>(it->constData() + skip);
            blocks[count].iov_len = size_t(it->size() - skip);
        }
        msghdr message{};
        message.msg_iov = blocks;
        message.msg_iovlen = size_t(count);
        ssize_t n = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (!(n < 0 && errno == EAGAIN))
                error = n < 0 ? errno : EPIPE;
            break;
        }
        moved = true;
        m_pendingBytes -= n;
        while (n > 0) {
            const qsizetype left = m_pending.front().size() - m_sentOfFirst;
            if (n < left) {
                m_sentOfFirst += n;
                break;
            }
            n -= left;
            m_pending.pop_front();
            m_sentOfFirst = 0;
        }
    }
    if (moved)
        m_lastProgress.start();
    return moved;
}

void StreamSocket::disconnectFromHost()
{
    switch (m_state) {
    case State::Unconnected:
    case State::Closing: return;
    case State::Connecting: abort(); return;
    case State::Connected: break;
    }
    if (bytesToWrite() > 0) {
        m_state = State::Closing;
        watchAsNeeded();
        return;
    }
    finish(false);
}

void StreamSocket::abort()
{
    finish(false);
}

void StreamSocket::handleEvents(quint32 events)
{
    const QPointer<StreamSocket> self(this);
    if (m_state == State::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0 || (events & (EPOLLERR | EPOLLHUP))) {
            finish(true);
            return;
        }
        m_state = State::Connected;
        m_peerText = peerOf(m_fd);
        watchAsNeeded();
        Q_EMIT connected();
        if (self && bytesToWrite() > 0)
            flushWrites();
        return;
    }
    if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) {
        flushWrites();
        if (!self || m_fd < 0)
            return;
    }
    if (m_state == State::Connected && (events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)))
        readAvailable((events & (EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0);
}

void StreamSocket::readAvailable(bool peerClosing)
{
    const QPointer<StreamSocket> self(this);
    bool ended = false;
    bool failed = false;
    const qsizetype before = m_readBuffer.size();
    char chunk[64 * 1024];
    while (m_readBuffer.size() - before < MaxReadPerEvent) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            m_readBuffer.append(chunk, n);
            // A short read took all there was; the next pass sees whatever comes, so no read is
            // spent on finding nothing. A close already announced is read to its end now.
            if (n < qsizetype(sizeof chunk) && !peerClosing)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        ended = true;
        failed = n < 0 && !isPeerGone(errno);
        break;
    }
    if (m_readBuffer.size() > before) {
        Q_EMIT readyRead();
        if (!self)
            return;
    }
    if (ended && m_state == State::Connected)
        finish(failed);
}

void StreamSocket::flushWrites()
{
    int error = 0;
    const bool moved = sendPending(error);
    if (error != 0) {
        finish(!isPeerGone(error));
        return;
    }
    if (m_pending.empty() && m_state == State::Closing) {
        finish(false);
        return;
    }
    watchAsNeeded();
    if (moved)
        Q_EMIT bytesSent();
}

void StreamSocket::watchAsNeeded()
{
    if (m_state == State::Closing) {
        watch(EPOLLOUT);
        return;
    }
    // Without reading, the peer's close still raises EPOLLRDHUP.
    const quint32 reading = m_reading ? ReadEvents : EPOLLRDHUP;
    watch(reading | (m_pendingBytes > 0 ? EPOLLOUT : 0));
}

void StreamSocket::watch(quint32 events)
{
    if (m_fd < 0 || events == m_watched)
        return;
    m_watched = events;
    SocketPoller::instance().modify(m_id, m_fd, events);
}

void StreamSocket::closeDescriptor()
{
    if (m_fd < 0)
        return;
    if (SocketPoller* poller = SocketPoller::existing())
        poller->remove(m_id, m_fd);
    ::close(m_fd);
    m_fd = -1;
    m_watched = 0;
}

void StreamSocket::finish(bool failed)
{
    const QPointer<StreamSocket> self(this);
    const bool wasOpen = m_state == State::Connected || m_state == State::Closing;
    m_hadError = m_hadError || failed;
    closeDescriptor();
    m_state = State::Unconnected;
    dropPending();
    if (failed) {
        Q_EMIT errorOccurred();
        if (!self)
            return;
    }
    if (wasOpen)
        Q_EMIT disconnected();
}

} // namespace qm
