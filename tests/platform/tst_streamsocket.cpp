#include "platform/StreamSocket.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

using namespace qm;

namespace {

// A connected pair over loopback TCP: the stream socket under test and the peer's descriptor.
struct TcpPair {
    std::unique_ptr<StreamSocket> socket;
    int peer = -1;
    ~TcpPair()
    {
        if (peer >= 0)
            ::close(peer);
    }
};

// The peer takes little at a time, so that writes wait; false when the pair does not stand.
bool connectPair(TcpPair& pair, int peerReceiveBuffer = 64 * 1024)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return false;
    pair.socket = std::make_unique<StreamSocket>();
    if (!pair.socket->connectToHost(QStringLiteral("127.0.0.1"), server.serverPort()) ||
        !qm::test::waitFor([&] { return server.hasPendingConnections(); }))
        return false;
    QTcpSocket* accepted = server.nextPendingConnection();
    pair.peer = ::dup(int(accepted->socketDescriptor()));
    delete accepted;
    ::setsockopt(pair.peer, SOL_SOCKET, SO_RCVBUF, &peerReceiveBuffer, sizeof peerReceiveBuffer);
    return qm::test::waitFor([&] { return pair.socket->state() == StreamSocket::State::Connected; });
}

QByteArray readSome(int fd, qsizetype most)
{
    QByteArray bytes(most, Qt::Uninitialized);
    const ssize_t n = ::recv(fd, bytes.data(), size_t(most), MSG_DONTWAIT);
    bytes.resize(n > 0 ? n : 0);
    return bytes;
}

} // namespace

class tst_streamsocket : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streamSocketSendsEverythingBeforeItCloses();
    void streamSocketHandsOnDataThatCameWithTheClose();
    void streamSocketReportsARefusedConnection();
    void streamSocketSendsWritesQueuedMeanwhileAfterTheEarlierOnes();
    void streamSocketTakesAResetForAClose_data();
    void streamSocketTakesAResetForAClose();
    void streamSocketLeavesInputWithTheSystemWhileNotReading();
};

// More than the system buffers take at once: the rest goes as the peer reads, in order, and a
// close asked for meanwhile waits for it.
void tst_streamsocket::streamSocketSendsEverythingBeforeItCloses()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    StreamSocket socket;
    QSignalSpy connected(&socket, &StreamSocket::connected);
    QSignalSpy disconnected(&socket, &StreamSocket::disconnected);
    QVERIFY(socket.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort()));
    QCOMPARE(socket.state(), StreamSocket::State::Connecting);
    QVERIFY(connected.isEmpty());
    QTRY_COMPARE(connected.size(), 1);
    QCOMPARE(socket.state(), StreamSocket::State::Connected);
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* peer = server.nextPendingConnection();
    QCOMPARE(socket.peerText(), QStringLiteral("127.0.0.1:") + QString::number(server.serverPort()));

    QByteArray payload(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7 % 251);
    socket.write(payload.left(1000));
    socket.write(payload.mid(1000));
    QVERIFY(socket.bytesToWrite() > 0);
    socket.disconnectFromHost();
    QCOMPARE(socket.state(), StreamSocket::State::Closing);
    QByteArray received;
    QTRY_VERIFY((received += peer->readAll(), received.size() == payload.size()));
    QVERIFY(received == payload);
    QTRY_COMPARE(disconnected.size(), 1);
    QCOMPARE(socket.state(), StreamSocket::State::Unconnected);
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!socket.hadError());
}

// Data the peer sent just before it closed is reported before the close and can still be read.
void tst_streamsocket::streamSocketHandsOnDataThatCameWithTheClose()
{
    int pair[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    StreamSocket socket(pair[0]);
    QStringList order;
    connect(&socket, &StreamSocket::readyRead, this, [&] { order << "readyRead"; });
    connect(&socket, &StreamSocket::disconnected, this, [&] { order << "disconnected"; });
    QCOMPARE(::write(pair[1], "last words", 10), 10);
    ::close(pair[1]);
    QTRY_COMPARE(order, (QStringList{"readyRead", "disconnected"}));
    QCOMPARE(socket.readAll(), QByteArray("last words"));
    QCOMPARE(socket.state(), StreamSocket::State::Unconnected);
    QVERIFY(!socket.hadError());
    // Nothing more is sent on a closed socket, and nothing is said about it.
    socket.write("late");
    socket.disconnectFromHost();
    QCOMPARE(order.size(), 2);
}

void tst_streamsocket::streamSocketReportsARefusedConnection()
{
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    StreamSocket socket;
    QSignalSpy failed(&socket, &StreamSocket::errorOccurred);
    QSignalSpy disconnected(&socket, &StreamSocket::disconnected);
    QVERIFY(socket.connectToHost(QStringLiteral("127.0.0.1"), port));
    QTRY_COMPARE(failed.size(), 1);
    QVERIFY(socket.hadError());
    QCOMPARE(socket.state(), StreamSocket::State::Unconnected);
    QCOMPARE(disconnected.size(), 0);
    QVERIFY(!socket.connectToHost(QStringLiteral("not an address"), port));
}

// Writes made while earlier bytes still wait go out after them, each whole; what has gone is
// let go of as the peer reads, not only once everything has.
void tst_streamsocket::streamSocketSendsWritesQueuedMeanwhileAfterTheEarlierOnes()
{
    TcpPair pair;
    QVERIFY(connectPair(pair));
    StreamSocket& socket = *pair.socket;
    QSignalSpy sent(&socket, &StreamSocket::bytesSent);
    // More than the system takes at once, then two more while the first still waits.
    QByteArray expected;
    for (const auto& [size, fill] :
         {std::pair{16 * 1024 * 1024, 'a'}, std::pair{1024 * 1024 + 1, 'b'}, std::pair{7, 'c'}}) {
        const QByteArray block(size, fill);
        socket.write(block);
        expected += block;
        QVERIFY(socket.bytesToWrite() > 0);
    }
    const qint64 queued = socket.bytesToWrite();
    QByteArray received;
    QTRY_VERIFY(
        (received += readSome(pair.peer, 256 * 1024), socket.bytesToWrite() < queued - 4 * 1024 * 1024));
    QVERIFY(!sent.isEmpty());
    QTRY_VERIFY((received += readSome(pair.peer, 1024 * 1024), received.size() == expected.size()));
    QVERIFY(received == expected);
    QCOMPARE(socket.bytesToWrite(), qint64(0));
    QCOMPARE(socket.outputStalledFor().count(), 0);
}

void tst_streamsocket::streamSocketTakesAResetForAClose_data()
{
    QTest::addColumn<bool>("writing");
    QTest::newRow("while idle") << false;
    QTest::newRow("while writing") << true;
}

// A peer that resets the connection has closed it; that is no failure of the socket's.
void tst_streamsocket::streamSocketTakesAResetForAClose()
{
    QFETCH(bool, writing);
    TcpPair pair;
    QVERIFY(connectPair(pair));
    QSignalSpy failed(pair.socket.get(), &StreamSocket::errorOccurred);
    QSignalSpy closed(pair.socket.get(), &StreamSocket::disconnected);
    if (writing) {
        pair.socket->write(QByteArray(8 * 1024 * 1024, 'x'));
        QVERIFY(pair.socket->bytesToWrite() > 0);
    }
    const linger reset{1, 0};
    QCOMPARE(::setsockopt(pair.peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    ::close(std::exchange(pair.peer, -1));
    QTRY_COMPARE(closed.size(), 1);
    QCOMPARE(failed.size(), 0);
    QVERIFY(!pair.socket->hadError());
    QCOMPARE(pair.socket->state(), StreamSocket::State::Unconnected);
    QCOMPARE(pair.socket->bytesToWrite(), qint64(0));
}

// While the socket does not read, what the peer sends waits with the system; its close, and
// what came before the close, are still seen. A reading socket of the same thread, sent to after
// it, shows when the socket would have been told: both are ready in the same pass of the thread's
// epoll set.
void tst_streamsocket::streamSocketLeavesInputWithTheSystemWhileNotReading()
{
    int fds[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    StreamSocket socket(fds[0]);
    QSignalSpy arrived(&socket, &StreamSocket::readyRead);
    QSignalSpy closed(&socket, &StreamSocket::disconnected);
    int probeFds[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, probeFds), 0);
    StreamSocket probe(probeFds[0]);
    QSignalSpy probed(&probe, &StreamSocket::readyRead);
    socket.setReading(false);
    QCOMPARE(::write(fds[1], "held", 4), 4);
    QCOMPARE(::write(probeFds[1], "probe", 5), 5);
    QTRY_COMPARE(probed.size(), 1);
    ::close(probeFds[1]);
    QCOMPARE(arrived.size(), 0);
    socket.setReading(true);
    QTRY_COMPARE(arrived.size(), 1);
    QCOMPARE(socket.readAll(), QByteArray("held"));

    socket.setReading(false);
    QCOMPARE(::write(fds[1], "bye", 3), 3);
    ::close(fds[1]);
    QTRY_COMPARE(closed.size(), 1);
    QCOMPARE(arrived.size(), 2);
    QCOMPARE(socket.readAll(), QByteArray("bye"));
}

QTEST_MAIN(tst_streamsocket)
#include "tst_streamsocket.moc"
