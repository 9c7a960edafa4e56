#include "server/net/Connection.h"

#include "platform/AnsiText.h"

Connection::Connection(qint16 index, Port port, QTcpSocket* socket, std::chrono::milliseconds idleInterval,
                       QObject* parent)
    : QObject(parent), m_index(index), m_port(port), m_socket(socket)
{
    socket->setParent(this);
    // Queued, so that readyRead comes again while a handler of the previous arrival is still
    // inside its slot's call chain, and so that a close is seen after the data that preceded it.
    connect(socket, &QTcpSocket::readyRead, this, &Connection::readArrival, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::disconnected, this, &Connection::peerClosed, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            m_hadError = true;
    });
    if (idleInterval.count() > 0) {
        m_idleInterval = idleInterval;
        m_idleTimer.setSingleShot(true);
        connect(&m_idleTimer, &QTimer::timeout, this, &Connection::idleTimeout);
        m_lastActivity.start();
        m_idleTimer.start(m_idleInterval);
    }
}

QString Connection::peerText() const
{
    if (!m_socket)
        return {};
    QHostAddress address = m_socket->peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        address = QHostAddress(v4);
    return address.toString() + QLatin1Char(':') + QString::number(m_socket->peerPort());
}

QAbstractSocket::SocketState Connection::socketState() const
{
    return m_socket ? m_socket->state() : QAbstractSocket::UnconnectedState;
}

void Connection::send(const QByteArray& bytes)
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->write(bytes);
        // Out now rather than on a later pass of the event loop; what the socket cannot take yet
        // stays buffered and goes when it can.
        m_socket->flush();
    }
}

void Connection::restartIdleTimer()
{
    // Only the time is noted: the timer, when it runs out, waits on for what is left.
    if (m_idleInterval.count() > 0 && !m_released)
        m_lastActivity.start();
}

void Connection::idleTimeout()
{
    if (m_released)
        return;
    const std::chrono::milliseconds silent{m_lastActivity.elapsed()};
    if (silent >= m_idleInterval)
        Q_EMIT closed(m_index);
    else
        m_idleTimer.start(m_idleInterval - silent);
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
    MessageFrame::ReadResult result = MessageFrame::read(m_buffer, qm::fromAnsi(bytes));
    m_buffer = std::move(result.rest);
    const bool overflow = m_buffer.size() > ReceiveBufferCap;
    if (overflow)
        m_buffer.clear();
    if (!result.frames.isEmpty())
        Q_EMIT framesReceived(m_index, result.frames);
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
    if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState) {
        deleteLater();
        return;
    }
    m_socket->disconnect(this);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    QTimer::singleShot(CloseGrace, this, [this] {
        if (m_socket)
            m_socket->abort();
        deleteLater();
    });
    m_socket->disconnectFromHost();
}
