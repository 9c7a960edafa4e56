#pragma once

#include "server/net/MessageFrame.h"
#include "support/EventWait.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpSocket>

#include <optional>

// A test client on loopback that speaks the message frame: it sends frames (or raw bytes, for
// cut and merged input) and collects the frames the server sends back, in order.
class LoopbackClient : public QObject {
    Q_OBJECT
public:
    explicit LoopbackClient(QObject* parent = nullptr);

    // Connects to 127.0.0.1:port and waits until the connection stands or is refused.
    bool connectTo(quint16 port, int timeoutMs = qm::test::EventWaitMs);
    void send(const QString& request, const QString& arguments = {}, const QString& data = {});
    // The request and a "NOOP" in one write, so one arrival: the server serves the frames of an
    // arrival one after another, so "NOOP->OK" comes once the request's handler is through, its
    // pauses and waits included.
    void sendThenNoop(const QString& request, const QString& arguments = {}, const QString& data = {});
    void sendRaw(const QByteArray& bytes);
    void close() { m_socket.disconnectFromHost(); }

    // The next frame not yet taken; none when nothing came in time or the connection closed.
    std::optional<MessageFrame> next(int timeoutMs = qm::test::EventWaitMs);
    // The request name of the next frame, "" when nothing came in time.
    QString nextRequest(int timeoutMs = qm::test::EventWaitMs);
    // Takes the frames up to the first whose request is marker and gives the requests of those
    // that came before it, with "(no <marker>)" at the end when it did not come. A check that
    // the server sent nothing waits so for a frame the server sends after it, not for a time.
    QStringList requestsBefore(const QString& marker);
    // Takes the frames up to the first whose request is marker into frames; false when it did
    // not come.
    bool framesBefore(const QString& marker, QList<MessageFrame>& frames);
    // Sends a "NOOP" and gives the requests that came before its reply.
    QStringList requestsBeforeNoop();
    // True when no frame arrives within the time. A time, not an event: a busy machine may let
    // a frame come later than that; requestsBefore makes the check without a time.
    bool silentFor(int ms);
    // Waits until the server has closed the connection.
    bool waitForClose(int timeoutMs = qm::test::EventWaitMs);
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    int pending() const { return int(m_frames.size()); }
    QTcpSocket& socket() { return m_socket; }

private:
    void readFrames();

    QTcpSocket m_socket;
    QString m_buffer;
    QList<MessageFrame> m_frames;
};
