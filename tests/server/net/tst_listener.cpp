#include "server/net/Listener.h"

#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// A client socket, made before the descriptors run short so that connecting needs no new one.
class Client {
public:
    Client() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connectTo(quint16 port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Loopback completes the handshake in the listener's queue before it is accepted.
        return ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // Whether the server has closed the connection, serving the event loop meanwhile.
    bool closedByServer()
    {
        return qm::test::waitFor([this] {
            pollfd ready{m_fd, POLLIN, 0};
            char byte = 0;
            return ::poll(&ready, 1, 0) == 1 && ::recv(m_fd, &byte, 1, MSG_DONTWAIT) <= 0;
        });
    }

private:
    int m_fd;
};

// Lowers the soft limit on open files and takes every descriptor below it but `leftFree`, until
// it goes.
class DescriptorsTaken {
public:
    explicit DescriptorsTaken(int leftFree)
    {
        getrlimit(RLIMIT_NOFILE, &m_before);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit lowered = m_before;
        lowered.rlim_cur = rlim_t(lowestFree + Slack);
        m_lowered = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
             fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
            m_taken.push_back(fd);
        for (int i = 0; i < leftFree && !m_taken.empty(); ++i) {
            ::close(m_taken.back());
            m_taken.pop_back();
        }
    }
    ~DescriptorsTaken()
    {
        for (const int fd : m_taken)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &m_before);
    }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

    bool lowered() const { return m_lowered && !m_taken.empty(); }

private:
    static constexpr int Slack = 16;
    rlimit m_before{};
    bool m_lowered = false;
    std::vector<int> m_taken;
};

} // namespace

class tst_listener : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listenerWithoutSpareWaitsWithoutSpinning();
};

// A listener that could not keep its spare descriptor, because the descriptors had run out,
// neither spins on a connection it cannot take nor leaves it waiting for good: it takes its
// spare back once descriptors are free again, and turns away later connections with it.
void tst_listener::listenerWithoutSpareWaitsWithoutSpinning()
{
    // A sanitized build checks the type of an object that a call goes to once per type, and needs
    // descriptors for it: the listener's notifier is turned off and on while none are left, so
    // its type is checked here first.
    QSocketNotifier(QSocketNotifier::Read).setEnabled(false);
    Listener listener;
    QSignalSpy accepted(&listener, &Listener::accepted);
    Client waiting;
    Client turnedAway;
    {
        // The listening socket takes the last free descriptor; the spare finds none.
        DescriptorsTaken taken(1);
        QVERIFY(taken.lowered());
        QVERIFY2(listener.listen(QHostAddress::LocalHost, 0), qPrintable(listener.errorString()));
        QVERIFY(waiting.connectTo(listener.serverPort()));
        // Each time the waiting connection wakes the listener, the listener turns its notifier
        // off until its own wait is over, so that the event loop does not spin on it: a few such
        // turns, whether it was left on after each.
        auto* notifier = listener.findChild<QSocketNotifier*>();
        QVERIFY(notifier);
        QList<bool> leftOn;
        const QMetaObject::Connection turns = connect(notifier, &QSocketNotifier::activated, this,
                                                      [&] { leftOn.append(notifier->isEnabled()); });
        QTRY_VERIFY(leftOn.size() >= 3);
        disconnect(turns);
        QCOMPARE(leftOn, QList<bool>(leftOn.size(), false));
        QCOMPARE(accepted.size(), 0);
    }
    QTRY_COMPARE(accepted.size(), 1);
    ::close(accepted.takeFirst().constFirst().toInt());

    const int refusedBefore = Listener::refusedCount();
    DescriptorsTaken taken(0);
    QVERIFY(taken.lowered());
    QVERIFY(turnedAway.connectTo(listener.serverPort()));
    QVERIFY(turnedAway.closedByServer());
    QCOMPARE(Listener::refusedCount(), refusedBefore + 1);
    QCOMPARE(accepted.size(), 0);
}

QTEST_GUILESS_MAIN(tst_listener)
#include "tst_listener.moc"
