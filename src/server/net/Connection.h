#pragma once

#include "platform/StreamSocket.h"
#include "platform/TimerQueue.h"
#include "platform/WaitList.h"
#include "server/net/FrameBuffer.h"
#include "server/net/MessageFrame.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <chrono>

// One accepted connection on either port: the socket, its receive buffer and, on the client
// port, its idle timer. It turns arrivals into frames; what the frames mean is the console's.
class Connection : public QObject {
    Q_OBJECT
public:
    enum class Port { Client, Agent };

    // A peer that never completes a frame cannot grow its buffer past this; the connection is
    // closed instead.
    static constexpr qsizetype ReceiveBufferCap = 16 * 1024 * 1024;
    // How long a closed connection may go on sending what is queued before it is cut off.
    static constexpr std::chrono::milliseconds CloseGrace{2000};
    // Replies the peer has not taken yet: past the high mark, its requests wait (and what it
    // sends stays with the system) until it has read down to the low mark.
    static constexpr qint64 OutputHighWater = 4 * 1024 * 1024;
    static constexpr qint64 OutputLowWater = 1024 * 1024;
    // What may still be sent to a peer past the high mark: pushes that other connections cause
    // and what its requests under way still answer. Past it the connection is closed, as one
    // whose replies do not move is, so no peer can grow the server without bound.
    static constexpr qint64 OutputLimit = 4 * OutputHighWater;

    // idleInterval 0 means no idle timer (agent connections).
    Connection(qint16 index, Port port, qm::StreamSocket* socket, std::chrono::milliseconds idleInterval,
               QObject* parent = nullptr);

    qint16 index() const { return m_index; }
    Port port() const { return m_port; }
    // Remote address and port joined by ":".
    QString peerText() const;
    qm::StreamSocket::State socketState() const;
    bool hadError() const { return m_hadError; }

    // Sends the bytes at once, in order after what went before; on a socket that is no longer
    // connected, or past the output limit, nothing happens.
    void send(const QByteArray& bytes);
    void restartIdleTimer();

    // What the peer sends next is left with the system while any reason holds: requests of the
    // connection wait on work of the server's, too many of its handlers are under way, or it
    // has not read its replies. Its close is still seen. While its input is held, the
    // connection is not idle; one whose replies do not move for the idle time is.
    enum class InputHold : unsigned { Requests = 1, Handlers = 2, Output = 4 };
    void holdInput(InputHold reason, bool held);

    // Past the high mark of unread replies, until the peer has read down to the low mark.
    bool outputBacklogged() const { return m_inputHolds & unsigned(InputHold::Output); }
    // co_await it: until the output is below the low mark again, or the connection goes.
    qm::WaitList::Awaiter outputRoom() { return m_outputRoom.wait(); }

    // Stops reading and the idle timer, lets the socket drain for CloseGrace at most and then
    // deletes the connection. No signal is raised any more.
    void release();

Q_SIGNALS:
    // An arrival, complete frame or not, before its frames are handed on.
    void arrived(qint16 index);
    void framesReceived(qint16 index, const QList<MessageFrame>& frames);
    // The peer closed, the idle timer ran out, the buffer overflowed or the output passed its
    // limit.
    void closed(qint16 index);

private:
    void readArrival();
    void peerClosed();
    void idleTimeout();
    void outputMoved();

    qint16 m_index;
    Port m_port;
    QPointer<qm::StreamSocket> m_socket;
    // The idle timer runs out after the interval from the last activity.
    std::chrono::milliseconds m_idleInterval{0};
    QElapsedTimer m_lastActivity;
    qm::Deadline m_idleTimer;
    qm::Deadline m_closeGrace;
    FrameBuffer m_buffer;
    unsigned m_inputHolds = 0;
    // Queued since the output went past the high mark.
    qint64 m_sentWhileBacklogged = 0;
    bool m_overLimit = false;
    qm::WaitList m_outputRoom;
    bool m_released = false;
    bool m_hadError = false;
};
