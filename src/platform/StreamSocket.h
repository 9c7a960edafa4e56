#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>

namespace qm {

// A TCP connection over a non-blocking descriptor. Every stream socket of a thread is watched by
// one epoll set, which the thread's event loop sees as a single descriptor, so a pass of the
// loop costs the same whether ten or a thousand connections are open; only the sockets that are
// ready are visited. Used on the thread that made it.
class StreamSocket : public QObject {
    Q_OBJECT
public:
    enum class State { Unconnected, Connecting, Connected, Closing };

    // Unconnected, for connectToHost.
    explicit StreamSocket(QObject* parent = nullptr);
    // Takes over an accepted, connected descriptor.
    explicit StreamSocket(int descriptor, QObject* parent = nullptr);
    ~StreamSocket() override;
    StreamSocket(const StreamSocket&) = delete;
    StreamSocket& operator=(const StreamSocket&) = delete;

    // Starts connecting to an IPv4 address given as text; connected() or errorOccurred() and
    // disconnected() follow. False when the attempt cannot even start.
    bool connectToHost(const QString& ipv4Address, quint16 port);

    State state() const { return m_state; }
    // A failure other than the peer closing ended the connection.
    bool hadError() const { return m_hadError; }
    // The peer's address and port as "a.b.c.d:port".
    QString peerText() const { return m_peerText; }

    // What has arrived and not been read yet.
    QByteArray readAll();
    // While reading is off, what the peer sends stays with the system, which in time stops the
    // peer; only its close (with what it sent before) is still read.
    void setReading(bool reading);
    bool isReading() const { return m_reading; }
    // Sends at once what the system takes and keeps the rest until it can go, in order.
    void write(const QByteArray& bytes);
    qint64 bytesToWrite() const { return m_pendingBytes; }
    // How long bytes have waited to be sent without the peer taking any: neither a kept byte
    // going nor the system's own full queue going down; zero while none wait.
    std::chrono::milliseconds outputStalledFor();
    // Stops reading, lets what is still to be sent go, then closes and emits disconnected().
    void disconnectFromHost();
    // Closes at once; what was not sent is lost. Emits disconnected() when it was connected.
    void abort();

Q_SIGNALS:
    void connected();
    // Bytes kept back earlier have been sent (some or all).
    void bytesSent();
    // Data has arrived (emitted before disconnected() for data that came with the close).
    void readyRead();
    // A failure other than the peer closing; disconnected() follows.
    void errorOccurred();
    void disconnected();

private:
    friend class SocketPoller;
    void handleEvents(quint32 events);
    // peerClosing: the peer has shut its side, so its end is read as well.
    void readAvailable(bool peerClosing);
    void flushWrites();
    void keep(QByteArray bytes);
    // Sends of the kept bytes what the system takes now, freeing each block once it has gone;
    // error is set when the connection failed. Whether any byte went.
    bool sendPending(int& error);
    void dropPending();
    // The events the state calls for: reading or only the close, and writing while bytes wait.
    void watchAsNeeded();
    void watch(quint32 events);
    void closeDescriptor();
    // Bytes the system holds for the peer, sent or not, that it has not acknowledged yet.
    int systemQueued() const;
    // Closes at once and reports it: errorOccurred() when failed, then disconnected() when the
    // connection was open.
    void finish(bool failed);

    int m_fd = -1;
    quint64 m_id = 0;
    quint32 m_watched = 0;
    State m_state = State::Unconnected;
    bool m_hadError = false;
    QString m_peerText;
    bool m_reading = true;
    QByteArray m_readBuffer;
    // Bytes waiting to be sent, in order; the first may be partly sent already. Each block is
    // freed as soon as it has gone.
    std::deque<QByteArray> m_pending;
    qsizetype m_sentOfFirst = 0;
    qint64 m_pendingBytes = 0;
    // Since the peer last took bytes, while some wait.
    QElapsedTimer m_lastProgress;
    // What the system's queue held when last looked at, while bytes are kept here.
    int m_systemQueued = 0;
};

} // namespace qm
