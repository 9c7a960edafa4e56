#pragma once

#include "platform/StreamSocket.h"
#include "server/net/MessageFrame.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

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
    // connected nothing happens.
    void send(const QByteArray& bytes);
    void restartIdleTimer();

    // What the peer sends next is left with the system while any reason holds: requests of the
    // connection wait on work of the server's, or too many of its handlers are under way. Its
    // close is still seen. Such a connection is busy, never idle.
    enum class InputHold : unsigned { Requests = 1, Handlers = 2 };
    void holdInput(InputHold reason, bool held);

    // Stops reading and the idle timer, lets the socket drain for CloseGrace at most and then
    // deletes the connection. No signal is raised any more.
    void release();

Q_SIGNALS:
    // An arrival, complete frame or not, before its frames are handed on.
    void arrived(qint16 index);
    void framesReceived(qint16 index, const QList<MessageFrame>& frames);
    // The peer closed, the idle timer ran out or the buffer overflowed.
    void closed(qint16 index);

private:
    void readArrival();
    void peerClosed();
    void idleTimeout();

    qint16 m_index;
    Port m_port;
    QPointer<qm::StreamSocket> m_socket;
    // The idle timer runs out after the interval from the last activity.
    std::chrono::milliseconds m_idleInterval{0};
    QElapsedTimer m_lastActivity;
    QTimer m_idleTimer;
    QString m_buffer;
    unsigned m_inputHolds = 0;
    bool m_released = false;
    bool m_hadError = false;
};
