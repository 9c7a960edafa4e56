/*
 * Wraps a QTcpSocket that decodes incoming bytes into frames on readyRead, keeping a partial line
 * in m_buffer and queuing whole frames in m_frames. The next method is how frames are taken,
 * running the event loop until one is queued or the socket closes. requestsBefore, framesBefore
 * and requestsBeforeNoop build on it by draining frames up to a marker.
 */
#include "support/LoopbackClient.h"

#include "platform/AnsiText.h"

#include <QTest>

LoopbackClient::LoopbackClient(QObject* parent) : QObject(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &LoopbackClient::readFrames);
}

bool LoopbackClient::connectTo(quint16 port, int timeoutMs)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    // A refused connection ends the attempt at once: the wait is for one of the two outcomes.
    qm::test::waitFor(
        [this] {
            return m_socket.state() == QAbstractSocket::ConnectedState ||
                   m_socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    // An attempt still connecting when the wait runs out also gives false.
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void LoopbackClient::send(const QString& request, const QString& arguments, const QString& data)
{
    sendRaw(MessageFrame::encode(request, arguments, data));
}

void LoopbackClient::sendThenNoop(const QString& request, const QString& arguments, const QString& data)
{
    sendRaw(MessageFrame::encode(request, arguments, data) +
            MessageFrame::encode(QStringLiteral("NOOP"), {}, {}));
}

void LoopbackClient::sendRaw(const QByteArray& bytes)
{
    m_socket.write(bytes);
    // Pushes the bytes to the socket now, before the caller starts waiting for a reply.
    m_socket.flush();
}

void LoopbackClient::readFrames()
{
    // The server writes whole frames; they are cut here by lines alone, whatever the reads.
    MessageFrame::ReadResult result =
        MessageFrame::read(QString(), m_buffer + qm::fromAnsi(m_socket.readAll()));
    // The rest holds a frame cut off mid-line and is put in front of the next read.
    m_buffer = result.rest;
    m_frames.append(result.frames);
}

std::optional<MessageFrame> LoopbackClient::next(int timeoutMs)
{
    // A closed connection brings nothing more than what it has read.
    const auto arrived = [this] {
        // Reads here too, since bytes may be available before their readyRead has been handled
        // during the wait.
        if (m_frames.isEmpty() && m_socket.bytesAvailable() > 0)
            readFrames();
        return !m_frames.isEmpty() || m_socket.state() == QAbstractSocket::UnconnectedState;
    };
    // A closed socket with nothing queued gives nullopt at once, as does a timeout.
    if (!qm::test::waitFor(arrived, timeoutMs) || m_frames.isEmpty())
        return std::nullopt;
    return m_frames.takeFirst();
}

QString LoopbackClient::nextRequest(int timeoutMs)
{
    const std::optional<MessageFrame> frame = next(timeoutMs);
    return frame ? frame->Request : QString();
}

QStringList LoopbackClient::requestsBefore(const QString& marker)
{
    QList<MessageFrame> frames;
    const bool came = framesBefore(marker, frames);
    QStringList before;
    for (const MessageFrame& frame : std::as_const(frames))
        before.append(frame.Request);
    if (!came)
        before.append(QStringLiteral("(no %1)").arg(marker));
    return before;
}

bool LoopbackClient::framesBefore(const QString& marker, QList<MessageFrame>& frames)
{
    // Frames after the marker stay queued for later calls; on failure, frames holds all those
    // taken before the wait ended.
    for (std::optional<MessageFrame> frame = next(); frame; frame = next()) {
        if (frame->Request == marker)
            return true;
        frames.append(*frame);
    }
    return false;
}

QStringList LoopbackClient::requestsBeforeNoop()
{
    send(QStringLiteral("NOOP"));
    return requestsBefore(QStringLiteral("NOOP->OK"));
}

bool LoopbackClient::silentFor(int ms)
{
    // Frames already queued count as arrivals, so this is false at once when any are pending.
    return !qm::test::waitFor([this] { return !m_frames.isEmpty(); }, ms);
}

bool LoopbackClient::waitForClose(int timeoutMs)
{
    return qm::test::waitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; },
                             timeoutMs);
}
