#include "server/net/Connection.h"

#include "platform/AnsiText.h"

Connection::Connection(qint16 index, Port port, qm::StreamSocket* socket,
                       std::chrono::milliseconds idleInterval, QObject* parent)
    : QObject(parent), m_index(index), m_port(port), m_socket(socket), m_idleTimer([this] { idleTimeout(); }),
      m_closeGrace([this] {
          if (m_socket)
              m_socket->abort();
          deleteLater();
      })
{
    socket->setParent(this);
    // Queued, so that readyRead comes again while a handler of the previous arrival is still
    // inside its slot's call chain, and so that a close is seen after the data that preceded it.
    connect(socket, &qm::StreamSocket::readyRead, this, &Connection::readArrival, Qt::QueuedConnection);
    connect(socket, &qm::StreamSocket::disconnected, this, &Connection::peerClosed, Qt::QueuedConnection);
    connect(socket, &qm::StreamSocket::errorOccurred, this, [this] { m_hadError = true; });
    connect(socket, &qm::StreamSocket::bytesSent, this, &Connection::outputMoved);
    if (idleInterval.count() > 0) {
        m_idleInterval = idleInterval;
        m_lastActivity.start();
        m_idleTimer.start(m_idleInterval);
    }
}

QString Connection::peerText() const
{
    return m_socket ? m_socket->peerText() : QString();
}

qm::StreamSocket::State Connection::socketState() const
{
    return m_socket ? m_socket->state() : qm::StreamSocket::State::Unconnected;
}

void Connection::send(const QByteArray& bytes)
{
    if (!m_socket || m_socket->state() != qm::StreamSocket::State::Connected || m_overLimit)
        return;
    if (outputBacklogged()) {
        m_sentWhileBacklogged += bytes.size();
        if (m_sentWhileBacklogged > OutputLimit) {
            m_overLimit = true;
            // Told on a later pass: the sender may be going through the connections.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_released)
                        Q_EMIT closed(m_index);
                },
                Qt::QueuedConnection);
            return;
        }
    }
    m_socket->write(bytes);
    if (m_socket && m_socket->bytesToWrite() > OutputHighWater)
        holdInput(InputHold::Output, true);
}

void Connection::outputMoved()
{
    if (outputBacklogged() && m_socket && m_socket->bytesToWrite() < OutputLowWater) {
        m_sentWhileBacklogged = 0;
        holdInput(InputHold::Output, false);
        m_outputRoom.wakeAll();
    }
}

void Connection::restartIdleTimer()
{
    // Only the time is noted: the timer, when it runs out, waits on for what is left.
    if (m_idleInterval.count() > 0 && !m_released)
        m_lastActivity.start();
}

void Connection::holdInput(InputHold reason, bool held)
{
    const unsigned before = m_inputHolds;
    m_inputHolds = held ? before | unsigned(reason) : before & ~unsigned(reason);
    if (m_socket)
        m_socket->setReading(m_inputHolds == 0);
    // The time the connection spent waiting on the server is not the peer's silence.
    if (before != 0 && m_inputHolds == 0)
        restartIdleTimer();
}

void Connection::idleTimeout()
{
    if (m_released)
        return;
    using std::chrono::milliseconds;
    // Replies that have not moved for the whole interval: the peer has stopped reading. While
    // its input is held, whether by the server's work or by replies it is still reading, what it
    // sends is not read, so its silence says nothing.
    const milliseconds stalled = m_socket ? m_socket->outputStalledFor() : milliseconds(0);
    const milliseconds silent{m_lastActivity.elapsed()};
    const bool silenceUnseen = m_inputHolds != 0;
    if (stalled >= m_idleInterval || (!silenceUnseen && silent >= m_idleInterval)) {
        Q_EMIT closed(m_index);
        return;
    }
    milliseconds next = silenceUnseen ? m_idleInterval : m_idleInterval - silent;
    if (stalled.count() > 0)
        next = std::min(next, m_idleInterval - stalled);
    m_idleTimer.start(next);
}

void Connection::readArrival()
{
    if (m_released || !m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    restartIdleTimer();
    Q_EMIT arrived(m_index);
    const QList<MessageFrame> frames = m_buffer.add(qm::fromAnsi(bytes));
    const bool overflow = m_buffer.size() > ReceiveBufferCap;
    if (overflow)
        m_buffer.clear();
    if (!frames.isEmpty())
        Q_EMIT framesReceived(m_index, frames);
    if (overflow && !m_released)
        Q_EMIT closed(m_index);
}

void Connection::peerClosed()
{
    // Frames that came just before the close are handed on first.
    readArrival();
    if (!m_released)
        Q_EMIT closed(m_index);
}

void Connection::release()
{
    if (m_released)
        return;
    m_released = true;
    m_idleTimer.stop();
    m_buffer.clear();
    m_outputRoom.wakeAll();
    if (!m_socket || m_socket->state() == qm::StreamSocket::State::Unconnected) {
        deleteLater();
        return;
    }
    m_socket->disconnect(this);
    connect(m_socket, &qm::StreamSocket::disconnected, this, &QObject::deleteLater);
    m_closeGrace.start(CloseGrace);
    m_socket->disconnectFromHost();
}
