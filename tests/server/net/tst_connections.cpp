#include "platform/StreamSocket.h"
#include "platform/TimerQueue.h"
#include "platform/WaitList.h"
#include "server/console/ServerConsole.h"
#include "server/net/ClientState.h"
#include "storage/QlmDB.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"
#include "support/ProgramOrder.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace {

QByteArray frame(const char* request, const char* arguments = "", const char* data = "")
{
    return MessageFrame::encode(QString::fromLatin1(request), QString::fromLatin1(arguments),
                                QString::fromLatin1(data));
}

// A client on a bare descriptor that reads only when asked, so that a test can leave the server's
// replies unread; the server runs in this process, so every wait serves its event loop.
class RawClient {
public:
    explicit RawClient(quint16 port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 64 * 1024;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    void send(const QByteArray& bytes)
    {
        QCOMPARE_GE(::send(m_fd, bytes.constData(), size_t(bytes.size()), 0), 0);
    }
    // Reads until count frames have come (true), the server closes, or the time is up.
    bool readFrames(int count, int timeoutMs = qm::test::EventWaitMs)
    {
        return qm::test::waitFor(
                   [&] {
                       readAvailable();
                       return frames.size() >= count || closedByPeer;
                   },
                   timeoutMs) &&
               frames.size() >= count;
    }
    // Takes what has come, without waiting; true once count frames are there.
    bool readNow(int count)
    {
        readAvailable();
        return frames.size() >= count;
    }
    // Takes at most maxBytes of what has come, as a slow reader does.
    void readSome(qsizetype maxBytes) { readAvailable(maxBytes); }
    // Takes what has come and throws it away, counting the bytes in discarded.
    void discardAvailable() { readAvailable(std::numeric_limits<qsizetype>::max(), false); }
    QList<MessageFrame> frames;
    qint64 discarded = 0;
    bool closedByPeer = false;

private:
    // Large replies come in many pieces: the bytes are parsed only once a frame may have ended.
    void readAvailable(qsizetype maxBytes = std::numeric_limits<qsizetype>::max(), bool keep = true)
    {
        char chunk[64 * 1024];
        qsizetype searchFrom = std::max<qsizetype>(0, m_buffer.size() - EndMarker.size());
        for (qsizetype left = maxBytes; left > 0; left -= sizeof chunk) {
            const ssize_t n =
                ::recv(m_fd, chunk, size_t(std::min<qsizetype>(left, sizeof chunk)), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                closedByPeer = true;
            if (n <= 0)
                break;
            if (keep)
                m_buffer.append(chunk, n);
            else
                discarded += n;
        }
        if (!keep || m_buffer.indexOf(EndMarker, searchFrom) < 0)
            return;
        MessageFrame::ReadResult read = MessageFrame::read(QString(), QString::fromLatin1(m_buffer));
        m_buffer = read.rest.toLatin1();
        frames += read.frames;
    }

    static constexpr QByteArrayView EndMarker = "<END DATA>";
    int m_fd = -1;
    QByteArray m_buffer;
};

// The server's descriptor for the client's connection: both ends are in this process, the
// server's the one whose own and peer ports are the client's the other way round; -1 if none is.
int serverEndOf(const QAbstractSocket& client)
{
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(fds)) {
        bool number = false;
        const int fd = QByteArray(entry->d_name).toInt(&number);
        sockaddr_in own{};
        sockaddr_in peer{};
        socklen_t ownSize = sizeof own;
        socklen_t peerSize = sizeof peer;
        if (number && ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownSize) == 0 &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 &&
            own.sin_family == AF_INET && ntohs(own.sin_port) == client.peerPort() &&
            ntohs(peer.sin_port) == client.localPort()) {
            found = fd;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// Whether the server has read all that the client wrote: none of it waits in the client's
// socket, in the system's queue for sending, or in the server's system queue for reading. The
// server reads what arrives and hands it on in one pass, so by then it has handled all of it.
bool allReadByServer(QAbstractSocket& client, int serverEnd)
{
    int unsent = 0;
    int unread = 0;
    return client.bytesToWrite() == 0 && ::ioctl(int(client.socketDescriptor()), SIOCOUTQ, &unsent) == 0 &&
           unsent == 0 && ::ioctl(serverEnd, FIONREAD, &unread) == 0 && unread == 0;
}

// A test file of about a megabyte for the test with the ID given.
void writeLargeTest(ConsoleFixture& f, const QString& testId)
{
    QFile file(f.root().filePath(QStringLiteral("Tests/") + testId + QStringLiteral(".txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray line = "Q#1|" + QByteArray(1000, 'q') + "|1|1|1||Yes|No||||0|0|0\r\n";
    for (int i = 0; i < 1000; ++i)
        file.write(line);
    f.addTest(testId, QStringLiteral("Large"));
}

// Silent connections closed after a second, and "Root" of "Admins" free to take the test "BIG"
// of about a megabyte.
void quickIdleWithLargeTest(ConsoleFixture& f)
{
    f.console().SetIdleInterval(std::chrono::milliseconds(1000));
    f.console().AllowAnyUser = true;
    f.addUser(QStringLiteral("Root"), QStringLiteral("*"), QStringLiteral("Admins"));
    writeLargeTest(f, QStringLiteral("BIG"));
}

} // namespace

class tst_connections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { QUILL_VERIFY_BOXES(m_boxes); }
    void phraseUsername_data();
    void phraseUsername();
    void socketStateText();
    void indexesCountFromOneAcrossBothPorts();
    void arrivals_data();
    void arrivals();
    void unknownAndLowerCaseNamesAreIgnored();
    void dataTravelsWithBr();
    void sendDataToIndexZeroSendsNothing();
    void idleConnectionIsClosed();
    void framesBeforePeerCloseAreHandled();
    void closeDuringPause();
    void arrivalDuringPauseIsServed();
    void receiveBufferCap();
    void indexRangeEnds();
    void socketStatePanel();
    void listenerPortTaken();
    void roomConnectingAtOnceIsHeldForTheLoop();
    void unreadRepliesHoldTheRequests();
    void repliesThatDoNotMoveCloseTheConnection();
    void handlersPerConnectionAreBounded();
    void connectionsStopShortOfTheDescriptorLimit();
    void deadlinesFireWhileABoxIsUp();
    void burstOfWorkLetsARequestIn_data();
    void burstOfWorkLetsARequestIn();
    void closeWaitEndsAheadOfABurstOfWork_data();
    void closeWaitEndsAheadOfABurstOfWork();
    void steadyReaderOfALargeBacklogStaysConnected();
    void pushesPastTheOutputLimitCloseTheConnection_data();
    void pushesPastTheOutputLimitCloseTheConnection();
    void peerThatDrainsEachTimeOutlastsTheOutputLimit();

private:
    MsgBoxScript m_boxes;
};

void tst_connections::phraseUsername_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("computer");
    QTest::addColumn<QString>("user");
    QTest::newRow("both") << "PC1/ann"
                          << "PC1"
                          << "ann";
    QTest::newRow("further slashes stay") << "PC1/ann/x"
                                          << "PC1"
                                          << "ann/x";
    QTest::newRow("no slash") << "ann"
                              << "Unknown"
                              << "";
    QTest::newRow("nothing after") << "PC1/"
                                   << "PC1"
                                   << "";
}

void tst_connections::phraseUsername()
{
    QFETCH(QString, text);
    QFETCH(QString, computer);
    QFETCH(QString, user);
    QString c;
    QString u;
    ServerConsole::PhraseUsername(text, c, u);
    QCOMPARE(c, computer);
    QCOMPARE(u, user);
}

void tst_connections::socketStateText()
{
    const QStringList expected = {"Socket Closed!",       "Socket Open!",      "Listening for connection...",
                                  "Unknown State",        "Unknown State",     "Unknown State",
                                  "Socket Connecting...", "Socket Connected!", "Socket Closing...",
                                  "Socket Error!"};
    for (int state = 0; state < expected.size(); ++state)
        QCOMPARE(ServerConsole::SocketStateText(state), expected[state]);
}

// The first connection of a run has index 1, client and agent connections share the counter,
// and a closed index is never given out again.
void tst_connections::indexesCountFromOneAcrossBothPorts()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    auto first = f.guest();
    QVERIFY(first);
    QVERIFY(f.console().Users->hasRow("Guest1"));
    auto agent = f.connectAgent();
    QVERIFY(agent);
    first->close();
    QTRY_VERIFY(!f.console().Users->hasRow("Guest1"));
    auto third = f.guest();
    QVERIFY(third);
    QVERIFY(f.console().Users->hasRow("Guest3"));
    QCOMPARE(f.console().Sockets().connectionCounter(), 3);
}

void tst_connections::arrivals_data()
{
    QTest::addColumn<QList<QByteArray>>("arrivals");
    QTest::addColumn<QStringList>("replies");
    const QByteArray noop = frame("NOOP");
    const QByteArray ok = frame("Message->OK");
    QTest::newRow("two merged") << QList<QByteArray>{noop + ok} << QStringList{"NOOP->OK", "Status->OK"};
    const qsizetype afterArgs = noop.indexOf("\r\n", noop.indexOf("NOOP")) + 4;
    QTest::newRow("cut after arguments")
        << QList<QByteArray>{noop.left(afterArgs), noop.mid(afterArgs)} << QStringList{"NOOP->OK"};
    QTest::newRow("cut inside end marker")
        << QList<QByteArray>{noop.left(noop.size() - 1), noop.right(1)} << QStringList{"NOOP->OK"};
    QTest::newRow("frame and start of next")
        << QList<QByteArray>{noop + ok.left(20), ok.mid(20)} << QStringList{"NOOP->OK", "Status->OK"};
    QTest::newRow("start marker discards unfinished frame")
        << QList<QByteArray>{ok.left(30), noop} << QStringList{"NOOP->OK"};
    QTest::newRow("raw crlf in data shifts the rest")
        << QList<QByteArray>{"<START DATA>\r\nNOOP\r\n\r\na\r\nb\r\n<END DATA>\r\n" + ok}
        << QStringList{"NOOP->OK"};
}

void tst_connections::arrivals()
{
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(QStringList, replies);
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    auto client = f.connectClient();
    QVERIFY(client);
    // Each write is read as an arrival of its own before the next is sent.
    QSignalSpy read(&f.console().Sockets(), &ServerSockets::clientArrival);
    for (qsizetype sent = 0; sent < arrivals.size(); ++sent) {
        client->sendRaw(arrivals[sent]);
        QTRY_COMPARE(read.size(), sent + 1);
    }
    for (const QString& reply : replies)
        QCOMPARE(client->nextRequest(), reply);
    QCOMPARE(client->requestsBeforeNoop(), QStringList());
}

void tst_connections::unknownAndLowerCaseNamesAreIgnored()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    auto client = f.connectClient();
    QVERIFY(client);
    client->sendRaw(frame("noop") + frame("init") + frame("Shutdown") + frame("") + frame("NOOP"));
    QCOMPARE(client->requestsBefore("NOOP->OK"), QStringList());
    // Nor after it, had the first "NOOP->OK" been the answer to "noop".
    QCOMPARE(f.requestsBeforeMarker(*client), QStringList());
    QCOMPARE(f.console().Users->rowCount(), 2);
}

// Line breaks in the data travel as "<BR>": the writer makes them, the client port hands them
// on unchanged and the agent port turns them back.
void tst_connections::dataTravelsWithBr()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    auto client = f.guest();
    QVERIFY(client);
    f.console().SendData(1, "Push", "args", "one\r\ntwo\rthree");
    const auto pushed = client->next();
    QVERIFY(pushed);
    QCOMPARE(pushed->Data, QString("one<BR>two\rthree"));

    QSignalSpy clientFrames(&f.console().Sockets(), &ServerSockets::clientFrames);
    client->sendRaw(frame("Whatever", "", "a<BR>b"));
    QTRY_COMPARE(clientFrames.size(), 1);
    QCOMPARE(clientFrames[0][1].value<QList<MessageFrame>>().first().Data, QString("a<BR>b"));

    QSignalSpy agentFrames(&f.console().Sockets(), &ServerSockets::agentFrames);
    auto agent = f.connectAgent();
    QVERIFY(agent);
    agent->sendRaw(frame("Agent->Unknown", "", "a<BR>b"));
    QTRY_COMPARE(agentFrames.size(), 1);
    QCOMPARE(agentFrames[0][1].value<QList<MessageFrame>>().first().Data, QString("a\r\nb"));
    f.console().SendData2(2, "Agent->Launch", "", "x\r\ny");
    const auto toAgent = agent->next();
    QVERIFY(toAgent);
    QCOMPARE(toAgent->Data, QString("x<BR>y"));
}

void tst_connections::sendDataToIndexZeroSendsNothing()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    auto client = f.guest();
    QVERIFY(client);
    f.console().SendData(0, "Push", "", "");
    QCOMPARE(client->requestsBeforeNoop(), QStringList());
    QCOMPARE(f.console().Sockets().clientStateCode(0), 2);
    QVERIFY(f.connectClient());
}

// A silent connection is closed after the idle time: a guest leaves nothing behind, a logged-on
// user is logged off and may log on again. Traffic restarts the time: a guest that keeps saying
// "NOOP" outlasts a silent connection made after it, whose idle time would end after the guest's.
void tst_connections::idleConnectionIsClosed()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    f.console().SetIdleInterval(std::chrono::milliseconds(1000));
    f.console().AllowAnyUser = true;
    auto guest = f.guest();
    QVERIFY(guest);
    auto silent = f.connectClient();
    QVERIFY(silent);
    QTRY_COMPARE(f.console().Sockets().connectionCounter(), 2);
    auto user = f.guest();
    QVERIFY(user);
    user->send("Login", "PC/ann");
    QCOMPARE(user->nextRequest(), QString("Status->LoginSuccess"));
    bool silentClosed = false;
    bool guestOpenThen = false;
    connect(&f.console().Sockets(), &ServerSockets::clientClosed, this, [&](qint16 index) {
        if (index != 2)
            return;
        silentClosed = true;
        guestOpenThen = f.console().Sockets().client(1) != nullptr;
    });
    while (!silentClosed) {
        guest->send("NOOP");
        QCOMPARE(guest->nextRequest(), QString("NOOP->OK"));
    }
    QVERIFY2(guestOpenThen, "the guest was closed before the silent connection made after it");
    QVERIFY(silent->waitForClose());
    QVERIFY(user->waitForClose());
    QVERIFY(guest->waitForClose());
    // Any-user logons keep the name as typed.
    QTRY_VERIFY(!f.console().UserData().Item("ann")->IsConnected());
    QCOMPARE(f.console().UserData().Item("ann")->NetID, qint16(0));
    QCOMPARE(f.row("ann").mid(2), QStringList({"No", "", "", ""}));
    QTRY_VERIFY(!f.console().UserData().Item("Guest1"));
    QVERIFY(!f.console().Users->hasRow("Guest1"));
    QVERIFY(!f.console().Users->hasRow("Guest3"));
    QCOMPARE(f.logRows(),
             QStringList({"ann|Logon/Logoff|User has logged on.", "ann|Logon/Logoff|User has logged off."}));
    auto again = f.guest();
    QVERIFY(again);
    again->send("Login", "PC/ann");
    QCOMPARE(again->nextRequest(), QString("Status->LoginSuccess"));
}

// A client that logs on and closes at once is still logged on first, then off.
void tst_connections::framesBeforePeerCloseAreHandled()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    f.console().AllowAnyUser = true;
    // Known already: a user made on the fly is bound only once its row is on the disk, and a
    // logon whose connection has gone by then is not made.
    f.addUser("bob", "*", "Students");
    auto client = f.connectClient();
    QVERIFY(client);
    client->sendRaw(frame("Init") + frame("Login", "PC/bob") + frame("TestState", "Busy"));
    client->socket().flush();
    client->socket().abort();
    QTRY_COMPARE(f.logRows().size(), 2);
    const auto bob = f.console().UserData().Item("bob");
    QVERIFY(bob);
    QVERIFY(!bob->IsConnected());
    QCOMPARE(bob->NetID, qint16(0));
    QTRY_VERIFY(!f.console().UserData().Item("Guest1"));
}

// The peer goes while "LogOut" waits in its pause: the close runs inside it and nothing breaks.
void tst_connections::closeDuringPause()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    f.console().AllowAnyUser = true;
    auto client = f.guest();
    QVERIFY(client);
    client->send("Login", "PC/cid");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    client->send("LogOut", "PC/cid");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    client->socket().abort();
    // The close finishes once the "LogOut" has come out of its pause.
    QTRY_VERIFY(!f.console().Sockets().client(1) && !f.console().IsClosing(1));
    QVERIFY(!f.console().UserData().Item("Guest1"));
    const auto cid = f.console().UserData().Item("cid");
    QVERIFY(!cid->IsConnected());
    QTRY_COMPARE(f.console().PanelText(2), QString("0 Active Users"));
}

// Data that arrives while a handler of the same connection is paused is read and served
// within that pause. The "NOOP" is sent as soon as the "LogOut" has been handed over; should a
// busy machine let the pause end before the "NOOP" is read, the client logs on and tries again.
void tst_connections::arrivalDuringPauseIsServed()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    f.console().AllowAnyUser = true;
    auto client = f.guest();
    QVERIFY(client);
    bool duringThePause = false;
    bool servedInIt = false;
    connect(&f.console().Sockets(), &ServerSockets::clientFrames, this,
            [&](qint16 index, const QList<MessageFrame>& frames) {
                if (frames.constFirst().Request == QStringLiteral("LogOut")) {
                    client->send("NOOP");
                } else if (frames.constFirst().Request == QStringLiteral("NOOP")) {
                    // The console has served the arrival by now, unless it holds it.
                    const ClientState* state = f.console().ClientStateOf(index);
                    duringThePause = state && state->LoggingOut;
                    servedInIt = f.console().Frames().framesInFlight(index) == 1;
                }
            });
    for (const QDeadlineTimer giveUp(qm::test::EventWaitMs); !duringThePause;) {
        QVERIFY2(!giveUp.hasExpired(), "no \"NOOP\" was read during the pause of a \"LogOut\"");
        client->send("Login", "PC/dee");
        QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
        client->send("LogOut", "PC/dee");
        QCOMPARE(client->nextRequest(), QString("Status->OK"));
        QCOMPARE(client->nextRequest(), QString("NOOP->OK"));
        QTRY_VERIFY(f.console().ClientStateOf(1) && !f.console().ClientStateOf(1)->LoggingOut);
    }
    QVERIFY(servedInIt);
}

void tst_connections::receiveBufferCap()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    auto client = f.guest();
    QVERIFY(client);
    const QByteArray chunk(1024 * 1024, 'x');
    const int serverEnd = serverEndOf(client->socket());
    QVERIFY(serverEnd >= 0);
    for (qsizetype sent = 0; sent < Connection::ReceiveBufferCap; sent += chunk.size())
        client->sendRaw(chunk);
    // A buffer right at the cap stays, and the next start marker empties it. The "NOOP" goes
    // once the server has read all the rest, so that no read takes the two together.
    QVERIFY(qm::test::waitFor([&] { return allReadByServer(client->socket(), serverEnd); }));
    QVERIFY(client->isConnected());
    client->send("NOOP");
    QCOMPARE(client->nextRequest(), QString("NOOP->OK"));
    for (qsizetype sent = 0; sent < Connection::ReceiveBufferCap; sent += chunk.size())
        client->sendRaw(chunk);
    client->sendRaw("y");
    QVERIFY(client->waitForClose());
    QTRY_VERIFY(!f.console().UserData().Item("Guest1"));
}

void tst_connections::indexRangeEnds()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    f.console().Sockets().setConnectionCounter(ServerSockets::MaxIndex - 1);
    auto last = f.guest();
    QVERIFY(last);
    QVERIFY(f.console().Users->hasRow("Guest32767"));
    auto refused = f.connectClient();
    QVERIFY(refused);
    QVERIFY(refused->waitForClose());
    QCOMPARE(f.console().Sockets().connectionCounter(), int(ServerSockets::MaxIndex));
    last->send("NOOP");
    QCOMPARE(last->nextRequest(), QString("NOOP->OK"));
}

void tst_connections::socketStatePanel()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    auto client = f.guest();
    QVERIFY(client);
    QTRY_COMPARE(f.console().PanelText(1), QString("Socket Connected!"));
    client->close();
    QTRY_COMPARE(f.console().PanelText(1), QString("Listening for connection..."));
}

void tst_connections::listenerPortTaken()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole second;
    m_boxes.expect("Unable to open port: Address already in use");
    QVERIFY(!second.InitSockets(f.console().Sockets().clientPort(), 0));
}

// A room connects while the program is busy elsewhere: the system completes every handshake and
// holds it until the event loop takes the connections, instead of dropping those beyond a short
// queue to wait for a retransmission.
void tst_connections::roomConnectingAtOnceIsHeldForTheLoop()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    // The system caps every listening queue; a machine set lower than the room is tested at its cap.
    QFile cap(QStringLiteral("/proc/sys/net/core/somaxconn"));
    const int Room = std::min(300, cap.open(QIODevice::ReadOnly) ? cap.readAll().trimmed().toInt() : 300);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(f.console().Sockets().clientPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<pollfd> room;
    for (int i = 0; i < Room; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        room.push_back({fd, POLLOUT, 0});
        const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        QVERIFY(rc == 0 || errno == EINPROGRESS);
    }
    // The event loop does not run meanwhile: whatever connects, the system does alone.
    const QDeadlineTimer giveUp(qm::test::EventWaitMs);
    int connected = 0;
    for (pollfd& client : room) {
        if (::poll(&client, 1, int(giveUp.remainingTime())) == 1 && !(client.revents & (POLLERR | POLLHUP)))
            ++connected;
    }
    QCOMPARE(connected, Room);
    QTRY_COMPARE(f.console().Sockets().connectionCounter(), Room);
    for (const pollfd& client : room)
        ::close(client.fd);
}

// A client that asks for a large test many times and reads nothing: once its unread replies pass
// the mark, its further requests wait until it reads, and the others are served meanwhile. When
// it reads, every reply comes, whole and in order.
void tst_connections::unreadRepliesHoldTheRequests()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    f.console().AllowAnyUser = true;
    f.addUser(QStringLiteral("Root"), QStringLiteral("*"), QStringLiteral("Admins"));
    writeLargeTest(f, QStringLiteral("BIG"));
    constexpr int Requests = 24;
    RawClient reader(f.console().Sockets().clientPort());
    QVERIFY(reader.isOpen());
    reader.send(frame("Init") + frame("Login", "PC/root") + frame("GetTest", "BIG").repeated(Requests));
    const auto started = [&f] { return f.logRows().filter(QStringLiteral("|Test Start|")).size(); };
    const auto backlogged = [&f] {
        const Connection* connection = f.console().Sockets().client(1);
        return connection && connection->outputBacklogged();
    };
    QTRY_VERIFY(backlogged());
    // The request whose reply passed the mark still finishes after its pause; the next one
    // waits for the reader, so the count stands still from then on.
    QVERIFY(qm::test::deadlinePassed(std::chrono::milliseconds(ProtocolHost::ProtocolPause)));
    const int servedWhileUnread = int(started());
    QVERIFY2(servedWhileUnread < 12, qPrintable(QString::number(servedWhileUnread)));

    auto other = f.guest();
    QVERIFY(other);
    other->send("NOOP");
    QCOMPARE(other->nextRequest(), QString("NOOP->OK"));
    QVERIFY(backlogged());
    QCOMPARE(started(), servedWhileUnread);

    // Some 24 MiB of replies.
    QVERIFY(reader.readFrames(2 + Requests));
    const QString test = reader.frames[2].Data;
    QVERIFY(test.size() > 1000000);
    for (int i = 2; i < reader.frames.size(); ++i) {
        QCOMPARE(reader.frames[i].Request, QString("TestData"));
        QVERIFY(reader.frames[i].Data == test);
    }
    QTRY_COMPARE(started(), Requests);
}

// The server keeps sending to a client that has stopped reading: once its replies have not moved
// for the idle time it is closed, while a client that reads the same messages stays.
void tst_connections::repliesThatDoNotMoveCloseTheConnection()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    quickIdleWithLargeTest(f);
    RawClient stuck(f.console().Sockets().clientPort());
    QVERIFY(stuck.isOpen());
    stuck.send(frame("Init") + frame("Login", "PC/root") + frame("GetTest", "BIG").repeated(10));
    auto reading = f.guest();
    QVERIFY(reading);
    QTRY_COMPARE(f.console().Sockets().clientIndexes().size(), 2);
    const QList<qint16> indexes = f.console().Sockets().clientIndexes();
    QTimer pushes;
    connect(&pushes, &QTimer::timeout, this, [&] {
        for (const qint16 index : indexes)
            f.console().SendData(index, QStringLiteral("SysMessage"), QString(),
                                 QStringLiteral("Still there?"));
    });
    pushes.start(100);
    // Closed by the server, which the client, reading nothing, is not asked to notice.
    QTRY_VERIFY(!f.console().Sockets().client(indexes.constFirst()));
    // The reading client's idle checks of two idle times more have run by then.
    QVERIFY(qm::test::deadlinePassed(std::chrono::milliseconds(2000)));
    QVERIFY(reading->isConnected());
    QTRY_VERIFY(reading->pending() > 10);
    QVERIFY(f.console().Sockets().client(indexes.constLast()));
}

// A client that sends request after request, each its own arrival, while the earlier ones pause:
// only a few are under way at once; the rest wait with the system, and every one is answered,
// in order. Timers are left out of the event loop while the requests go, so that no pause ends
// meanwhile, however slow the machine.
void tst_connections::handlersPerConnectionAreBounded()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    f.console().AllowAnyUser = true;
    auto client = f.guest();
    QVERIFY(client);
    client->send("Login", "PC/eve");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    const qint16 index = f.console().Sockets().clientIndexes().constFirst();
    const FrameScheduler& frames = f.console().Frames();
    const qm::StreamSocket* socket = f.console().Sockets().client(index)->findChild<qm::StreamSocket*>();
    QVERIFY(socket);
    QSignalSpy read(&f.console().Sockets(), &ServerSockets::clientArrival);
    constexpr int Requests = 100;
    int most = 0;
    const QDeadlineTimer giveUp(qm::test::EventWaitMs);
    for (int i = 0; i < Requests; ++i) {
        const qsizetype readBefore = read.size();
        client->send("Session->VariableChange", QStringLiteral("v%1").arg(i), QString::number(i));
        // The server reads each request as an arrival of its own, until it stops reading. The
        // pauses do not end meanwhile, so each request read is one more handler under way.
        while (read.size() == readBefore && socket->isReading()) {
            QVERIFY2(!giveUp.hasExpired(), qPrintable(QStringLiteral("request %1 was not read").arg(i)));
            QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers);
        }
        most = std::max(most, frames.framesInFlight(index));
    }
    QCOMPARE(most, FrameScheduler::MaxHandlersPerConnection);
    for (int i = 0; i < Requests; ++i) {
        QCOMPARE(client->nextRequest(), QString("Status->OK"));
        most = std::max(most, frames.framesInFlight(index));
    }
    QCOMPARE(most, FrameScheduler::MaxHandlersPerConnection);
    const auto eve = f.console().UserData().Item(QStringLiteral("eve"));
    QCOMPARE(eve->QuizDat->VariableValue(QStringLiteral("v%1").arg(Requests - 1)),
             QString::number(Requests - 1));
}

// Near the limit of open files the server turns connections away, closing them at once, instead
// of running out of descriptors for its own files and threads; once connections go, new ones
// are taken again.
void tst_connections::connectionsStopShortOfTheDescriptorLimit()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &before), 0);
    // Descriptors are handed out lowest first.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    // Room for a few connections, each taking a descriptor here for the client and one for the
    // server, before the server's reserve.
    constexpr int Room = 10;
    rlimit lowered = before;
    lowered.rlim_cur = rlim_t(lowestFree + Room + Listener::ReservedDescriptors);
    QVERIFY(lowered.rlim_cur <= before.rlim_cur);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const int refusedBefore = Listener::refusedCount();

    constexpr int Clients = 3 * Room;
    std::vector<std::unique_ptr<RawClient>> clients;
    int answered = 0;
    int turnedAway = 0;
    for (int i = 0; i < Clients; ++i) {
        clients.push_back(std::make_unique<RawClient>(f.console().Sockets().clientPort()));
        RawClient& client = *clients.back();
        QVERIFY(client.isOpen());
        client.send(frame("NOOP"));
        client.readFrames(1);
        QVERIFY(!client.frames.isEmpty() || client.closedByPeer);
        answered += int(client.frames.size());
        turnedAway += client.closedByPeer;
    }
    QVERIFY2(answered >= 2 && turnedAway >= Room,
             qPrintable(QStringLiteral("%1 %2").arg(answered).arg(turnedAway)));
    QCOMPARE(answered + turnedAway, Clients);
    QCOMPARE(Listener::refusedCount() - refusedBefore, turnedAway);
    QCOMPARE(int(f.console().Sockets().clientIndexes().size()), answered);

    clients.clear();
    QTRY_VERIFY(f.console().Sockets().clientIndexes().isEmpty());
    RawClient again(f.console().Sockets().clientPort());
    again.send(frame("NOOP"));
    QVERIFY(again.readFrames(1));
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &before), 0);
}

// A message box opened as a pause resumes leaves the other deadlines running while it is up:
// another connection's request after its pause is still answered, and a silent connection is
// still closed at its idle time.
void tst_connections::deadlinesFireWhileABoxIsUp()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    f.console().SetIdleInterval(std::chrono::milliseconds(1000));
    f.console().AllowAnyUser = true;
    auto ann = f.guest();
    auto bob = f.guest();
    QVERIFY(ann && bob);
    ann->send("Login", "PC/ann");
    QCOMPARE(ann->nextRequest(), QString("Status->LoginSuccess"));
    bob->send("Login", "PC/bob");
    QCOMPARE(bob->nextRequest(), QString("Status->LoginSuccess"));
    auto silent = f.connectClient();
    QVERIFY(silent);
    // The request after the pause asks whether the test is permitted, of a table that is gone,
    // and its box opens from the deadline that ended the pause.
    QlmDB::ExecuteSQL(QStringLiteral("ALTER TABLE TestPermissions RENAME TO TestPermissionsAway"));
    QStringList whileShown;
    m_boxes.expect(
        QStringLiteral("DB Query Error! no such table: TestPermissions Unable to execute statement"),
        qm::MsgResult::Ok, [&] {
            // Bob's first reply is read here or before the box; on a busy machine his requests
            // may even come in while the box is up.
            QString reply = bob->nextRequest();
            if (reply == QStringLiteral("Status->OK"))
                reply = bob->nextRequest();
            whileShown << reply;
            whileShown << (silent->waitForClose() ? "silent closed" : "silent open");
        });
    ann->sendRaw(frame("Session->VariableChange", "V", "1") + frame("GetTest", "T1"));
    QCOMPARE(ann->nextRequest(), QString("Status->OK"));
    // Bob's pause ends just after Ann's, so it is due while the box is up.
    bob->sendRaw(frame("Session->VariableChange", "V", "1") + frame("NOOP"));
    QTRY_COMPARE(m_boxes.shown().size(), 1);
    QCOMPARE(whileShown, QStringList({"NOOP->OK", "silent closed"}));
}

namespace {

// One piece of a burst: a few microseconds of work.
void workAMoment(int& done)
{
    ++done;
    QElapsedTimer busy;
    busy.start();
    while (busy.nsecsElapsed() < 5000) {
    }
}

qm::Task<void> workAfterWake(qm::WaitList& list, int& done)
{
    qm::WaitList::Awaiter woken = list.wait();
    co_await woken;
    workAMoment(done);
}

} // namespace

void tst_connections::burstOfWorkLetsARequestIn_data()
{
    QTest::addColumn<bool>("waiters");
    QTest::newRow("deadlines due together") << false;
    // As when every handler that a closing connection held waiting is let go.
    QTest::newRow("waiters woken together") << true;
}

// Work that falls due together takes turns with the sockets: a request that comes while
// thousands of pieces run is answered before the last of them has run.
void tst_connections::burstOfWorkLetsARequestIn()
{
    QFETCH(bool, waiters);
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    RawClient client(f.console().Sockets().clientPort());
    QVERIFY(client.isOpen());
    client.send(frame("NOOP"));
    QVERIFY(client.readFrames(1));
    constexpr int Pieces = 20000;
    int done = 0;
    qm::WaitList list;
    for (int i = 0; i < Pieces; ++i) {
        if (waiters)
            qm::spawn(workAfterWake(list, done));
        else
            qm::TimerQueue::instance().add(std::chrono::milliseconds(0), [&done] { workAMoment(done); });
    }
    list.wakeAll();
    client.send(frame("NOOP"));
    int doneWhenAnswered = -1;
    QVERIFY(qm::test::waitFor([&] {
        if (!client.readNow(2))
            return false;
        doneWhenAnswered = done;
        return true;
    }));
    QTRY_COMPARE(done, Pieces);
    QVERIFY2(doneWhenAnswered < Pieces, qPrintable(QString::number(doneWhenAnswered)));
}

void tst_connections::closeWaitEndsAheadOfABurstOfWork_data()
{
    QTest::addColumn<bool>("timesOut");
    QTest::newRow("close finished") << false;
    QTest::newRow("wait over") << true;
}

// A "Login" waiting for the close of its user's connection hears that the close has finished,
// or that its wait is over, before the work deferred earlier has run: that may be seconds of
// what the closing connections still had queued.
void tst_connections::closeWaitEndsAheadOfABurstOfWork()
{
    QFETCH(bool, timesOut);
    constexpr int Pieces = 20000;
    auto state = std::make_unique<ClientState>();
    int done = 0;
    int doneWhenWaitEnded = -1;
    const auto queueBurst = [&done] {
        for (int i = 0; i < Pieces; ++i)
            qm::TimerQueue::instance().add(std::chrono::milliseconds(0), [&done] { workAMoment(done); });
    };
    if (timesOut)
        queueBurst();
    qm::spawn([](ClientState& closing, bool timeout, const int& work, int& seen) -> qm::Task<void> {
        qm::WaitList::Awaiter closed =
            closing.Closed.wait(std::chrono::milliseconds(timeout ? 0 : qm::test::EventWaitMs));
        co_await closed;
        seen = work;
    }(*state, timesOut, done, doneWhenWaitEnded));
    if (!timesOut) {
        queueBurst();
        state.reset();
    }
    QTRY_COMPARE(done, Pieces);
    QVERIFY2(doneWhenWaitEnded >= 0 && doneWhenWaitEnded < Pieces,
             qPrintable(QString::number(doneWhenWaitEnded)));
}

// A client that reads a large backlog slowly but steadily, saying "NOOP" now and then, is kept
// past the idle time while its requests wait for it to read; then every reply comes. (Its
// "NOOP"s, later arrivals, come in during the pauses after the tests.)
void tst_connections::steadyReaderOfALargeBacklogStaysConnected()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    quickIdleWithLargeTest(f);
    RawClient reader(f.console().Sockets().clientPort());
    QVERIFY(reader.isOpen());
    // More than the system's buffers and the high mark hold together.
    constexpr int Tests = 12;
    reader.send(frame("Init") + frame("Login", "PC/root") + frame("GetTest", "BIG").repeated(Tests));
    // Three idle times of the program's own clock: every idle check due meanwhile runs. The
    // reader takes a slice every tenth of a second and says "NOOP" every fourth.
    const auto over = std::make_shared<bool>(false);
    qm::TimerQueue::instance().add(std::chrono::milliseconds(3000), [over] { *over = true; });
    int noops = 0;
    for (int slice = 1; !*over; ++slice) {
        QVERIFY(qm::test::deadlinePassed(std::chrono::milliseconds(100)));
        reader.readSome(48 * 1024);
        QVERIFY2(!reader.closedByPeer, qPrintable(QStringLiteral("closed at slice %1").arg(slice)));
        if (slice % 4 == 0) {
            reader.send(frame("NOOP"));
            ++noops;
        }
    }
    QCOMPARE(f.console().Sockets().clientIndexes().size(), 1);
    QVERIFY(reader.readFrames(2 + Tests + noops));
    QStringList requests;
    for (const MessageFrame& received : std::as_const(reader.frames))
        requests << received.Request;
    QCOMPARE(requests.mid(0, 2), QStringList({"Init->Echo", "Status->LoginSuccess"}));
    QCOMPARE(requests.count("TestData"), Tests);
    QCOMPARE(requests.count("NOOP->OK"), noops);
    QCOMPARE(requests.size(), 2 + Tests + noops);
    QVERIFY(!reader.closedByPeer);
}

void tst_connections::pushesPastTheOutputLimitCloseTheConnection_data()
{
    QTest::addColumn<bool>("agent");
    QTest::newRow("client") << false;
    QTest::newRow("agent") << true;
}

// Pushes to a peer that reads nothing are bounded, on either port and whatever its idle time:
// once the output limit has been queued for it past the high mark, it is closed.
void tst_connections::pushesPastTheOutputLimitCloseTheConnection()
{
    QFETCH(bool, agent);
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerSockets& sockets = f.console().Sockets();
    RawClient peer(agent ? sockets.agentPort() : sockets.clientPort());
    QVERIFY(peer.isOpen());
    QTRY_COMPARE(sockets.connectionCounter(), 1);
    const auto connection = [&] { return agent ? sockets.agent(1) : sockets.client(1); };
    QVERIFY(connection());
    QSignalSpy closed(connection(), &Connection::closed);
    const QByteArray push = frame("SysMessage", "", QByteArray(1000, 'x').constData());
    constexpr qint64 Enough = 64 * 1024 * 1024;
    qint64 pushed = 0;
    while (closed.isEmpty() && pushed < Enough) {
        connection()->send(push);
        pushed += push.size();
        if (pushed % (256 * 1024) < push.size())
            QCoreApplication::processEvents();
    }
    QVERIFY2(!closed.isEmpty(), qPrintable(QString::number(pushed)));
    // What the system's buffers took besides.
    constexpr qint64 SystemBuffers = 8 * 1024 * 1024;
    QVERIFY2(pushed <= Connection::OutputHighWater + Connection::OutputLimit + SystemBuffers,
             qPrintable(QString::number(pushed)));
    QTRY_VERIFY(!connection());
}

// A peer that lets its output pile up past the high mark, and reads it down below the low mark,
// over and over: what is sent past the high mark is counted afresh each time, so it stays
// connected however much it has been sent past the mark in all, and every byte reaches it.
void tst_connections::peerThatDrainsEachTimeOutlastsTheOutputLimit()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerSockets& sockets = f.console().Sockets();
    RawClient peer(sockets.clientPort());
    QVERIFY(peer.isOpen());
    QTRY_COMPARE(sockets.connectionCounter(), 1);
    const auto connection = [&] { return sockets.client(1); };
    QVERIFY(connection());
    QSignalSpy closed(connection(), &Connection::closed);
    const QByteArray push = frame("SysMessage", "", QByteArray(64 * 1024, 'x').constData());
    constexpr qint64 PastHighEachTime = Connection::OutputLimit / 2;
    constexpr int Times = 3;
    static_assert(Times * PastHighEachTime > Connection::OutputLimit);
    qint64 pushed = 0;
    for (int pass = 0; pass < Times; ++pass) {
        for (qint64 filled = 0; !connection()->outputBacklogged(); filled += push.size()) {
            QVERIFY(filled < Connection::OutputLimit);
            connection()->send(push);
            pushed += push.size();
        }
        for (qint64 past = 0; past < PastHighEachTime; past += push.size()) {
            connection()->send(push);
            pushed += push.size();
        }
        QVERIFY(qm::test::waitFor([&] {
            peer.discardAvailable();
            return !connection() || !connection()->outputBacklogged();
        }));
        QVERIFY2(closed.isEmpty() && connection(), qPrintable(QStringLiteral("closed in pass %1").arg(pass)));
    }
    QVERIFY(qm::test::waitFor([&] {
        peer.discardAvailable();
        return peer.discarded >= pushed || peer.closedByPeer;
    }));
    QCOMPARE(peer.discarded, pushed);
    QVERIFY(closed.isEmpty());
}

QTEST_MAIN(tst_connections)
#include "tst_connections.moc"
