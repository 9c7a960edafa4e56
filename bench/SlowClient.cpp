/*
 * A client that reads slowly, run on its own thread. start launches run, which connects over
 * loopback and blocks through the Init and Login exchanges. It then sends the one request and
 * paces its reads with a byte allowance, sending "NOOP" on a fixed schedule. stop sets the atomic
 * flag, joins the thread and returns m_result. The thread writes m_result, and it is read only
 * after the join.
 */
#include "SlowClient.h"

#include "BenchData.h"
#include "Client.h"

#include "platform/AnsiText.h"
#include "server/net/MessageFrame.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace bench {
namespace {

constexpr int SlowNoopIntervalMs = 5000;
// What the system keeps for a slow client before it stops the server's sending: a small window, as
// on a slow network, so that what waits, waits in the server.
constexpr int SlowClientWindowBytes = 64 * 1024;

} // namespace

SlowClient::SlowClient(quint16 port, QByteArray request, int bytesPerSecond)
    : m_port(port), m_request(std::move(request)), m_bytesPerSecond(bytesPerSecond)
{
}

void SlowClient::start()
{
    // The thread uses this object, so stop, which the destructor also calls, joins it before the
    // members go.
    m_thread = std::thread([this] { run(); });
}

SlowClient::Result SlowClient::stop()
{
    // readSlowly sees the flag on its next pass, within about 20 ms. A recv blocked during logon
    // waits out its timeout instead.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    return m_result;
}

void SlowClient::run()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect, so the small window is in place from the handshake on.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &SlowClientWindowBytes, sizeof SlowClientWindowBytes);
    // A blocking recv in exchange fails after the timeout in whole seconds; the milliseconds below
    // a second are dropped.
    const timeval replyWait{ReplyTimeoutMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &replyWait, sizeof replyWait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Each step runs only if the one before succeeded, so any failed connect or exchange leaves
    // loggedOn false.
    m_result.loggedOn = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                        exchange(fd, MessageFrame::encode("Init", {}, {}), "Init->Echo") &&
                        exchange(fd,
                                 MessageFrame::encode("Login", QStringLiteral("BENCHPC/") + AdminName,
                                                      QString::fromLatin1(Password)),
                                 "Status->LoginSuccess");
    if (m_result.loggedOn && sendAll(fd, m_request))
        readSlowly(fd);
    ::close(fd);
}

void SlowClient::readSlowly(int fd)
{
    const QByteArray noop = MessageFrame::encode("NOOP", {}, {});
    std::vector<char> buffer(64 * 1024);
    QElapsedTimer clock;
    clock.start();
    qint64 lastNs = 0;
    qint64 nextNoopMs = SlowNoopIntervalMs;
    double allowance = 0;
    while (!m_stop && !m_result.closed) {
        const qint64 nowNs = clock.nsecsElapsed();
        // Example at 1000 bytes a second: 50 ms adds 50 bytes, and the total is capped at 100
        // bytes.
        allowance = std::min(allowance + m_bytesPerSecond * (nowNs - lastNs) / 1e9, m_bytesPerSecond / 10.0);
        lastNs = nowNs;
        while (allowance >= 1 && !m_result.closed) {
            // MSG_DONTWAIT makes an empty socket return EAGAIN at once instead of waiting, and no
            // read takes more than the allowance allows.
            const ssize_t got =
                ::recv(fd, buffer.data(), std::min(size_t(allowance), buffer.size()), MSG_DONTWAIT);
            if (got > 0) {
                m_result.bytesRead += got;
                allowance -= double(got);
            } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                break;
            } else {
                // got of 0 is an orderly close by the server; any other error is counted as a
                // close too.
                m_result.closed = true;
            }
        }
        // The times step from the start by fixed amounts, so one late pass does not shift the
        // later NOOPs.
        if (!m_result.closed && clock.elapsed() >= nextNoopMs) {
            m_result.closed = !sendAll(fd, noop);
            nextNoopMs += SlowNoopIntervalMs;
        }
        // Measured from the start of readSlowly, just after the request went out.
        if (m_result.closed)
            m_result.closedAfter = clock.elapsed() / 1e3;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_result.seconds = clock.elapsed() / 1e3;
}

bool SlowClient::exchange(int fd, const QByteArray& frame, const char* expected)
{
    if (!sendAll(fd, frame))
        return false;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        // m_text keeps a frame cut off between two recvs; frames other than the expected one are
        // passed over.
        auto read = MessageFrame::read(m_text, qm::fromAnsi(QByteArray(buffer, got)));
        m_text = read.rest;
        for (const MessageFrame& reply : read.frames) {
            if (reply.Request == QLatin1String(expected))
                return true;
        }
    }
}

bool SlowClient::sendAll(int fd, const QByteArray& bytes)
{
    for (qsizetype sent = 0; sent < bytes.size();) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE. A
        // return of 0 is also taken as failure.
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

} // namespace bench
