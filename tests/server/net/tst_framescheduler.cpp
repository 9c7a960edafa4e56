#include "platform/StreamSocket.h"
#include "platform/Task.h"
#include "server/console/ServerConsole.h"
#include "server/net/FrameScheduler.h"
#include "storage/TestDBFunctions.h"
#include "support/BusyWorkers.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"
#include "support/ProgramOrder.h"
#include "support/SyncWorkerSeam.h"

#include <QTest>

#include <memory>
#include <optional>

namespace {

// Frames written as "<request>:<arguments>:<data> ...", the data and arguments optional.
QList<MessageFrame> framesOf(const QString& text)
{
    QList<MessageFrame> frames;
    for (const QString& word : text.split(u' ')) {
        const QStringList parts = word.split(u':');
        frames.append({parts.value(0), parts.value(1), parts.value(2)});
    }
    return frames;
}

// The request and arguments of the next reply, "<none>" when none came.
QString reply(LoopbackClient& client)
{
    const std::optional<MessageFrame> frame = client.next();
    return frame ? frame->Request + u'|' + frame->Arguments : QStringLiteral("<none>");
}

// A console where Ann, of group Students, logs on with "secret".
std::unique_ptr<ConsoleFixture> consoleWithAnn()
{
    auto f = std::make_unique<ConsoleFixture>();
    f->addGroup("Students", false);
    f->addUser("Ann", TestDBFunctions::HashPassword("secret"), "Students");
    return f;
}

// A client that sent "Init" and logged on as Ann; null when it could not.
std::unique_ptr<LoopbackClient> annLoggedOn(ConsoleFixture& f)
{
    auto client = f.guest();
    if (!client)
        return nullptr;
    client->send("Login", "PC/ann", "secret");
    return client->nextRequest() == QStringLiteral("Status->LoginSuccess") ? std::move(client) : nullptr;
}

// Ann's console and client with the test T1 under way, once her "Session->Save" waits on a held
// sync and a "NOOP" waits behind it, handed over as the connection hands an arrival it read
// before the save held its arrivals.
struct SaveWaitingOnTheDisk {
    SaveWaitingOnTheDisk() : error(setUp()) {}

    FrameScheduler& frames() { return fixture->console().Frames(); }

    std::unique_ptr<ConsoleFixture> fixture = consoleWithAnn();
    SyncWorkerSeam syncs{fixture->root().path()};
    std::unique_ptr<LoopbackClient> client;
    qint16 index = 0;
    // Empty when it stands; otherwise what went wrong.
    const QString error;

private:
    QString setUp()
    {
        ConsoleFixture& f = *fixture;
        if (!f.error().isEmpty())
            return f.error();
        f.addTest("T1", "First", {"Students"});
        client = annLoggedOn(f);
        if (!client)
            return QStringLiteral("Ann did not log on");
        client->send("GetTest", "T1");
        if (client->nextRequest() != QStringLiteral("TestData"))
            return QStringLiteral("no TestData");
        index = f.console().Sockets().clientIndexes().constFirst();
        if (!inFlight(0))
            return QStringLiteral("requests still under way");
        syncs.hold();
        client->send("Session->Save");
        // Its handler stays under way until the held sync lets it reply.
        if (!inFlight(1))
            return QStringLiteral("the save is not under way");
        frames().serveFrames(index, {MessageFrame{"NOOP", "", ""}});
        return {};
    }
    bool inFlight(int count)
    {
        return qm::test::waitFor([&] { return frames().framesInFlight(index) == count; });
    }
};

// A scheduler over a request table of its own, on sockets that hold no connection, for
// connections 1 and 2. "Note" notes "<index> <arguments>"; "Wait" notes that it waits, holds
// its connection's arrivals until the gate opens, then notes that it is done.
class SchedulerRig {
    ClientDispatcher m_dispatcher;
    ServerSockets m_sockets;

public:
    SchedulerRig()
    {
        m_dispatcher.add(QStringLiteral("Note"),
                         [this](ClientRequest request) { return note(std::move(request)); });
        m_dispatcher.add(QStringLiteral("Wait"),
                         [this](ClientRequest request) { return wait(std::move(request)); });
        scheduler.addConnection(1);
        scheduler.addConnection(2);
    }

    // An arrival written as "<index> <frames>".
    void serve(const QString& text)
    {
        const qsizetype space = text.indexOf(u' ');
        scheduler.serveFrames(qint16(text.left(space).toInt()), framesOf(text.mid(space + 1)));
    }

    FrameScheduler scheduler{m_dispatcher, m_sockets};
    QStringList notes;
    qm::WaitList gate;

private:
    qm::Task<void> note(ClientRequest request)
    {
        notes.append(QString::number(request.Index) + u' ' + request.Arguments);
        co_return;
    }
    qm::Task<void> wait(ClientRequest request)
    {
        const QString who = QString::number(request.Index) + u' ' + request.Arguments;
        notes.append(who + QStringLiteral(" waits"));
        scheduler.holdArrivals(request.Index);
        qm::WaitList::Awaiter open = gate.wait();
        co_await open;
        notes.append(who + QStringLiteral(" done"));
        scheduler.releaseArrivals(request.Index);
    }
};

} // namespace

class tst_framescheduler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { QUILL_VERIFY_BOXES(m_boxes); }
    void arrivalsWaitForTheRequestHoldingThem_data();
    void arrivalsWaitForTheRequestHoldingThem();
    void holdsNest();
    void heldFramesGoBeforeAnArrivalAtTheirRelease_data();
    void heldFramesGoBeforeAnArrivalAtTheirRelease();
    void longRunGivesOtherConnectionsATurn();
    void requestBehindASaveIsAnsweredAfterIt();
    void arrivalReadAtTheEndOfASaveIsAnsweredAfterTheHeldOnes();
    void longRunAndTheArrivalHeldAtItsTurnAreAnsweredInOrder();
    void closeWithArrivalsHeldBehindALogonFinishes_data();
    void closeWithArrivalsHeldBehindALogonFinishes();

private:
    MsgBoxScript m_boxes;
};

void tst_framescheduler::arrivalsWaitForTheRequestHoldingThem_data()
{
    QTest::addColumn<QStringList>("arrivals");
    QTest::addColumn<QStringList>("whileHeld");
    QTest::addColumn<QStringList>("afterwards");
    QTest::newRow("one arrival behind the request")
        << QStringList{"1 Wait:a", "1 Note:b"} << QStringList{"1 a waits"}
        << QStringList{"1 a waits", "1 a done", "1 b"};
    QTest::newRow("held arrivals keep their order")
        << QStringList{"1 Wait:a", "1 Note:b Note:c", "1 Note:d"} << QStringList{"1 a waits"}
        << QStringList{"1 a waits", "1 a done", "1 b", "1 c", "1 d"};
    QTest::newRow("the request's own arrival goes on first")
        << QStringList{"1 Wait:a Note:b", "1 Note:c"} << QStringList{"1 a waits"}
        << QStringList{"1 a waits", "1 a done", "1 b", "1 c"};
    QTest::newRow("a request held behind it waits in its turn")
        << QStringList{"1 Wait:a", "1 Wait:b", "1 Note:c"} << QStringList{"1 a waits"}
        << QStringList{"1 a waits", "1 a done", "1 b waits", "1 b done", "1 c"};
    QTest::newRow("another connection is not held")
        << QStringList{"1 Wait:a", "1 Note:b", "2 Note:x"} << QStringList{"1 a waits", "2 x"}
        << QStringList{"1 a waits", "2 x", "1 a done", "1 b"};
}

// A request that waits on work of the server's holds the arrivals its connection sent after it:
// they are handed to their handlers only once it is through, in the order they came.
void tst_framescheduler::arrivalsWaitForTheRequestHoldingThem()
{
    QFETCH(QStringList, arrivals);
    QFETCH(QStringList, whileHeld);
    QFETCH(QStringList, afterwards);
    SchedulerRig rig;
    for (const QString& text : std::as_const(arrivals))
        rig.serve(text);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(rig.notes, whileHeld);
    // The waiting request's arrival, and the held ones counted as one, for a close to wait on.
    QCOMPARE(rig.scheduler.framesInFlight(1), 2);
    // Each waiting request is let go once it waits.
    const qsizetype waits = afterwards.filter(QStringLiteral(" waits")).size();
    for (qsizetype opened = 0; opened < waits; ++opened) {
        QTRY_COMPARE(rig.notes.filter(QStringLiteral(" waits")).size(), opened + 1);
        rig.gate.wakeAll();
    }
    QTRY_COMPARE(rig.notes, afterwards);
    QTRY_COMPARE(rig.scheduler.framesInFlight(1), 0);
}

// Holds nest, a release without a hold does nothing, and what the last release lets go is
// served on a later pass, after the releasing request's own steps: after the first of two
// releases nothing is served, even once the work deferred meanwhile has run, and what comes
// then is held too.
void tst_framescheduler::holdsNest()
{
    SchedulerRig rig;
    rig.scheduler.releaseArrivals(1);
    rig.scheduler.holdArrivals(1);
    rig.scheduler.holdArrivals(1);
    rig.serve(QStringLiteral("1 Note:a"));
    rig.scheduler.releaseArrivals(1);
    QVERIFY(qm::test::deferredWorkRan());
    QVERIFY(rig.notes.isEmpty());
    rig.serve(QStringLiteral("1 Note:b"));
    QVERIFY(rig.notes.isEmpty());
    rig.scheduler.releaseArrivals(1);
    QVERIFY(rig.notes.isEmpty());
    QTRY_COMPARE(rig.notes, QStringList({"1 a", "1 b"}));
    QCOMPARE(rig.scheduler.framesInFlight(1), 0);
}

void tst_framescheduler::heldFramesGoBeforeAnArrivalAtTheirRelease_data()
{
    // "hold" and "release" are connection 1's; the other steps are arrivals.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("atOnce");
    QTest::addColumn<QStringList>("afterwards");
    QTest::newRow("an arrival at the release") << QStringList{"hold", "1 Note:a", "release", "1 Note:b"}
                                               << QStringList{} << QStringList{"1 a", "1 b"};
    QTest::newRow("held arrivals and two at the release")
        << QStringList{"hold", "1 Note:a Note:b", "1 Note:c", "release", "1 Note:d", "1 Note:e"}
        << QStringList{} << QStringList{"1 a", "1 b", "1 c", "1 d", "1 e"};
    QTest::newRow("held again before they are served")
        << QStringList{"hold", "1 Note:a", "release", "hold", "1 Note:b", "release", "1 Note:c"}
        << QStringList{} << QStringList{"1 a", "1 b", "1 c"};
    QTest::newRow("another connection's arrival at the release")
        << QStringList{"hold", "1 Note:a", "release", "2 Note:x"} << QStringList{"2 x"}
        << QStringList{"2 x", "1 a"};
}

// What a release lets go is served on a later pass; an arrival of the same connection that
// comes before then, as when its socket is read again at once, waits behind it.
void tst_framescheduler::heldFramesGoBeforeAnArrivalAtTheirRelease()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, atOnce);
    QFETCH(QStringList, afterwards);
    SchedulerRig rig;
    for (const QString& step : std::as_const(steps)) {
        if (step == QStringLiteral("hold"))
            rig.scheduler.holdArrivals(1);
        else if (step == QStringLiteral("release"))
            rig.scheduler.releaseArrivals(1);
        else
            rig.serve(step);
    }
    QCOMPARE(rig.notes, atOnce);
    QTRY_COMPARE(rig.notes, afterwards);
    QCOMPARE(rig.scheduler.framesInFlight(1), 0);
}

// A run of frames longer than a turn lets another connection in after FramesPerTurn frames;
// the arrival its own connection sent meanwhile waits until the run is through.
void tst_framescheduler::longRunGivesOtherConnectionsATurn()
{
    constexpr int Run = 100;
    static_assert(Run > FrameScheduler::FramesPerTurn && Run <= 2 * FrameScheduler::FramesPerTurn);
    SchedulerRig rig;
    QStringList run{"1"};
    QStringList expected;
    for (int i = 0; i < Run; ++i) {
        run.append(QStringLiteral("Note:%1").arg(i));
        expected.append(QStringLiteral("1 %1").arg(i));
    }
    rig.serve(run.join(u' '));
    QCOMPARE(rig.notes, expected.mid(0, FrameScheduler::FramesPerTurn));
    rig.serve(QStringLiteral("1 Note:later"));
    rig.serve(QStringLiteral("2 Note:other"));
    expected.insert(FrameScheduler::FramesPerTurn, QStringLiteral("2 other"));
    expected.append(QStringLiteral("1 later"));
    QTRY_COMPARE(rig.notes, expected);
    QCOMPARE(rig.scheduler.framesInFlight(1), 0);
}

// A request that comes while "Session->Save" waits on the disk, handed over as the connection
// hands an arrival it read before the save held its arrivals, is answered after the save.
void tst_framescheduler::requestBehindASaveIsAnsweredAfterIt()
{
    SaveWaitingOnTheDisk save;
    QVERIFY2(save.error.isEmpty(), qPrintable(save.error));
    QCOMPARE(save.frames().framesInFlight(save.index), 2);
    QCOMPARE(save.fixture->requestsBeforeMarker(*save.client), QStringList());
    save.syncs.release();
    QCOMPARE(reply(*save.client), QString("Status->OK|"));
    QCOMPARE(reply(*save.client), QString("NOOP->OK|"));
    QTRY_COMPARE(save.frames().framesInFlight(save.index), 0);
}

// As "Session->Save" ends its wait on the disk, the connection is read again and hands over a
// request at once, before the one held behind the save has been served: the replies come in
// the order the requests came.
void tst_framescheduler::arrivalReadAtTheEndOfASaveIsAnsweredAfterTheHeldOnes()
{
    SaveWaitingOnTheDisk save;
    QVERIFY2(save.error.isEmpty(), qPrintable(save.error));
    const qm::StreamSocket* socket =
        save.fixture->console().Sockets().client(save.index)->findChild<qm::StreamSocket*>();
    QVERIFY(socket);
    QVERIFY(!socket->isReading());
    // The sync ends on a later pass, where the save lets its hold go; this comes straight after.
    save.syncs.release();
    bool readAgain = false;
    qm::onMainThread([&] {
        readAgain = socket->isReading();
        save.frames().serveFrames(save.index, {MessageFrame{"TestList", "Ann", ""}});
    });
    QCOMPARE(reply(*save.client), QString("Status->OK|"));
    QVERIFY(readAgain);
    QCOMPARE(reply(*save.client), QString("NOOP->OK|"));
    QCOMPARE(reply(*save.client), QString("Status->LoginSuccess|Students|Ann|0"));
    QTRY_COMPARE(save.frames().framesInFlight(save.index), 0);
}

// A client sends more requests in one write than a turn takes; the arrival the connection hands
// over while that run waits for its turn is answered after every one of them.
void tst_framescheduler::longRunAndTheArrivalHeldAtItsTurnAreAnsweredInOrder()
{
    const auto fixture = consoleWithAnn();
    ConsoleFixture& f = *fixture;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    const auto client = annLoggedOn(f);
    QVERIFY(client);
    const qint16 index = f.console().Sockets().clientIndexes().constFirst();
    constexpr int Run = 100;
    static_assert(Run > FrameScheduler::FramesPerTurn);
    // The console serves the run first: when this sees it, the run waits for its turn.
    bool handedOver = false;
    connect(&f.console().Sockets(), &ServerSockets::clientFrames, this,
            [&](qint16 from, const QList<MessageFrame>& arrived) {
                if (from != index || arrived.size() != Run || handedOver)
                    return;
                handedOver = true;
                f.console().Frames().serveFrames(index, {MessageFrame{"TestList", "Ann", ""}});
            });
    client->sendRaw(MessageFrame::encode("NOOP", "", "").repeated(Run));
    for (int i = 0; i < Run; ++i)
        QCOMPARE(reply(*client), QString("NOOP->OK|"));
    QCOMPARE(reply(*client), QString("Status->LoginSuccess|Students|Ann|0"));
    QVERIFY(handedOver);
}

void tst_framescheduler::closeWithArrivalsHeldBehindALogonFinishes_data()
{
    QTest::addColumn<QStringList>("held");
    QTest::newRow("NOOP, TestList") << QStringList{"NOOP", "TestList:Ann"};
    QTest::newRow("a second Login, NOOP") << QStringList{"Login:PC/ann:secret", "NOOP"};
}

// A connection closes while its "Login" waits on a password worker and two later arrivals wait
// behind it: the close waits for all of them, then finishes, and the user logs on again.
void tst_framescheduler::closeWithArrivalsHeldBehindALogonFinishes()
{
    QFETCH(QStringList, held);
    const auto fixture = consoleWithAnn();
    ConsoleFixture& f = *fixture;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    auto client = f.guest();
    QVERIFY(client);
    const qint16 index = f.console().Sockets().clientIndexes().constFirst();
    PasswordQueue& queue = f.console().PasswordChecks();
    FrameScheduler& frames = f.console().Frames();
    std::optional<BusyWorkers> workers(std::in_place);
    const int started = queue.startedCount();
    client->send("Login", "PC/ann", "secret");
    QTRY_COMPARE(queue.startedCount(), started + 1);
    for (const QString& text : std::as_const(held))
        frames.serveFrames(index, framesOf(text));
    QCOMPARE(frames.framesInFlight(index), 2);
    client->close();
    QTRY_VERIFY(f.console().IsClosing(index));
    QVERIFY(qm::test::deferredWorkRan());
    QVERIFY(f.console().IsClosing(index));
    workers.reset();
    QTRY_VERIFY(!f.console().IsClosing(index));
    QCOMPARE(frames.framesInFlight(index), 0);
    QVERIFY(!f.console().UserData().Item("Guest1"));
    QVERIFY(!f.console().UserData().Item("Ann")->IsConnected());
    auto again = f.connectClient();
    QVERIFY(again);
    again->send("Login", "PC/ann", "secret");
    QCOMPARE(reply(*again), QString("Status->LoginSuccess|"));
    QCOMPARE(f.console().UserData().Item("Ann")->NetID, qint16(2));
}

QTEST_MAIN(tst_framescheduler)
#include "tst_framescheduler.moc"
