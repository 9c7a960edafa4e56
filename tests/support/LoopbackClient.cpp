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
    return qm::test::waitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; },
                             timeoutMs);
}

void LoopbackClient::send(const QString& request, const QString& arguments, const QString& data)
{
    sendRaw(MessageFrame::encode(request, arguments, data));
}

void LoopbackClient::sendRaw(const QByteArray& bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

void LoopbackClient::readFrames()
{
    // The server writes whole frames; they are cut here by lines alone, whatever the reads.
    MessageFrame::ReadResult result =
        MessageFrame::read(QString(), m_buffer + qm::fromAnsi(m_socket.readAll()));
    m_buffer = result.rest;
    m_frames.append(result.frames);
}

std::optional<MessageFrame> LoopbackClient::next(int timeoutMs)
{
    if (!qm::test::waitFor([this] { return !m_frames.isEmpty(); }, timeoutMs))
        return std::nullopt;
    return m_frames.takeFirst();
}

QString LoopbackClient::nextRequest(int timeoutMs)
{
    const std::optional<MessageFrame> frame = next(timeoutMs);
    return frame ? frame->Request : QString();
}

bool LoopbackClient::silentFor(int ms)
{
    return !qm::test::waitFor([this] { return !m_frames.isEmpty(); }, ms);
}

bool LoopbackClient::waitForClose(int timeoutMs)
{
    return qm::test::waitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; },
                             timeoutMs);
}
