/*
 * Wraps one StreamSocket so that a coroutine can await the server's frames one at a time. Incoming
 * bytes are split into frames and queued in m_pending. A coroutine awaiting a FrameAwaiter takes a
 * queued frame at once, or it suspends, leaving its handle in m_waiting under a reply deadline.
 * finishWait resumes it, either with a real frame or with "<connected>", "<closed>" or "<timeout>"
 * from the socket's signals or the deadline. m_waiting holds one handle, so one coroutine waits at
 * a time.
 */
#include "Client.h"

#include "platform/AnsiText.h"

#include <QTimer>

namespace bench {

Client::Client(Stats& stats) : m_stats(stats), m_timeout([this] { finishWait({"<timeout>", {}, {}}); })
{
    connect(&m_socket, &qm::StreamSocket::readyRead, this, &Client::readFrames);
    // Disconnection and error both end a wait as "<closed>"; with nobody waiting, finishWait
    // ignores them.
    connect(&m_socket, &qm::StreamSocket::disconnected, this, [this] { finishWait({"<closed>", {}, {}}); });
    connect(&m_socket, &qm::StreamSocket::connected, this, [this] { finishWait({"<connected>", {}, {}}); });
    connect(&m_socket, &qm::StreamSocket::errorOccurred, this, [this] { finishWait({"<closed>", {}, {}}); });
}

bool Client::FrameAwaiter::await_ready() const
{
    // Nothing more can come on a closed connection: a request sent on it is not left to
    // wait for the reply time-out.
    if (client->m_pending.isEmpty() && client->m_socket.state() == qm::StreamSocket::State::Unconnected) {
        client->m_frame = {"<closed>", {}, {}};
        return true;
    }
    if (client->m_pending.isEmpty())
        return false;
    client->m_frame = client->m_pending.takeFirst();
    return true;
}

bool Client::CloseAwaiter::await_ready() const
{
    // Frames not yet taken are thrown away. When the socket is already unconnected no suspend
    // happens; otherwise the disconnected signal resumes the waiter.
    client->m_pending.clear();
    client->m_socket.disconnectFromHost();
    return client->m_socket.state() == qm::StreamSocket::State::Unconnected;
}

Client::FrameAwaiter Client::connectTo(quint16 port)
{
    // A connect that cannot start ends the wait with "<closed>" on a later turn of the event loop,
    // not inside this call.
    if (!m_socket.connectToHost(QStringLiteral("127.0.0.1"), port))
        QTimer::singleShot(0, this, [this] { finishWait({"<closed>", {}, {}}); });
    return {this};
}

void Client::send(const QString& request, const QString& arguments, const QString& data)
{
    // The round trip is timed from the latest send.
    m_sent.start();
    m_socket.write(MessageFrame::encode(request, arguments, data));
}

qm::Task<MessageFrame> Client::request(QString kind, QString req, QString arguments, QString data,
                                       QString until)
{
    send(req, arguments, data);
    MessageFrame reply = co_await FrameAwaiter{this};
    // Pseudo-frames start with '<' and always end the skipping, so a close or time-out is never
    // passed over.
    while (!until.isEmpty() && reply.Request != until && !reply.Request.startsWith('<'))
        reply = co_await FrameAwaiter{this};
    if (!reply.Request.startsWith('<'))
        m_stats.latencies[kind].append(m_sent.nsecsElapsed() / 1e6);
    co_return reply;
}

void Client::suspend(std::coroutine_handle<> h)
{
    m_waiting = h;
    m_timeout.start(std::chrono::milliseconds(m_replyTimeoutMs));
}

void Client::readFrames()
{
    // m_buffer keeps an incomplete frame's tail until the next bytes complete it.
    auto read = MessageFrame::read(m_buffer, qm::fromAnsi(m_socket.readAll()));
    m_buffer = read.rest;
    for (MessageFrame& frame : read.frames)
        m_pending.append(std::move(frame));
    // A resumed coroutine that awaits again first takes queued frames in await_ready. The loop
    // goes on only if it suspended once more.
    while (!m_pending.isEmpty() && m_waiting)
        finishWait(m_pending.takeFirst());
}

void Client::finishWait(MessageFrame frame)
{
    if (!m_waiting)
        return;
    m_timeout.stop();
    m_frame = std::move(frame);
    // m_waiting is cleared before the resume, so the resumed coroutine can suspend again and store
    // a new handle.
    std::exchange(m_waiting, {}).resume();
}

} // namespace bench
