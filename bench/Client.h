#pragma once

#include "Stats.h"

#include "platform/StreamSocket.h"
#include "platform/Task.h"
#include "platform/TimerQueue.h"
#include "server/net/MessageFrame.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <coroutine>

namespace bench {

// Long enough for the last of 500 logons on two busy cores; a reply later than this counts as lost.
inline constexpr int ReplyTimeoutMs = 120000;

// One client connection. A coroutine awaits the next frame the server sends on it.
class Client : public QObject {
public:
    explicit Client(Stats& stats);

    // The next frame, or "<closed>", "<connected>" or "<timeout>".
    struct FrameAwaiter {
        Client* client;
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> h) { client->suspend(h); }
        MessageFrame await_resume() { return std::move(client->m_frame); }
    };

    // Closes the connection cleanly and waits until it is closed.
    struct CloseAwaiter {
        Client* client;
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> h) { client->suspend(h); }
        void await_resume() const noexcept {}
    };

    FrameAwaiter connectTo(quint16 port);
    void send(const QString& request, const QString& arguments = {}, const QString& data = {});
    // Sends a request and awaits its reply, timing the round trip under the given kind. With
    // until, the reply is the first frame of that request; the frames before it are notices the
    // request caused.
    qm::Task<MessageFrame> request(QString kind, QString req, QString arguments = {}, QString data = {},
                                   QString until = {});

    void writeRaw(const QByteArray& bytes) { m_socket.write(bytes); }
    // What the server sends is left unread from now on.
    void stopReading() { m_socket.setReading(false); }
    void drop() { m_socket.abort(); }
    void close() { m_socket.disconnectFromHost(); }
    CloseAwaiter closeAndWait() { return {this}; }
    void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }
    bool isConnected() const { return m_socket.state() == qm::StreamSocket::State::Connected; }

private:
    // Resumes h with the next frame or event, or with "<timeout>" once the reply time-out is over.
    void suspend(std::coroutine_handle<> h);
    void readFrames();
    void finishWait(MessageFrame frame);

    Stats& m_stats;
    qm::StreamSocket m_socket;
    // Many clients wait at once: their time-outs share the one timer queue.
    qm::Deadline m_timeout;
    QString m_buffer;
    QList<MessageFrame> m_pending;
    MessageFrame m_frame;
    QElapsedTimer m_sent;
    std::coroutine_handle<> m_waiting;
    int m_replyTimeoutMs = ReplyTimeoutMs;
};

} // namespace bench
