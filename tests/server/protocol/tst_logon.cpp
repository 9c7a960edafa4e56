#include "platform/StreamSocket.h"
#include "server/console/ServerConsole.h"
#include "storage/QlmDB.h"
#include "storage/TestDBFunctions.h"
#include "support/BusyWorkers.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"
#include "support/SyncWorkerSeam.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <sys/socket.h>

namespace {

QString storedPassword(const QString& name)
{
    auto rows = QlmDB::OpenQuery(QStringLiteral("SELECT Password FROM Users WHERE Username = ?"), {name});
    return rows && !rows->IsEOF() ? rows->Text(0) : QStringLiteral("<no row>");
}

// The request and arguments of the next reply, "<none>" when none came.
QString reply(LoopbackClient& client)
{
    const std::optional<MessageFrame> frame = client.next();
    return frame ? frame->Request + u'|' + frame->Arguments : QStringLiteral("<none>");
}

// Five wrong passwords for the user, the most a connection may try before its checks are held
// back; true when each was answered at once as a wrong password.
bool failFreeChecks(LoopbackClient& client, const QString& user = QStringLiteral("ann"))
{
    for (int i = 0; i < 5; ++i) {
        client.send("Login", "PC/" + user, "wrong");
        if (reply(client) != QStringLiteral("Error->LoginFailed|Incorrect Password."))
            return false;
    }
    return true;
}

// Holds the delays before password checks until the test lets each one go, and records them.
struct HeldDelays {
    explicit HeldDelays(PasswordQueue& queue) : m_queue(queue)
    {
        queue.setDelayStarter([this](PasswordQueue::Delay delay, std::function<void()> start) {
            lengths.append(delay.count());
            held.append(std::move(start));
        });
    }
    // Later delays, until the console goes, end at once.
    ~HeldDelays()
    {
        m_queue.setDelayStarter([](PasswordQueue::Delay, std::function<void()> start) { start(); });
    }
    void releaseNext() { held.takeFirst()(); }

    QList<qint64> lengths;
    QList<std::function<void()>> held;

private:
    PasswordQueue& m_queue;
};

// Keeps a password worker busy, for an owner that is no connection, until the gate opens.
qm::Task<void> occupyWorker(PasswordQueue* queue, int owner, QSemaphore* gate)
{
    auto work = queue->run(owner, std::chrono::milliseconds(0), [gate] {
        gate->acquire();
        return true;
    });
    co_await work;
}

// The console's password queue with its delays and workers held, for a logon of Old whose
// password "plain" is stored in an outdated form, so that its upgrade waits for a worker. The
// pieces of work that hold the workers belong to owners that are no connection's; they all go on
// when this goes, before the console does.
class UpgradeBehindBusyWorkers {
public:
    explicit UpgradeBehindBusyWorkers(ConsoleFixture& f, const QString& stored = QStringLiteral("plain"))
        : queue(f.console().PasswordChecks()), delays(queue)
    {
        f.addUser("Old", stored, "Students");
    }
    ~UpgradeBehindBusyWorkers()
    {
        for (QSemaphore& gate : m_gates)
            gate.release(AllOfThem);
        TestDBFunctions::PasswordPool()->waitForDone();
    }
    UpgradeBehindBusyWorkers(const UpgradeBehindBusyWorkers&) = delete;
    UpgradeBehindBusyWorkers& operator=(const UpgradeBehindBusyWorkers&) = delete;

    // Old logs on through the client while every worker is busy: true once the client has read
    // "Status->LoginSuccess", with the upgrade waiting. The client fails five checks first: the
    // delay that then holds its check back tells when the check is queued.
    bool logOn(LoopbackClient& client)
    {
        const int workers = TestDBFunctions::PasswordPool()->maxThreadCount();
        if (!failFreeChecks(client, QStringLiteral("old")))
            return false;
        const qsizetype heldBefore = delays.held.size();
        client.send("Login", "PC/Old", "plain");
        if (!qm::test::waitFor([&] { return delays.held.size() > heldBefore; }))
            return false;
        // Every worker waits at the first gate; behind them wait all but one piece of work of the
        // busy gate, the check, and one more such piece. Once the first gate opens, that last
        // piece takes the worker the check leaves, so the upgrade finds every worker busy.
        add(First, workers);
        add(Busy, workers - 1);
        delays.held.takeLast()();
        add(Busy, 1);
        m_gates[First].release(AllOfThem);
        return client.nextRequest() == QStringLiteral("Status->LoginSuccess");
    }
    // One busy worker goes on and takes the piece of work that is first in turn; once that is
    // done, one more held piece takes the worker again.
    void serveOne()
    {
        add(Behind, 1);
        m_gates[Busy].release(1);
    }
    // Every held piece goes on; true once all the queue's work has run and its results have
    // been handled.
    bool finish()
    {
        for (QSemaphore& gate : m_gates)
            gate.release(AllOfThem);
        if (!qm::test::waitFor([this] { return queue.waitingCount() == 0; }))
            return false;
        TestDBFunctions::PasswordPool()->waitForDone();
        QCoreApplication::sendPostedEvents();
        return true;
    }

    PasswordQueue& queue;
    HeldDelays delays;

private:
    enum Gate { First, Busy, Behind, Gates };
    static constexpr int AllOfThem = 100000;
    void add(Gate gate, int count)
    {
        for (int i = 0; i < count; ++i)
            qm::spawn(occupyWorker(&queue, m_nextOwner++, &m_gates[gate]));
    }
    std::array<QSemaphore, Gates> m_gates;
    int m_nextOwner = 30000;
};

// The table the authorised-test query of a user outside "Admins" needs; while it is renamed,
// that query fails with this box.
const QString PermissionsError =
    QStringLiteral("DB Query Error! no such table: TestPermissions Unable to execute statement");
void breakPermissions()
{
    QlmDB::ExecuteSQL(QStringLiteral("ALTER TABLE TestPermissions RENAME TO TestPermissionsAway"));
}
void restorePermissions()
{
    QlmDB::ExecuteSQL(QStringLiteral("ALTER TABLE TestPermissionsAway RENAME TO TestPermissions"));
}

// Whether a client had heard anything from the server at two moments of the program's own clock:
// a little before the close wait of its "Login" is up, and when it is up. Both are precise timers
// started once the server has the next "Login", whose handler has begun its wait by then; Qt
// fires its timers in the order in which they end, however late, so a refusal sent when the wait
// is up comes after the first and is on its way at the second.
class CloseWaitTimers : public QObject {
public:
    static constexpr int WaitMs = 2000;
    // Far more than the time between the start of the handler's wait and these timers' start,
    // which come in the same pass.
    static constexpr int EarlyMs = WaitMs - 500;

    explicit CloseWaitTimers(ServerSockets& sockets)
    {
        for (QTimer* timer : {&m_early, &m_end}) {
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
        }
        connect(&sockets, &ServerSockets::clientFrames, this,
                [this](qint16, const QList<MessageFrame>& frames) {
                    if (frames.constFirst().Request == QStringLiteral("Login") && !m_started) {
                        m_started = true;
                        m_early.start(EarlyMs);
                        m_end.start(WaitMs);
                    }
                });
        connect(&m_early, &QTimer::timeout, this, [this] { heardEarly = heard(); });
        connect(&m_end, &QTimer::timeout, this, [this] { heardAtTheEnd = heard(); });
    }
    // The client that sent the "Login"; before the event loop reads it.
    void listenTo(LoopbackClient& client) { m_client = &client; }

    std::optional<bool> heardEarly;
    std::optional<bool> heardAtTheEnd;

private:
    // A frame read, or bytes on their way to the client.
    bool heard() const
    {
        char byte = 0;
        return m_client &&
               (m_client->pending() > 0 || m_client->socket().bytesAvailable() > 0 ||
                ::recv(int(m_client->socket().socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1);
    }

    QTimer m_early;
    QTimer m_end;
    bool m_started = false;
    LoopbackClient* m_client = nullptr;
};

} // namespace

class tst_logon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void initRegistersGuest();
    void initIsIgnoredOnceTheConnectionHasAUser();
    void passwordRefusals_data();
    void passwordRefusals();
    void passwordLogon();
    void outdatedPasswordIsReplacedAtLogon_data();
    void outdatedPasswordIsReplacedAtLogon();
    void upgradeOutlivesTheConnection_data();
    void upgradeOutlivesTheConnection();
    void logonChecksGoAheadOfUpgrades();
    void oneUpgradeWaitsPerAccount();
    void passwordChangedWhileItsUpgradeWaitsStays();
    void anyUserLogon();
    void anyUserRefusals_data();
    void anyUserRefusals();
    void computerNames_data();
    void computerNames();
    void authorizedTests();
    void authorizedTestsOrder_data();
    void authorizedTestsOrder();
    void testList();
    void changePassword();
    void changePasswordNeedsPasswordLogon();
    void changePasswordToEmpty();
    void logOut();
    void logOutWithActiveOnly();
    void secondLogOutDuringPauseIsIgnored();
    void logOutSessionIsSettledAtClose();
    void loginReleasesPreviousUser();
    void closeLeavesUserBoundElsewhere();
    void closeResetsUserWithoutRow();
    void smallRequests();
    void noopIsPromptWhileManyLogOn();
    void secondLoginWaitsForTheFirst();
    void failureDelayGrowsAndResets();
    void closeIsNotHeldByWaitingCheck();
    void loginRightAfterCloseIsLetIn_data();
    void loginRightAfterCloseIsLetIn();
    void closeEndingAroundTheCheckLetsTheUserIn_data();
    void closeEndingAroundTheCheckLetsTheUserIn();
    void closeOutlastingTheWaitIsRefused_data();
    void closeOutlastingTheWaitIsRefused();
    void refusalComesWhenTheWaitIsUp_data();
    void refusalComesWhenTheWaitIsUp();
    void finishedCheckIsAnsweredAheadOfDeferredWork_data();
    void finishedCheckIsAnsweredAheadOfDeferredWork();
    void repliesKeepTheOrderOfArrivals_data();
    void repliesKeepTheOrderOfArrivals();
    void logonSurvivesConnectionsChangingDuringBox_data();
    void logonSurvivesConnectionsChangingDuringBox();
    void logonBalloon_data();
    void logonBalloon();

private:
    // Ann logs on through a first connection, which then closes while its last request is held
    // in a database error box, and its close with it. Meanwhile a second connection sends
    // Ann's "Login" (beforeLogin runs just before) and whileHeld runs. Gives the second
    // connection once the box has gone.
    std::unique_ptr<LoopbackClient>
    comeBackWhileTheCloseIsHeld(const std::function<void(LoopbackClient&)>& whileHeld,
                                const std::function<void()>& beforeLogin = {});

    std::unique_ptr<ConsoleFixture> m_f;
    MsgBoxScript m_boxes;
};

void tst_logon::init()
{
    m_f = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_f->error().isEmpty(), qPrintable(m_f->error()));
    m_f->addGroup("Students", false);
    m_f->addGroup("Proctors", true);
    m_f->addUser("Ann", TestDBFunctions::HashPassword("secret"), "Students");
    m_f->addUser("Root", TestDBFunctions::HashPassword("toor"), "Admins");
    m_f->addTest("T1", "First", {"Students"});
    m_f->addTest("T2", "Second", {"Students"});
    m_f->addTest("T3", "Third");
}

void tst_logon::cleanup()
{
    m_f.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

void tst_logon::initRegistersGuest()
{
    auto client = m_f->connectClient();
    QVERIFY(client);
    client->send("Init");
    const auto echo = client->next();
    QVERIFY(echo);
    QCOMPARE(*echo, (MessageFrame{"Init->Echo", "UseNTAuth=False", "T1|T2|T3"}));
    QCOMPARE(m_f->row("Guest1"), QStringList({"Guest1", "1", "Yes", "", "", ""}));
    const auto guest = m_f->console().UserData().Item("Guest1");
    QVERIFY(guest && guest->IsGuest && guest->IsConnected());
    QCOMPARE(guest->NetID, qint16(1));
    QCOMPARE(m_f->console().UsernameByNetID(1), QString("Guest1"));
    QTRY_COMPARE(m_f->console().PanelText(2), QString("1 Active User"));

    client->sendThenNoop("Init");
    QCOMPARE(client->requestsBefore("NOOP->OK"), QStringList());
    QCOMPARE(m_f->console().UserData().Count(), 5);
}

// A connection that logged on directly never gets a guest record afterwards.
void tst_logon::initIsIgnoredOnceTheConnectionHasAUser()
{
    auto client = m_f->connectClient();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    client->sendThenNoop("Init");
    QCOMPARE(client->requestsBefore("NOOP->OK"), QStringList());
    QVERIFY(!m_f->console().UserData().Item("Guest1"));
    QCOMPARE(m_f->console().UsernameByNetID(1), QString("Ann"));
}

void tst_logon::passwordRefusals_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown name") << "PC/zed"
                                  << "x"
                                  << "";
    QTest::newRow("wrong password") << "PC/ann"
                                    << "wrong"
                                    << "Incorrect Password.";
    QTest::newRow("password of another case") << "PC/ann"
                                              << "SECRET"
                                              << "Incorrect Password.";
    QTest::newRow("no slash") << "ann"
                              << "secret"
                              << "";
    QTest::newRow("nothing after slash") << "PC/"
                                         << "secret"
                                         << "";
    QTest::newRow("guest record") << "PC/Guest1"
                                  << ""
                                  << "";
    QTest::newRow("no-password account") << "PC/default"
                                         << ""
                                         << "Incorrect Password.";
    QTest::newRow("already logged on") << "PC/root"
                                       << "toor"
                                       << "User is already logged on.";
}

void tst_logon::passwordRefusals()
{
    QFETCH(QString, arguments);
    QFETCH(QString, password);
    QFETCH(QString, reason);
    auto root = m_f->connectClient();
    QVERIFY(root);
    auto client = m_f->guest();
    QVERIFY(client);
    root->send("Login", "PC/Root", "toor");
    QCOMPARE(root->nextRequest(), QString("Status->LoginSuccess"));
    const QStringList logBefore = m_f->logRows();
    client->send("Login", arguments, password);
    const auto reply = client->next();
    QVERIFY(reply);
    QCOMPARE(*reply, (MessageFrame{"Error->LoginFailed", reason, ""}));
    QCOMPARE(m_f->logRows(), logBefore);
    QCOMPARE(m_f->console().UsernameByNetID(2), QString("Guest2"));
    QVERIFY(!m_f->console().UserData().Item("Ann")->IsConnected());
}

void tst_logon::passwordLogon()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    const auto reply = client->next();
    QVERIFY(reply);
    QCOMPARE(*reply, (MessageFrame{"Status->LoginSuccess", "", "T1|First||T2|Second"}));
    const auto ann = m_f->console().UserData().Item("Ann");
    QCOMPARE(ann->NetID, qint16(1));
    QVERIFY(ann->IsConnected());
    QCOMPARE(ann->CurComputer, QString("PC"));
    // The row shows the index in "Scores" and "Test Select", which LastAction does not hold.
    QCOMPARE(m_f->row("Ann"), QStringList({"Ann", "1", "Yes", "", "", "Test Select"}));
    QVERIFY(ann->LastAction.isEmpty());
    QVERIFY(!m_f->console().Users->hasRow("Guest1"));
    QCOMPARE(m_f->console().UserData().Item("Guest1")->NetID, qint16(0));
    QTRY_COMPARE(m_f->console().PanelText(2), QString("1 Active User"));
    QCOMPARE(m_f->logRows(), QStringList({"Ann|Logon/Logoff|User has logged on."}));
}

void tst_logon::outdatedPasswordIsReplacedAtLogon_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("upgraded");
    QTest::newRow("in clear") << "plain" << true;
    QTest::newRow("hashed with 19 MiB, 2 passes") << TestDBFunctions::HashPassword("plain", {19, 2}) << true;
    QTest::newRow("hashed as new hashes are") << TestDBFunctions::HashPassword("plain") << false;
}

// A password in clear or hashed with an earlier setting lets its user log on, and is then
// stored hashed as new passwords are; a current hash stays as it is, without a second hash.
void tst_logon::outdatedPasswordIsReplacedAtLogon()
{
    QFETCH(QString, stored);
    QFETCH(bool, upgraded);
    m_f->addUser("Old", stored, "Students");
    auto client = m_f->guest();
    QVERIFY(client);
    const int started = m_f->console().PasswordChecks().startedCount();
    client->send("Login", "PC/Old", "plain");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    if (upgraded) {
        QTRY_VERIFY(storedPassword("Old") != stored);
        QVERIFY(!TestDBFunctions::PasswordNeedsUpgrade(storedPassword("Old")));
        QVERIFY(TestDBFunctions::PasswordMatches(storedPassword("Old"), "plain"));
    } else {
        client->send("NOOP");
        QCOMPARE(client->nextRequest(), QString("NOOP->OK"));
        QCOMPARE(m_f->console().PasswordChecks().startedCount(), started + 1);
        QCOMPARE(storedPassword("Old"), stored);
    }
    QCOMPARE(m_f->console().UserData().Item("Old")->Password, storedPassword("Old"));
}

void tst_logon::upgradeOutlivesTheConnection_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("in clear") << "plain";
    QTest::newRow("hashed with 19 MiB, 2 passes") << TestDBFunctions::HashPassword("plain", {19, 2});
}

// A candidate who logs on and closes at once, while every password worker is busy, still leaves
// the upgraded form behind once a worker is free, and the close does not wait for it.
void tst_logon::upgradeOutlivesTheConnection()
{
    QFETCH(QString, stored);
    UpgradeBehindBusyWorkers upgrade(*m_f, stored);
    auto client = m_f->guest();
    QVERIFY(client);
    QVERIFY(upgrade.logOn(*client));
    client->close();
    QTRY_VERIFY(!m_f->console().UserData().Item("Old")->IsConnected());
    QTRY_VERIFY(!m_f->console().UserData().Item("Guest1"));
    QCOMPARE(storedPassword("Old"), stored);

    QVERIFY(upgrade.finish());
    QVERIFY(storedPassword("Old") != stored);
    QVERIFY(!TestDBFunctions::PasswordNeedsUpgrade(storedPassword("Old")));
    QVERIFY(TestDBFunctions::PasswordMatches(storedPassword("Old"), "plain"));
    QCOMPARE(m_f->console().UserData().Item("Old")->Password, storedPassword("Old"));
}

// After a change of the hashing setting every logon brings an upgrade: these wait while logons
// are being checked, so a logon that comes while an upgrade waits is checked first.
void tst_logon::logonChecksGoAheadOfUpgrades()
{
    UpgradeBehindBusyWorkers upgrade(*m_f);
    auto old = m_f->guest();
    auto ann = m_f->guest();
    QVERIFY(old && ann);
    QVERIFY(failFreeChecks(*ann));
    ann->send("Login", "PC/ann", "secret");
    QTRY_COMPARE(upgrade.delays.held.size(), 1);
    QVERIFY(upgrade.logOn(*old));

    upgrade.delays.releaseNext();
    QCOMPARE(upgrade.queue.waitingCount(), 2);
    upgrade.serveOne();
    QCOMPARE(ann->nextRequest(), QString("Status->LoginSuccess"));
    QCOMPARE(storedPassword("Old"), QString("plain"));

    QVERIFY(upgrade.finish());
    QVERIFY(!TestDBFunctions::PasswordNeedsUpgrade(storedPassword("Old")));
    QVERIFY(TestDBFunctions::PasswordMatches(storedPassword("Old"), "plain"));
}

// An account has one upgrade at a time: logging on again while the first upgrade waits adds
// none.
void tst_logon::oneUpgradeWaitsPerAccount()
{
    UpgradeBehindBusyWorkers upgrade(*m_f);
    auto first = m_f->guest();
    auto again = m_f->guest();
    QVERIFY(first && again);
    QVERIFY(failFreeChecks(*again, "old"));
    QVERIFY(upgrade.logOn(*first));
    first->send("LogOut", "PC/Old");
    QCOMPARE(first->nextRequest(), QString("Status->OK"));

    again->send("Login", "PC/Old", "plain");
    QTRY_COMPARE(upgrade.delays.held.size(), 1);
    upgrade.delays.releaseNext();
    upgrade.serveOne();
    QCOMPARE(again->nextRequest(), QString("Status->LoginSuccess"));
    // Every piece of work but the upgrade has started.
    const int started = upgrade.queue.startedCount();
    QCOMPARE(upgrade.queue.waitingCount(), 1);

    QVERIFY(upgrade.finish());
    QVERIFY(!TestDBFunctions::PasswordNeedsUpgrade(storedPassword("Old")));
    QCOMPARE(upgrade.queue.startedCount(), started + 1);
}

// A password changed while the upgrade of the old one waits keeps its new value: the upgrade,
// when its turn comes, finds the password changed and leaves it.
void tst_logon::passwordChangedWhileItsUpgradeWaitsStays()
{
    UpgradeBehindBusyWorkers upgrade(*m_f);
    auto client = m_f->guest();
    QVERIFY(client);
    QVERIFY(upgrade.logOn(*client));
    const int started = upgrade.queue.startedCount();
    client->send("ChangePWD", "fresh");
    QTRY_COMPARE(upgrade.queue.waitingCount(), 2);
    upgrade.serveOne();
    QCOMPARE(client->nextRequest(), QString("Status->PWDChanged"));

    QVERIFY(upgrade.finish());
    // The hash of the new password, the held piece behind it, and the upgrade.
    QCOMPARE(upgrade.queue.startedCount(), started + 3);
    QVERIFY(TestDBFunctions::PasswordMatches(storedPassword("Old"), "fresh"));
    QCOMPARE(m_f->console().UserData().Item("Old")->Password, storedPassword("Old"));
}

void tst_logon::anyUserLogon()
{
    m_f->console().AllowAnyUser = true;
    m_f->console().UserData().Item("Default")->Group = "Students";
    auto first = m_f->guest();
    auto second = m_f->guest();
    QVERIFY(first && second);
    first->send("Login", "PC1/newbie", "ignored");
    const auto reply = first->next();
    QVERIFY(reply);
    QCOMPARE(*reply, (MessageFrame{"Status->LoginSuccess", "Students|newbie|0", "T1|First||T2|Second"}));
    const auto newbie = m_f->console().UserData().Item("newbie");
    QVERIFY(newbie);
    QCOMPARE(newbie->Group, QString("Students"));
    QCOMPARE(storedPassword("newbie"), QString("*"));
    QCOMPARE(m_f->row("newbie"), QStringList({"newbie", "0", "Yes", "", "", "Test Select"}));
    QVERIFY(!m_f->console().Users->hasRow("Guest1"));

    // The same name from another connection is bound to the newest one.
    second->send("Login", "PC2/NEWBIE");
    QCOMPARE(second->nextRequest(), QString("Status->LoginSuccess"));
    QCOMPARE(newbie->NetID, qint16(2));
    QCOMPARE(newbie->CurComputer, QString("PC2"));
    QCOMPARE(m_f->console().UserData().Count(), 7);
}

void tst_logon::anyUserRefusals_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::newRow("guest pattern") << "PC/Guest7";
    QTest::newRow("guest pattern any case") << "PC/gUEST12";
    QTest::newRow("live guest record") << "PC/Guest2";
    QTest::newRow("control character") << "PC/a\tb";
    QTest::newRow("empty") << "PC/";
}

void tst_logon::anyUserRefusals()
{
    QFETCH(QString, arguments);
    m_f->console().AllowAnyUser = true;
    auto client = m_f->guest();
    auto other = m_f->guest();
    QVERIFY(client && other);
    const int before = m_f->console().UserData().Count();
    client->send("Login", arguments);
    const auto reply = client->next();
    QVERIFY(reply);
    QCOMPARE(*reply, (MessageFrame{"Error->LoginFailed", "", ""}));
    QCOMPARE(m_f->console().UserData().Count(), before);
    QVERIFY(m_f->logRows().isEmpty());
}

void tst_logon::computerNames_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("computer");
    QTest::newRow("with slash") << "PC1/ann"
                                << "PC1/ann"
                                << "PC1";
    QTest::newRow("without slash") << "zed"
                                   << "zed"
                                   << "Unknown";
}

void tst_logon::computerNames()
{
    QFETCH(QString, arguments);
    QFETCH(QString, name);
    QFETCH(QString, computer);
    m_f->console().AllowAnyUser = true;
    m_f->console().UseNTCompName = true;
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", arguments);
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    const auto user = m_f->console().UserData().Item(name);
    QVERIFY(user);
    QCOMPARE(user->Username, name);
    QCOMPARE(user->CurComputer, computer);
}

void tst_logon::authorizedTests()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/root", "toor");
    const auto reply = client->next();
    QVERIFY(reply);
    QCOMPARE(reply->Data, QString("T1|First||T2|Second||T3|Third"));
    QCOMPARE(m_f->console().GetAuthorizedTests("nobody"), QString());
}

void tst_logon::authorizedTestsOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two stored rows: by test ID, letter case counting, then by name")
        << "Dup"
        << "Q9|Alpha||Q9|Zeta||T1|First||T3|Third||q10|Ten||T2|Second||t2|second lower||"
           "T1|First||T2|Second||t2|second lower";
    QTest::newRow("name in another case") << "dup"
                                          << "Q9|Alpha||Q9|Zeta||T1|First||T3|Third||q10|Ten||T2|Second||"
                                             "t2|second lower||T1|First||T2|Second||t2|second lower";
    QTest::newRow("one stored row") << "Ann"
                                    << "T1|First||T2|Second||t2|second lower";
    QTest::newRow("Admins in memory, every test as stored")
        << "Boss"
        << "T1|First||T2|Second||T3|Third||t2|second lower||Q9|Zeta||Q9|Alpha||q10|Ten";
    QTest::newRow("Admins in the table only") << "Chief"
                                              << "";
    QTest::newRow("no stored row") << "Ghost"
                                   << "";
}

// The list comes in the order the database has always given it, whatever rows it finds.
void tst_logon::authorizedTestsOrder()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    for (const auto& [id, title] :
         {std::pair{"t2", "second lower"}, {"Q9", "Zeta"}, {"Q9", "Alpha"}, {"q10", "Ten"}})
        QlmDB::ExecuteSQL("INSERT INTO Tests (TestID, Name) VALUES (?, ?)", {id, title});
    for (const auto& [id, group] :
         {std::pair{"q10", "Mixed"}, {"Q9", "Mixed"}, {"t2", "Mixed"}, {"T1", "Mixed"}, {"T3", "mixed"}})
        QlmDB::ExecuteSQL("INSERT INTO TestPermissions (TestID, [Group]) VALUES (?, ?)", {id, group});
    // Dup has two rows in the table; Boss and Chief have other groups in memory than stored.
    m_f->addUser("Dup", "*", "Mixed");
    QlmDB::ExecuteSQL("INSERT INTO Users (Username, Password, [Group]) VALUES ('Dup', '*', 'Students')");
    m_f->addUser("Boss", "*", "Students");
    m_f->console().UserData().Item("Boss")->Group = "Admins";
    m_f->addUser("Chief", "*", "Admins");
    m_f->console().UserData().Item("Chief")->Group = "Students";
    m_f->console().UserData().AddObj("Ghost")->Group = "Students";
    QVERIFY(!QlmDB::TakeErrorFlag());
    QCOMPARE(m_f->console().GetAuthorizedTests(name), expected);
}

void tst_logon::testList()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    client->sendThenNoop("TestList", "Root");
    QCOMPARE(client->requestsBefore("NOOP->OK"), QStringList());
    client->send("TestList", "ann");
    const auto reply = client->next();
    QVERIFY(reply);
    QCOMPARE(*reply, (MessageFrame{"Status->LoginSuccess", "Students|Ann|0", "T1|First||T2|Second"}));
    QCOMPARE(m_f->row("Ann"), QStringList({"Ann", "0", "Yes", "", "", "Test Select"}));
}

void tst_logon::changePassword()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    // Even a text that looks like a stored form is a new password and is hashed.
    const QString newPassword = QStringLiteral("$argon2id$not-a-hash");
    client->send("ChangePWD", newPassword);
    QCOMPARE(client->nextRequest(), QString("Status->PWDChanged"));
    const QString stored = storedPassword("Ann");
    QVERIFY(stored != newPassword);
    QVERIFY(TestDBFunctions::PasswordMatches(stored, newPassword));
    QCOMPARE(m_f->console().UserData().Item("Ann")->Password, stored);
    QCOMPARE(m_f->logRows().size(), 1);
}

// After a logon without password check, or as a guest, the password stays as it was.
void tst_logon::changePasswordNeedsPasswordLogon()
{
    const QString before = storedPassword("Root");
    auto guest = m_f->guest();
    QVERIFY(guest);
    guest->sendThenNoop("ChangePWD", "mine");
    QCOMPARE(guest->requestsBefore("NOOP->OK"), QStringList());
    m_f->console().AllowAnyUser = true;
    guest->send("Login", "PC/root");
    QCOMPARE(guest->nextRequest(), QString("Status->LoginSuccess"));
    guest->sendThenNoop("ChangePWD", "mine");
    QCOMPARE(guest->requestsBefore("NOOP->OK"), QStringList());
    QCOMPARE(storedPassword("Root"), before);
    QCOMPARE(m_f->console().UserData().Item("Root")->Password, before);
}

// An empty text is a password like any other: it is hashed, and it opens the account.
void tst_logon::changePasswordToEmpty()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    client->send("ChangePWD", "");
    QCOMPARE(client->nextRequest(), QString("Status->PWDChanged"));
    const QString stored = storedPassword("Ann");
    QCOMPARE(TestDBFunctions::StoredPasswordKind(stored), TestDBFunctions::PasswordKind::Hashed);
    QCOMPARE(m_f->console().UserData().Item("Ann")->Password, stored);
    client->send("LogOut", "PC/ann");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(reply(*client), QString("Error->LoginFailed|Incorrect Password."));
    client->send("Login", "PC/ann", "");
    QCOMPARE(reply(*client), QString("Status->LoginSuccess|"));
}

void tst_logon::logOut()
{
    auto client = m_f->guest();
    auto other = m_f->guest();
    QVERIFY(client && other);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    client->sendThenNoop("LogOut", "PC/root");
    QCOMPARE(client->requestsBefore("NOOP->OK"), QStringList());
    QTRY_COMPARE(m_f->console().PanelText(2), QString("2 Active Users"));
    client->send("LogOut", "PC/ann");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    QTRY_COMPARE(m_f->row("Ann"), QStringList({"Ann", "1", "No", "", "", ""}));
    QCOMPARE(m_f->row("Guest1"), QStringList({"Guest1", "1", "Yes", "", "", ""}));
    const auto ann = m_f->console().UserData().Item("Ann");
    QVERIFY(!ann->IsConnected());
    QCOMPARE(ann->NetID, qint16(0));
    QCOMPARE(m_f->console().UsernameByNetID(1), QString("Guest1"));
    QTRY_COMPARE(m_f->console().PanelText(2), QString("2 Active Users"));
    QCOMPARE(m_f->logRows(),
             QStringList({"Ann|Logon/Logoff|User has logged on.", "Ann|Logon/Logoff|User has logged off."}));
    // Back in guest state it can log on again.
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
}

void tst_logon::logOutWithActiveOnly()
{
    m_f->console().ShowActiveOnly->setChecked(true);
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    client->send("LogOut", "PC/ann");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    QVERIFY(!m_f->console().Users->hasRow("Ann"));
    QCOMPARE(m_f->row("Guest1"), QStringList({"Guest1", "1", "Yes", "", "", ""}));
}

void tst_logon::secondLogOutDuringPauseIsIgnored()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    client->sendRaw(MessageFrame::encode("LogOut", "PC/ann", "") +
                    MessageFrame::encode("LogOut", "PC/ann", "") + MessageFrame::encode("NOOP", "", ""));
    QCOMPARE(client->requestsBefore("NOOP->OK"), QStringList({"Status->OK"}));
    QCOMPARE(m_f->logRows().size(), 2);
}

// The session of a user who logged out is written when its connection closes.
void tst_logon::logOutSessionIsSettledAtClose()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    const auto ann = m_f->console().UserData().Item("Ann");
    ann->CurTest = "T1";
    ann->QuizDat->Add("What?", "a", "b", "", "", "", 1, 0);
    client->send("LogOut", "PC/ann");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    const QString session = m_f->root().filePath("Sessions/Ann.txt");
    QVERIFY(!QFile::exists(session));
    client->close();
    QTRY_VERIFY(QFile::exists(session));
    QVERIFY(QFile(session).size() > 0);
}

void tst_logon::loginReleasesPreviousUser()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    client->send("Login", "PC/root", "toor");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    const auto ann = m_f->console().UserData().Item("Ann");
    QVERIFY(!ann->IsConnected());
    QCOMPARE(ann->NetID, qint16(0));
    QCOMPARE(m_f->console().UsernameByNetID(1), QString("Root"));
    QCOMPARE(m_f->logRows(),
             QStringList({"Ann|Logon/Logoff|User has logged on.", "Ann|Logon/Logoff|User has logged off.",
                          "Root|Logon/Logoff|User has logged on."}));
}

// Closing a connection whose user has logged on elsewhere leaves the user to the new one.
void tst_logon::closeLeavesUserBoundElsewhere()
{
    m_f->console().AllowAnyUser = true;
    auto first = m_f->guest();
    auto second = m_f->guest();
    QVERIFY(first && second);
    first->send("Login", "PC/ann");
    QCOMPARE(first->nextRequest(), QString("Status->LoginSuccess"));
    second->send("Login", "PC/ann");
    QCOMPARE(second->nextRequest(), QString("Status->LoginSuccess"));
    first->close();
    QTRY_VERIFY(!m_f->console().UserData().Item("Guest1"));
    const auto ann = m_f->console().UserData().Item("Ann");
    QVERIFY(ann->IsConnected());
    QCOMPARE(ann->NetID, qint16(2));
    QCOMPARE(m_f->logRows().size(), 2);
}

void tst_logon::closeResetsUserWithoutRow()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    m_f->console().Users->removeRow("Ann");
    client->close();
    QTRY_VERIFY(!m_f->console().UserData().Item("Ann")->IsConnected());
    QCOMPARE(m_f->console().UserData().Item("Ann")->NetID, qint16(0));
    QVERIFY(!m_f->console().UserData().Item("Guest1"));
    QCOMPARE(m_f->logRows().size(), 2);
    auto again = m_f->guest();
    QVERIFY(again);
    again->send("Login", "PC/ann", "secret");
    QCOMPARE(again->nextRequest(), QString("Status->LoginSuccess"));
}

void tst_logon::smallRequests()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("TestState", "Reading");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    QCOMPARE(m_f->console().UserData().Item("Guest1")->LastAction, QString("Reading"));
    QCOMPARE(m_f->row("Guest1")[5], QString("Reading"));
    client->send("NOOP");
    QCOMPARE(client->nextRequest(), QString("NOOP->OK"));
    QCOMPARE(m_f->row("Guest1")[5], QString("Idle"));
    // The socket-state tick would overwrite the panel before it is read.
    m_f->console().findChild<QTimer*>(QStringLiteral("NetState"))->stop();
    client->send("Message->OK");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    QCOMPARE(m_f->console().PanelText(1), QString("Message Sent!"));

    auto bare = m_f->connectClient();
    QVERIFY(bare);
    bare->sendRaw(MessageFrame::encode("TestState", "x", "") + MessageFrame::encode("TestList", "", "") +
                  MessageFrame::encode("LogOut", "PC/", "") + MessageFrame::encode("ChangePWD", "x", "") +
                  MessageFrame::encode("NOOP", "", ""));
    QCOMPARE(bare->requestsBefore("NOOP->OK"), QStringList());
}

// Password checks run off the user-interface thread: while many clients log on, another
// connection's keep-alive is answered at once. The workers are held meanwhile, so the checks
// wait however fast the machine is.
void tst_logon::noopIsPromptWhileManyLogOn()
{
    constexpr int Clients = 100;
    m_f->addUser("Slow", TestDBFunctions::HashPassword("secret"), "Students");
    auto watcher = m_f->guest();
    QVERIFY(watcher);
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < Clients; ++i) {
        clients.push_back(m_f->connectClient());
        QVERIFY(clients.back());
    }
    std::optional<BusyWorkers> workers(std::in_place);
    QSignalSpy arrivals(&m_f->console().Sockets(), &ServerSockets::clientFrames);
    for (auto& client : clients)
        client->send("Login", "PC/slow", "wrong");
    QTRY_COMPARE(arrivals.size(), Clients);
    // Every "NOOP" is answered while the password checks wait for a worker.
    for (int i = 0; i < 10; ++i) {
        watcher->send("NOOP");
        QCOMPARE(watcher->nextRequest(), QString("NOOP->OK"));
    }
    QVERIFY2(m_f->console().PasswordChecks().startedCount() < Clients / 2,
             qPrintable(QString::number(m_f->console().PasswordChecks().startedCount())));
    // No check has run on this thread meanwhile: none is answered.
    for (auto& client : clients)
        QCOMPARE(m_f->requestsBeforeMarker(*client), QStringList());
    workers.reset();
    for (auto& client : clients)
        QCOMPARE(client->nextRequest(), QString("Error->LoginFailed"));
}

// A connection has one password check at a time: a "Login" that comes while the check of an
// earlier one is held back waits for it, and the replies keep their order.
void tst_logon::secondLoginWaitsForTheFirst()
{
    PasswordQueue& queue = m_f->console().PasswordChecks();
    HeldDelays delays(queue);
    auto client = m_f->guest();
    QVERIFY(client);
    QVERIFY(failFreeChecks(*client));
    client->send("Login", "PC/ann", "wrong");
    QTRY_COMPARE(delays.held.size(), 1);
    const int started = queue.startedCount();
    client->send("Login", "PC/ann", "secret");
    // The second "Login" waits for the first: the connection is not read meanwhile, so it
    // neither holds nor starts a check of its own, nor is it answered.
    const qm::StreamSocket* socket = m_f->console().Sockets().client(1)->findChild<qm::StreamSocket*>();
    QVERIFY(socket && !socket->isReading());
    QCOMPARE(m_f->requestsBeforeMarker(*client), QStringList());
    QCOMPARE(delays.lengths.size(), 1);
    QCOMPARE(queue.startedCount(), started);
    QCOMPARE(client->pending(), 0);
    delays.releaseNext();
    QCOMPARE(reply(*client), QString("Error->LoginFailed|Incorrect Password."));
    // Its check comes after the first one's failure, so it waits longer still.
    QTRY_COMPARE(delays.held.size(), 1);
    QCOMPARE(delays.lengths, QList<qint64>({1000, 2000}));
    delays.releaseNext();
    QCOMPARE(reply(*client), QString("Status->LoginSuccess|"));
}

// After five failed checks in a row a connection's next check waits, twice as long after each
// further failure, up to half a minute; a correct password starts the count again.
void tst_logon::failureDelayGrowsAndResets()
{
    PasswordQueue& queue = m_f->console().PasswordChecks();
    HeldDelays delays(queue);
    auto client = m_f->guest();
    auto other = m_f->guest();
    QVERIFY(client && other);
    QVERIFY(failFreeChecks(*client));
    QVERIFY(delays.lengths.isEmpty());
    for (const qint64 expected : {1000, 2000, 4000, 8000, 16000, 30000, 30000}) {
        const int started = queue.startedCount();
        client->send("Login", "PC/ann", "wrong");
        QTRY_COMPARE(delays.held.size(), 1);
        QCOMPARE(delays.lengths.last(), expected);
        QCOMPARE(queue.startedCount(), started);
        QCOMPARE(client->pending(), 0);
        delays.releaseNext();
        QCOMPARE(reply(*client), QString("Error->LoginFailed|Incorrect Password."));
    }
    // The count is the connection's own: another connection's check is not held back.
    other->send("Login", "PC/root", "wrong");
    QCOMPARE(reply(*other), QString("Error->LoginFailed|Incorrect Password."));
    QCOMPARE(delays.lengths.size(), 7);

    client->send("Login", "PC/ann", "secret");
    QTRY_COMPARE(delays.held.size(), 1);
    delays.releaseNext();
    QCOMPARE(reply(*client), QString("Status->LoginSuccess|"));
    client->send("LogOut", "PC/ann");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    QVERIFY(failFreeChecks(*client));
    QCOMPARE(delays.lengths.size(), 8);
    client->send("Login", "PC/ann", "wrong");
    QTRY_COMPARE(delays.held.size(), 1);
    QCOMPARE(delays.lengths.last(), qint64(1000));
    delays.releaseNext();
    QCOMPARE(reply(*client), QString("Error->LoginFailed|Incorrect Password."));
}

// A connection that goes while its password check is held back is closed at once, and the
// check never runs.
void tst_logon::closeIsNotHeldByWaitingCheck()
{
    PasswordQueue& queue = m_f->console().PasswordChecks();
    HeldDelays delays(queue);
    auto client = m_f->guest();
    QVERIFY(client);
    QVERIFY(failFreeChecks(*client));
    client->send("Login", "PC/ann", "secret");
    QTRY_COMPARE(delays.held.size(), 1);
    const int started = queue.startedCount();
    client->close();
    QTRY_VERIFY(!m_f->console().UserData().Item("Guest1"));
    QVERIFY(!m_f->console().UserData().Item("Ann")->IsConnected());
    delays.releaseNext();
    QCOMPARE(queue.startedCount(), started);
}

void tst_logon::loginRightAfterCloseIsLetIn_data()
{
    QTest::addColumn<bool>("anyUser");
    QTest::newRow("password") << false;
    QTest::newRow("any user") << true;
}

std::unique_ptr<LoopbackClient>
tst_logon::comeBackWhileTheCloseIsHeld(const std::function<void(LoopbackClient&)>& whileHeld,
                                       const std::function<void()>& beforeLogin)
{
    auto first = m_f->guest();
    if (!first)
        return nullptr;
    first->send("Login", "PC/ann", "secret");
    if (first->nextRequest() != QStringLiteral("Status->LoginSuccess"))
        return nullptr;
    breakPermissions();
    std::unique_ptr<LoopbackClient> second;
    bool held = false;
    m_boxes.expect(PermissionsError, qm::MsgResult::Ok, [&] {
        first->close();
        QTRY_VERIFY(m_f->console().IsClosing(1));
        restorePermissions();
        second = m_f->connectClient();
        QVERIFY(second);
        if (beforeLogin)
            beforeLogin();
        second->send("Login", "PC/ann", "secret");
        whileHeld(*second);
        held = true;
    });
    first->send("TestList", "Ann");
    return qm::test::waitFor([&] { return held; }) ? std::move(second) : nullptr;
}

// A candidate logs on again while the close of its previous connection is still under way:
// the "Login" waits for that close and then goes through, as a new logon after a log-off.
void tst_logon::loginRightAfterCloseIsLetIn()
{
    QFETCH(bool, anyUser);
    m_f->console().AllowAnyUser = anyUser;
    // Once the "Login" is under way and its check, if any, is through, nothing has come.
    const auto second = comeBackWhileTheCloseIsHeld([this](LoopbackClient& client) {
        QTRY_COMPARE(m_f->console().Frames().framesInFlight(2), 1);
        TestDBFunctions::PasswordPool()->waitForDone();
        QCOMPARE(m_f->requestsBeforeMarker(client), QStringList());
    });
    QVERIFY(second);
    QCOMPARE(reply(*second),
             anyUser ? QString("Status->LoginSuccess|Students|Ann|0") : QString("Status->LoginSuccess|"));
    const auto ann = m_f->console().UserData().Item("Ann");
    QVERIFY(ann->IsConnected());
    QCOMPARE(ann->NetID, qint16(2));
    QTRY_COMPARE(m_f->logRows(),
                 QStringList({"Ann|Logon/Logoff|User has logged on.", "Ann|Logon/Logoff|User has logged off.",
                              "Ann|Logon/Logoff|User has logged on."}));
}

void tst_logon::closeEndingAroundTheCheckLetsTheUserIn_data()
{
    QTest::addColumn<bool>("checkEndsFirst");
    QTest::newRow("close ends while the check waits") << false;
    QTest::newRow("check ends while the close goes on") << true;
}

// The password check of a candidate coming back runs while the close of its previous
// connection goes on; whichever ends first, the candidate is let in once both are through.
void tst_logon::closeEndingAroundTheCheckLetsTheUserIn()
{
    QFETCH(bool, checkEndsFirst);
    PasswordQueue& queue = m_f->console().PasswordChecks();
    std::optional<BusyWorkers> workers;
    int started = 0;
    const auto second = comeBackWhileTheCloseIsHeld(
        [&](LoopbackClient& client) {
            // The check is handed to the workers at once, without waiting for the close.
            QTRY_COMPARE(queue.startedCount(), started + 1);
            if (checkEndsFirst) {
                workers.reset();
                TestDBFunctions::PasswordPool()->waitForDone();
            }
            QCOMPARE(m_f->requestsBeforeMarker(client), QStringList());
        },
        [&] {
            workers.emplace();
            started = queue.startedCount();
        });
    QVERIFY(second);
    QTRY_VERIFY(!m_f->console().IsClosing(1));
    workers.reset();
    QCOMPARE(reply(*second), QString("Status->LoginSuccess|"));
    QCOMPARE(m_f->console().UserData().Item("Ann")->NetID, qint16(2));
}

void tst_logon::closeOutlastingTheWaitIsRefused_data()
{
    QTest::addColumn<bool>("checkWaits");
    QTest::newRow("check through") << false;
    QTest::newRow("check waiting for a worker") << true;
}

// A close that takes longer than two seconds: the "Login" is refused when the two seconds are
// up, while the close still goes on. The refusal does not wait for the password check, which
// may be kept from the workers by the work they still do (for the closing connection, say).
void tst_logon::closeOutlastingTheWaitIsRefused()
{
    QFETCH(bool, checkWaits);
    PasswordQueue& queue = m_f->console().PasswordChecks();
    std::optional<BusyWorkers> workers;
    std::optional<CloseWaitTimers> timers;
    int started = 0;
    const auto second = comeBackWhileTheCloseIsHeld(
        [&](LoopbackClient& client) {
            timers->listenTo(client);
            QTRY_COMPARE(queue.startedCount(), started + 1);
            QCOMPARE(reply(client), QString("Error->LoginFailed|User is already logged on."));
            QVERIFY2(timers->heardEarly == false, "the refusal came before the wait was up");
            QVERIFY(m_f->console().IsClosing(1));
        },
        [&] {
            if (checkWaits)
                workers.emplace();
            started = queue.startedCount();
            timers.emplace(m_f->console().Sockets());
        });
    QVERIFY(second);
    QTRY_VERIFY(!m_f->console().IsClosing(1));
    QVERIFY(!m_f->console().UserData().Item("Ann")->IsConnected());
    // The check, once through, changes nothing and sends nothing more.
    workers.reset();
    TestDBFunctions::PasswordPool()->waitForDone();
    QTRY_COMPARE(queue.waitingCount(), 0);
    QCOMPARE(m_f->requestsBeforeMarker(*second), QStringList());
    QVERIFY(!m_f->console().UserData().Item("Ann")->IsConnected());
    second->send("NOOP");
    QCOMPARE(reply(*second), QString("NOOP->OK|"));
}

void tst_logon::refusalComesWhenTheWaitIsUp_data()
{
    QTest::addColumn<bool>("checkWaits");
    QTest::newRow("check through") << false;
    QTest::newRow("check waiting for a worker") << true;
}

// The refusal of a "Login" whose user's close outlasts the wait comes two seconds after the
// "Login": not before a precise timer of a little less started once the server has the "Login",
// nor later than one of the same length, when the refusal is already on its way to the client.
void tst_logon::refusalComesWhenTheWaitIsUp()
{
    QFETCH(bool, checkWaits);
    std::optional<BusyWorkers> workers;
    std::optional<CloseWaitTimers> timers;
    const auto second = comeBackWhileTheCloseIsHeld(
        [&](LoopbackClient& client) {
            timers->listenTo(client);
            QCOMPARE(reply(client), QString("Error->LoginFailed|User is already logged on."));
            QVERIFY2(timers->heardEarly == false, "the refusal came before the wait was up");
            QVERIFY(m_f->console().IsClosing(1));
            QTRY_VERIFY(timers->heardAtTheEnd.has_value());
        },
        [&] {
            if (checkWaits)
                workers.emplace();
            timers.emplace(m_f->console().Sockets());
        });
    QVERIFY(second);
    QVERIFY2(timers->heardAtTheEnd.value_or(false), "the refusal came after a timer of the wait's length");
    QTRY_VERIFY(!m_f->console().IsClosing(1));
    workers.reset();
}

void tst_logon::finishedCheckIsAnsweredAheadOfDeferredWork_data()
{
    QTest::addColumn<int>("backlogMs");
    QTest::newRow("half a second") << 500;
    QTest::newRow("two seconds") << 2000;
}

// Work the user-interface thread has deferred (what closing connections let go, say) waits in
// its queue; the answer of a password check that is through does not wait behind all of it.
void tst_logon::finishedCheckIsAnsweredAheadOfDeferredWork()
{
    QFETCH(int, backlogMs);
    PasswordQueue& queue = m_f->console().PasswordChecks();
    auto client = m_f->guest();
    QVERIFY(client);
    const int started = queue.startedCount();
    client->send("Login", "PC/ann", "secret");
    QTRY_COMPARE(queue.startedCount(), started + 1);
    // The check is through and its result handed over before any of the backlog is queued.
    TestDBFunctions::PasswordPool()->waitForDone();
    int done = 0;
    for (int i = 0; i < backlogMs; ++i)
        qm::onMainThread([&done] {
            QElapsedTimer spent;
            spent.start();
            while (spent.nsecsElapsed() < 1000000) {
            }
            ++done;
        });
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    QVERIFY2(done < backlogMs / 2, qPrintable(QStringLiteral("%1 of %2").arg(done).arg(backlogMs)));
    QTRY_COMPARE(done, backlogMs);
}

void tst_logon::repliesKeepTheOrderOfArrivals_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QStringList>("replies");
    const QStringList loginAnn{"Login", "PC/ann", "secret"};
    QTest::newRow("Login, NOOP") << "" << loginAnn << QStringList{"NOOP", "", ""}
                                 << QStringList{"Status->LoginSuccess|", "NOOP->OK|"};
    QTest::newRow("Login, TestList") << "" << loginAnn << QStringList{"TestList", "Ann", ""}
                                     << QStringList{"Status->LoginSuccess|",
                                                    "Status->LoginSuccess|Students|Ann|0"};
    QTest::newRow("Login of an Admins member, GetTest")
        << "" << QStringList{"Login", "PC/root", "toor"} << QStringList{"GetTest", "T3", ""}
        << QStringList{"Status->LoginSuccess|", "TestData|"};
    QTest::newRow("ChangePWD, LogOut")
        << "ann" << QStringList{"ChangePWD", "fresh", ""} << QStringList{"LogOut", "PC/ann", ""}
        << QStringList{"Status->PWDChanged|", "Status->OK|"};
    QTest::newRow("Session->Save, NOOP")
        << "ann" << QStringList{"Session->Save", "", ""} << QStringList{"NOOP", "", ""}
        << QStringList{"Status->OK|", "NOOP->OK|"};
    QTest::newRow("TestScore, GetTest")
        << "ann" << QStringList{"TestScore", "17", "20"} << QStringList{"GetTest", "T1", ""}
        << QStringList{"Status->OK|", "TestData|"};
}

// A request that waits on a password worker or on the disk is answered before the request
// the same client sent after it, which waits its turn; other connections go on meanwhile.
void tst_logon::repliesKeepTheOrderOfArrivals()
{
    QFETCH(QString, user);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QStringList, replies);
    auto client = m_f->guest();
    auto other = m_f->guest();
    QVERIFY(client && other);
    if (!user.isEmpty()) {
        client->send("Login", "PC/" + user, "secret");
        QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
        client->send("GetTest", "T1");
        QCOMPARE(client->nextRequest(), QString("TestData"));
    }
    BusyWorkers workers;
    SyncWorkerSeam syncs(m_f->root().path());
    syncs.hold();
    client->send(first[0], first[1], first[2]);
    // The first waits on a worker or the disk and holds the connection's later arrivals: the
    // second is not read meanwhile, and neither is answered.
    const qm::StreamSocket* socket = m_f->console().Sockets().client(1)->findChild<qm::StreamSocket*>();
    QVERIFY(socket);
    QTRY_VERIFY(!socket->isReading());
    client->send(second[0], second[1], second[2]);
    QCOMPARE(m_f->requestsBeforeMarker(*client), QStringList());
    QVERIFY(!socket->isReading());
    other->send("NOOP");
    QCOMPARE(other->nextRequest(), QString("NOOP->OK"));
    workers.release();
    syncs.release();
    QStringList heard;
    for (int i = 0; i < replies.size(); ++i)
        heard.append(reply(*client));
    QCOMPARE(heard, replies);
    if (first[0] == QStringLiteral("ChangePWD"))
        QVERIFY(TestDBFunctions::PasswordMatches(storedPassword("Ann"), "fresh"));
}

void tst_logon::logonSurvivesConnectionsChangingDuringBox_data()
{
    QTest::addColumn<bool>("anyUser");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("passwordUser");
    const QString on = QStringLiteral("Ann|Logon/Logoff|User has logged on.");
    QTest::newRow("password") << false << QStringList({on}) << "Ann";
    QTest::newRow("any user") << true << QStringList({on, on}) << "";
}

// The reply's query fails and its box serves other events while the logon is half done:
// connections come and go meanwhile, and the logon completes on its own connection.
void tst_logon::logonSurvivesConnectionsChangingDuringBox()
{
    QFETCH(bool, anyUser);
    QFETCH(QStringList, log);
    QFETCH(QString, passwordUser);
    auto client = m_f->guest();
    auto leaving = m_f->guest();
    QVERIFY(client && leaving);
    if (anyUser) {
        // A password logon first: the any-user logon below must take the right to change the
        // password away from the connection.
        client->send("Login", "PC/ann", "secret");
        QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
        m_f->console().AllowAnyUser = true;
    }
    breakPermissions();
    std::vector<std::unique_ptr<LoopbackClient>> newcomers;
    m_boxes.expect(PermissionsError, qm::MsgResult::Ok, [&] {
        // Enough new connections that a hash table of them would have to grow.
        for (int i = 0; i < 70; ++i) {
            newcomers.push_back(m_f->connectClient());
            QVERIFY(newcomers.back());
        }
        QTRY_COMPARE(m_f->console().Sockets().clientIndexes().size(), 72);
        leaving->close();
        QTRY_VERIFY(!m_f->console().UserData().Item("Guest2"));
        restorePermissions();
    });
    client->send("Login", "PC/ann", "secret");
    const auto success = client->next();
    QVERIFY(success);
    QCOMPARE(success->Request, QString("Status->LoginSuccess"));
    // The failed query lists no tests.
    QCOMPARE(success->Data, QString());
    const auto ann = m_f->console().UserData().Item("Ann");
    QVERIFY(ann->IsConnected());
    QCOMPARE(ann->NetID, qint16(1));
    QCOMPARE(m_f->console().UsernameByNetID(1), QString("Ann"));
    QVERIFY(!m_f->console().Users->hasRow("Guest1"));
    QCOMPARE(m_f->row("Ann").mid(2, 1), QStringList({"Yes"}));
    QTRY_COMPARE(m_f->logRows(), log);
    // The connection's own state took the logon: a password check lets it change the
    // password, an any-user logon takes that away.
    QCOMPARE(m_f->console().ClientStateOf(1)->PasswordUser, passwordUser);
    if (!passwordUser.isEmpty()) {
        client->send("ChangePWD", "new");
        QCOMPARE(client->nextRequest(), QString("Status->PWDChanged"));
    }
}

void tst_logon::logonBalloon_data()
{
    QTest::addColumn<bool>("anyUser");
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<bool>("balloon");
    QTest::newRow("password, minimised") << false << true << true << true;
    QTest::newRow("any user, minimised") << true << true << true << true;
    QTest::newRow("minimised, not notifying") << false << true << false << false;
    QTest::newRow("shown") << false << false << true << false;
}

void tst_logon::logonBalloon()
{
    QFETCH(bool, anyUser);
    QFETCH(bool, minimised);
    QFETCH(bool, notify);
    QFETCH(bool, balloon);
    ServerConsole& console = m_f->console();
    console.AllowAnyUser = anyUser;
    console.NotifyLogon = notify;
    console.setWindowState(minimised ? Qt::WindowMinimized : Qt::WindowNoState);
    QSignalSpy balloons(&console, &ServerConsole::BalloonRequested);
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    QCOMPARE(console.isMinimized(), minimised);
    QCOMPARE(balloons.size(), balloon ? 1 : 0);
    if (balloon) {
        // The stored name, whatever letter case the client sent.
        QCOMPARE(balloons[0], QVariantList({"User 'Ann' has logged on", "Quillmere: Logon Notification", 1}));
    }
}

QTEST_MAIN(tst_logon)
#include "tst_logon.moc"
