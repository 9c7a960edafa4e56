#include "BadMode.h"

#include "BenchData.h"
#include "Candidates.h"
#include "Client.h"
#include "Cpus.h"
#include "PasswordChecks.h"
#include "RootQueries.h"
#include "Server.h"
#include "SlowClient.h"
#include "Stats.h"
#include "Targets.h"
#include "WaitFor.h"

#include "server/net/MessageFrame.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace bench {
namespace {

// Bad-input mode: the wrong-password flood beside 50 candidates.
constexpr int FloodConnections = 20;
constexpr int FloodCandidates = 50;
constexpr int FloodSeconds = 10;
constexpr int FloodReplyTimeoutMs = 2000;
// The loads of bad mode that misbehave beside 50 candidates, each on a server of its own.
constexpr int FrameFlooders = 80;
constexpr int FrameFloodSeconds = 30;
// Each flooder writes this many frames at this interval: some 8,000 frames a second in all.
constexpr int FramesPerBatch = 5;
constexpr int FrameBatchIntervalMs = 50;
constexpr int UnreadRequests = 400;
constexpr int UnreadSeconds = 30;
// The slow reader: an "Admins" member reads a large test at a slow network's pace, sending "NOOP"
// now and then, for half as long again as the idle time after which a silent client is closed.
constexpr int SlowReaderBytesPerSecond = 25000;
constexpr int SlowReaderSeconds = 90;
// The slow monitor: an "Admins" member watches the test at this pace while candidates of their
// own answer again and again, each answer right after the reply to the one before, with a long
// statement that every monitoring row carries.
constexpr int MonitorBytesPerSecond = 20000;
constexpr int MonitorSeconds = 60;
constexpr int FastAnswerers = 5;
constexpr int AnswerStatementChars = 1000;
// The chat rooms: clients each join channels of their own, then send a line now and then.
constexpr int ChatRoomClients = 20;
constexpr int ChannelsPerClient = 100;
constexpr int ChatLineIntervalMs = 500;
constexpr int ChatLineSeconds = 30;
// The chat flood: logged-on connections write random chat requests about a few channels, at the
// pace of the frame flood, without reading; an account of theirs logs on again after it.
constexpr int ChatFlooders = 80;
constexpr int ChatFloodSeconds = 30;
constexpr int ChatFloodChannels = 50;
constexpr int RelogonAfterMs = 2000;
constexpr int RelogonGoalMs = 5000;
// How long the account logging on again keeps trying while it is refused.
constexpr int RelogonPatienceMs = 30000;
constexpr int CrowdConnections = 1300;
constexpr int CrowdSeconds = 10;
constexpr rlim_t CrowdServerDescriptors = 1024;
constexpr int LoadProbeIntervalMs = 20;

// A connection that sends "Login" with a wrong password, one frame at a time, each after the
// reply to the one before, until the flood is over; logs on again when the server closes it.
qm::Task<void> flooder(Run& run, const bool& over, int account, int& attempts, int& running)
{
    ++running;
    std::unique_ptr<Client> client;
    // A fresh connection in place of the one before, which may still be in its own signal.
    const auto renew = [&client, &run] {
        if (client) {
            client->drop();
            client.release()->deleteLater();
        }
        client = std::make_unique<Client>(run.stats);
        client->setReplyTimeout(FloodReplyTimeoutMs);
    };
    renew();
    bool connected = false;
    while (!over) {
        if (!connected) {
            connected = (co_await client->connectTo(run.port)).Request == "<connected>" &&
                        (co_await client->request("flood Init", "Init")).Request == "Init->Echo";
            if (!connected) {
                renew();
                co_await qm::pause(20);
                continue;
            }
        }
        const MessageFrame reply = co_await client->request("flood Login", "Login",
                                                            "BENCHPC/" + userName(account), "wrong-password");
        ++attempts;
        if (reply.Request == "<closed>" || reply.Request == "<timeout>") {
            renew();
            connected = false;
        }
    }
    client->drop();
    client.release()->deleteLater();
    --running;
}

// The abuse one bad-input connection sends; the kind is picked by the connection's number.
qm::Task<void> badClient(Run& run, int index)
{
    Client client(run.stats);
    if ((co_await client.connectTo(run.port)).Request != "<connected>") {
        run.stats.error("bad input: no connection");
        co_return;
    }
    const QString name = QStringLiteral("BENCHPC/Bad%1").arg(index);
    switch (index % 8) {
    case 0: { // a frame cut at every byte
        const QByteArray frame = MessageFrame::encode("Init", {}, {});
        for (char byte : frame) {
            client.writeRaw(QByteArray(1, byte));
            co_await qm::pause(1);
        }
        client.send("NOOP");
        co_await Client::FrameAwaiter{&client};
        break;
    }
    case 1: { // no end marker until past the receive buffer cap
        client.writeRaw("<START DATA>\r\nInit\r\n\r\n");
        const QByteArray chunk(1 << 20, 'x');
        for (int i = 0; i < 17 && client.isConnected(); ++i) {
            client.writeRaw(chunk);
            co_await qm::pause(5);
        }
        const MessageFrame end = co_await Client::FrameAwaiter{&client};
        if (end.Request != "<closed>")
            run.stats.error("over-long frame did not close the connection: " + end.Request);
        break;
    }
    case 2: { // 1 MiB data lines
        co_await client.request("bad", "Init");
        co_await client.request("bad", "Login", name, "x");
        co_await client.request("bad", "Session->VariableChange", "Big", QString(1 << 20, 'v'));
        co_await client.request("bad", "Question#", "1", QString(1 << 20, '|'));
        co_await client.request("bad", "Session->Save");
        break;
    }
    case 3: { // unknown and lower-case requests get no reply
        for (const char* request : {"init", "LOGIN", "Bogus", "getTest", "noop", ""})
            client.send(request, "x", "y");
        const MessageFrame reply = co_await client.request("bad", "NOOP");
        if (reply.Request != "NOOP->OK")
            run.stats.error("unknown request answered: " + reply.Request);
        break;
    }
    case 4: { // hostile user names
        co_await client.request("bad", "Init");
        for (const QString& user : {QStringLiteral("../../../evil%1"), QStringLiteral("a/../../evil%1"),
                                    QStringLiteral("Guest%1"), QStringLiteral("ctl\x01%1"),
                                    QStringLiteral(""), QStringLiteral("sub/"), QStringLiteral("..")}) {
            co_await client.request(
                "bad", "Login",
                "BENCHPC/" + QString(user).replace(QStringLiteral("%1"), QString::number(index)), "x");
            co_await client.request("bad", "Session->VariableChange", "v", "1");
            co_await client.request("bad", "Session->Save");
        }
        break;
    }
    case 5: { // hostile test IDs
        co_await client.request("bad", "Init");
        co_await client.request("bad", "Login", name, "x");
        for (const QString& id : {QStringLiteral("../../../etc/passwd"), QStringLiteral(".."),
                                  QStringLiteral("T\x01"), QStringLiteral("a/../../b"), QString(QChar(0))}) {
            const MessageFrame reply = co_await client.request("bad", "GetTest", id);
            if (reply.Request != "Error->OpenTestDenied")
                run.stats.error("test ID \"" + id + "\" answered " + reply.Request);
        }
        break;
    }
    case 6: { // non-numeric scores
        co_await client.request("bad", "Init");
        co_await client.request("bad", "Login", name, "x");
        co_await client.request("bad", "GetTest", TestId);
        co_await client.request("bad", "TestScore", "abc", "1e999x");
        break;
    }
    default: { // raw garbage and frames broken by bare line breaks
        QByteArray garbage;
        for (int i = 0; i < 65536; ++i)
            garbage.append(char(QRandomGenerator::global()->bounded(256)));
        client.writeRaw(garbage);
        client.writeRaw("<START DATA>\r\nNOOP\r\n\r\nbroken\r\nline\r\n<END DATA>\r\n");
        co_await qm::pause(100);
        break;
    }
    }
    client.drop();
}

// One bad-input connection, counted as done however it ended.
qm::Task<void> badConnection(Run& run, int index, std::vector<bool>& done)
{
    qm::Task<void> abuse = badClient(run, index);
    co_await abuse;
    done[size_t(index)] = true;
    ++run.finished;
}

// Frames of every request a client may send, with arguments for the connection's own account:
// half of its logons have the right password.
QByteArray randomFrame(QRandomGenerator& random, int account)
{
    const QString user = userName(account);
    const QString logon = "BENCHPC/" + user;
    const int number = int(random.bounded(1, QuestionCount + 1));
    const QString channel = QStringLiteral("Bench%1.").arg(random.bounded(3)) + user;
    const QString password =
        random.bounded(2) ? QString::fromLatin1(Password) : QStringLiteral("wrong-%1").arg(random.generate());
    struct Kind {
        const char* request;
        QString arguments;
        QString data;
    };
    const Kind kinds[] = {
        {"Init", {}, {}},
        {"Login", logon, password},
        {"TestList", user, {}},
        {"ChangePWD", QString::fromLatin1(Password), {}},
        {"LogOut", logon, {}},
        {"TestState", QStringLiteral("Busy"), {}},
        {"Question#", QString::number(number), questionReport(number)},
        {"Session->VariableChange", QStringLiteral("v%1").arg(number), QString::number(number)},
        {"Session->Save", {}, {}},
        {"GetTest", TestId, {}},
        {"GetSession", {}, {}},
        {"TestScore", QString::number(number), QString::number(QuestionCount)},
        {"TestScoreCustom", {}, QStringLiteral("Pass")},
        {"RemoveTestFromUser", {}, {}},
        {"AdminListenTest", TestId, {}},
        {"TestwideMessage", TestId, QStringLiteral("Hello")},
        {"NOOP", {}, {}},
        {"Message->OK", {}, {}},
        {"Chat->GetUserList", channel, {}},
        {"Chat->RemoveUser", channel, {}},
        {"Chat->KickUser", channel + '.' + user, {}},
        {"ChatData", channel + '.', QStringLiteral("hello")},
        {"ChatDataSilent", channel + '.', QStringLiteral("hello")},
    };
    const Kind& kind = kinds[random.bounded(int(std::size(kinds)))];
    return MessageFrame::encode(QString::fromLatin1(kind.request), kind.arguments, kind.data);
}

// Chat requests about ChatFloodChannels channels and the other flooders: joins, leaves, kicks and
// lines, each line spoken by the connection's own user to a random member.
QByteArray randomChatFrame(QRandomGenerator& random, int account)
{
    const QString user = userName(account);
    const QString member = userName(FloodCandidates + int(random.bounded(ChatFlooders)));
    const QString channel = QStringLiteral("Flood%1").arg(random.bounded(ChatFloodChannels));
    switch (random.bounded(4)) {
    case 0: return MessageFrame::encode("Chat->GetUserList", channel, {});
    case 1: return MessageFrame::encode("Chat->RemoveUser", channel, {});
    case 2: return MessageFrame::encode("Chat->KickUser", channel + '.' + member, {});
    default: break;
    }
    return MessageFrame::encode("ChatData", channel + '.' + user + '.' + member,
                                QStringLiteral("line %1").arg(random.generate()));
}

using FrameMaker = QByteArray (*)(QRandomGenerator&, int account);

// What the loads of bad mode share: the flag that ends them, how many still run, and what each
// load counts.
struct Load {
    bool over = false;
    int running = 0;
    qint64 framesSent = 0;
    int admitted = 0;
    int turnedAway = 0;
    // The chat-room clients that have joined all their channels.
    int joined = 0;
    SlowClient::Result slow;
    // The flooder's account logging on again after the chat flood: refusals, and whether and
    // how soon (from its first "Login") it got in.
    int relogonRefusals = 0;
    bool relogonDone = false;
    double relogonMs = -1;
};

// A connection that writes random frames and never reads the replies; with logOnFirst it logs on
// with its account's password before the flood.
qm::Task<void> frameFlooder(Run& run, Load& load, int account, FrameMaker makeFrame, bool logOnFirst)
{
    ++load.running;
    Client client(run.stats);
    bool ok = (co_await client.connectTo(run.port)).Request == "<connected>";
    if (ok && logOnFirst)
        ok = co_await logOn(client, run, account, true, "flooders' Login");
    if (ok) {
        client.stopReading();
        QRandomGenerator random{quint32(account)};
        while (!load.over) {
            QByteArray batch;
            for (int i = 0; i < FramesPerBatch; ++i)
                batch += makeFrame(random, account);
            client.writeRaw(batch);
            load.framesSent += FramesPerBatch;
            co_await qm::pause(FrameBatchIntervalMs);
        }
    }
    client.drop();
    --load.running;
}

// A slow client for as long as the load goes on.
qm::Task<void> slowClient(Run& run, Load& load, QByteArray request, int bytesPerSecond)
{
    ++load.running;
    SlowClient client(run.port, std::move(request), bytesPerSecond);
    client.start();
    while (!load.over)
        co_await qm::pause(100);
    load.slow = client.stop();
    if (!load.slow.loggedOn)
        run.stats.error("the slow client did not log on");
    --load.running;
}

// A candidate who answers the test again and again with long statements, each answer right after
// the reply to the one before, until the load is over.
qm::Task<void> fastAnswerer(Run& run, Load& load, int account)
{
    ++load.running;
    Client client(run.stats);
    bool ok = (co_await client.connectTo(run.port)).Request == "<connected>" &&
              co_await logOn(client, run, account, true, "answerers' Login") &&
              (co_await client.request("answerers' GetTest", "GetTest", TestId)).Request == "TestData";
    for (int q = 0; ok && !load.over; ++q) {
        const int number = q % QuestionCount + 1;
        ok = co_await expectOk(client, run, "answerers' Question#", "Question#", QString::number(number),
                               questionReport(number, AnswerStatementChars));
        ++load.framesSent;
    }
    client.drop();
    --load.running;
}

QString roomChannel(int client, int channel)
{
    return QStringLiteral("Room%1x%2").arg(client, 2, 10, QChar('0')).arg(channel, 3, 10, QChar('0'));
}

// A logged-on client that joins ChannelsPerClient channels of its own, then sends a line to one
// of them every ChatLineIntervalMs, timed to its echo, until the load is over.
qm::Task<void> chatRoomClient(Run& run, Load& load, int index)
{
    ++load.running;
    const int account = FloodCandidates + index;
    const QString user = userName(account);
    Client client(run.stats);
    bool ok = (co_await client.connectTo(run.port)).Request == "<connected>" &&
              co_await logOn(client, run, account, true, "chat rooms' Login");
    for (int c = 0; ok && c < ChannelsPerClient; ++c) {
        // The joiner hears its own join before the list.
        const MessageFrame reply = co_await client.request("Chat->GetUserList", "Chat->GetUserList",
                                                           roomChannel(index, c), {}, "Chat->UserList");
        ok = reply.Request == "Chat->UserList";
        if (!ok)
            run.stats.error("chat join: " + reply.Request);
    }
    ++load.joined;
    QRandomGenerator random{quint32(account)};
    while (ok && !load.over) {
        const QString channel = roomChannel(index, int(random.bounded(ChannelsPerClient)));
        const MessageFrame echo =
            co_await client.request("ChatData", "ChatData", channel + '.' + user + '.' + user,
                                    QStringLiteral("line %1").arg(load.framesSent));
        ok = echo.Request == "ChatData";
        if (!ok)
            run.stats.error("chat line: " + echo.Request);
        ++load.framesSent;
        co_await qm::pause(ChatLineIntervalMs);
    }
    client.drop();
    --load.running;
}

// An "Admins" member who asks for the large test again and again in one write and reads
// nothing.
qm::Task<void> unreadReader(Run& run, Load& load)
{
    ++load.running;
    Client client(run.stats);
    const bool ok = (co_await client.connectTo(run.port)).Request == "<connected>" &&
                    (co_await client.request("unread Init", "Init")).Request == "Init->Echo" &&
                    (co_await client.request("unread Login", "Login", QStringLiteral("BENCHPC/") + AdminName,
                                             QString::fromLatin1(Password)))
                            .Request == "Status->LoginSuccess";
    if (!ok)
        run.stats.error("the unread reader did not log on");
    client.stopReading();
    client.writeRaw(MessageFrame::encode("GetTest", LargeTestId, {}).repeated(UnreadRequests));
    while (!load.over)
        co_await qm::pause(100);
    client.drop();
    --load.running;
}

// One of a crowd that connects, says "Init" and stays until the load is over; a connection
// the server closes at once was turned away.
qm::Task<void> crowdMember(Run& run, Load& load)
{
    ++load.running;
    Client client(run.stats);
    client.setReplyTimeout(10000);
    const bool connected = (co_await client.connectTo(run.port)).Request == "<connected>";
    const MessageFrame reply = connected ? co_await client.request("crowd Init", "Init") : MessageFrame{};
    if (reply.Request == "Init->Echo")
        ++load.admitted;
    else
        ++load.turnedAway;
    while (!load.over && client.isConnected())
        co_await qm::pause(250);
    client.drop();
    --load.running;
}

// A candidate who logs on once the load is over; its "Login" is timed under the kind given.
qm::Task<void> lateLogon(Run& run, int account, bool& done)
{
    Client client(run.stats);
    const bool connected = (co_await client.connectTo(run.port)).Request == "<connected>";
    if (!connected || !co_await logOn(client, run, account, true, "Login after the load"))
        run.stats.error("no logon after the load");
    client.close();
    done = true;
}

// RelogonAfterMs after the load has closed its connections, the account of one of them logs on
// again; each refusal because the server still holds the closed connection's logon is followed by
// another "Login", until it gets in or RelogonPatienceMs have passed since the first.
qm::Task<void> relogon(Run& run, Load& load, int account)
{
    co_await qm::pause(RelogonAfterMs);
    Client client(run.stats);
    bool ok = (co_await client.connectTo(run.port)).Request == "<connected>" &&
              (co_await client.request("relogon Init", "Init")).Request == "Init->Echo";
    QElapsedTimer clock;
    clock.start();
    while (ok && clock.elapsed() < RelogonPatienceMs) {
        const MessageFrame reply =
            co_await client.request("relogon Login", "Login", "BENCHPC/" + userName(account), Password);
        if (reply.Request == "Status->LoginSuccess") {
            load.relogonMs = clock.nsecsElapsed() / 1e6;
            break;
        }
        ok = reply.Arguments == AlreadyLoggedOn;
        if (!ok) {
            run.stats.error("logon again after the load: " + reply.Request + " " + reply.Arguments);
            break;
        }
        ++load.relogonRefusals;
        co_await qm::pause(100);
    }
    client.close();
    load.relogonDone = true;
}

struct FloodResult {
    Stats stats;
    int finished = 0;
    int attempts = 0;
    double seconds = 0;
};

// FloodCandidates candidates log on at once and take their test, with flooding connections
// (each sending wrong passwords for accounts of its own) or without.
FloodResult runFloodPhase(const QString& program, int flooding)
{
    FloodResult result;
    Server server;
    if (!server.prepare(program, FloodCandidates + FloodConnections, false) || !server.start()) {
        std::fprintf(stderr, "the server did not start\n");
        return result;
    }
    Run run;
    run.port = server.clientPort();
    run.clock.start();
    bool floodOver = false;
    int flooders = 0;
    for (int i = 0; i < flooding; ++i)
        qm::spawn(flooder(run, floodOver, FloodCandidates + i, result.attempts, flooders));
    QElapsedTimer flood;
    flood.start();
    // The flood is under way before the candidates come.
    waitFor([&] { return result.attempts >= flooding; }, 5000);
    Plan plan;
    plan.waitForLogons = false;
    for (int i = 0; i < FloodCandidates; ++i)
        qm::spawn(candidate(run, i, plan));
    waitFor([&] { return run.finished == FloodCandidates; }, 300000);
    waitFor([&] { return flood.elapsed() >= FloodSeconds * 1000; }, FloodSeconds * 1000);
    floodOver = true;
    waitFor([&] { return flooders == 0; }, FloodReplyTimeoutMs * 2);
    result.seconds = flood.elapsed() / 1e3;
    server.stop();
    result.stats = run.stats;
    result.finished = run.completed;
    return result;
}

enum class BadLoad { None, Frames, Unread, Crowd, SlowReader, SlowMonitor, ChatRooms, ChatFlood };

// The loads of bad mode in the order they run, with the key that picks them, the name they show
// under, how long each goes on once under way, and whether the server's memory above no load is
// held to its target.
struct BadLoadRow {
    BadLoad kind;
    const char* key;
    const char* name;
    int seconds;
    bool memoryGoal;
};
constexpr BadLoadRow BadLoads[] = {
    {BadLoad::None, "none", "no load", 0, false},
    {BadLoad::Frames, "frames", "random frames", FrameFloodSeconds, true},
    {BadLoad::Unread, "unread", "unread test", UnreadSeconds, true},
    {BadLoad::Crowd, "crowd", "1,300 connections", CrowdSeconds, true},
    {BadLoad::SlowReader, "slow-reader", "slow reader", SlowReaderSeconds, true},
    {BadLoad::SlowMonitor, "slow-monitor", "slow monitor", MonitorSeconds, true},
    {BadLoad::ChatRooms, "chat-rooms", "2,000 channels", ChatLineSeconds, false},
    {BadLoad::ChatFlood, "chat-flood", "chat flood", ChatFloodSeconds, false},
};

struct LoadResult {
    const BadLoadRow* row = nullptr;
    Stats stats;
    Load load;
    int finished = 0;
    bool serverRan = false;
    qint64 peakKiB = 0;
    double seconds = 0;
    // Until the load was under way: the chat rooms' joins, and the probe's "NOOP"s meanwhile.
    double settlingSeconds = 0;
    qsizetype settlingNoops = 0;
};

// The accounts the loads log on with come after the candidates'; then the probe's and the late
// candidate's.
constexpr int LoadAccounts = std::max({FrameFlooders, ChatFlooders, ChatRoomClients, FastAnswerers});
constexpr int ProbeAccount = FloodCandidates + LoadAccounts;
constexpr int LateAccount = ProbeAccount + 1;

// FloodCandidates candidates take their test beside one misbehaving load (or none), a probe
// sends "NOOP" throughout, and a candidate logs on one second after the load has stopped:
//   random frames:  FrameFlooders connections write random frames of every request for
//                   FrameFloodSeconds without reading their replies;
//   unread test:    an "Admins" member asks for a large test UnreadRequests times in one write and
//                   reads nothing for UnreadSeconds;
//   crowd:          CrowdConnections connections arrive once the candidates are on, at a server
//                   started with CrowdServerDescriptors descriptors, and stay CrowdSeconds;
//   slow reader:    an "Admins" member reads a test of SlowTestBytes at SlowReaderBytesPerSecond
//                   for SlowReaderSeconds, with a "NOOP" every SlowNoopIntervalMs;
//   slow monitor:   an "Admins" member monitors the test and reads at MonitorBytesPerSecond while
//                   FastAnswerers candidates answer as fast as they are answered, MonitorSeconds;
//   2,000 channels: ChatRoomClients logged-on clients join ChannelsPerClient channels each, then
//                   each sends a line every ChatLineIntervalMs for ChatLineSeconds;
//   chat flood:     ChatFlooders logged-on connections write random chat requests for
//                   ChatFloodSeconds without reading, then close; RelogonAfterMs later the first
//                   one's account logs on again.
LoadResult runBadLoad(const QString& program, const BadLoadRow& row)
{
    const BadLoad kind = row.kind;
    LoadResult result;
    result.row = &row;
    Server server;
    if (!server.prepare(program, LateAccount + 1, false) || !server.addAdminAndLargeTests() ||
        !server.start(kind == BadLoad::Crowd ? CrowdServerDescriptors : 0)) {
        std::fprintf(stderr, "the server did not start\n");
        return result;
    }
    Run run;
    run.port = server.clientPort();
    run.clock.start();
    run.probeIntervalMs = LoadProbeIntervalMs;
    run.probeKind = QStringLiteral("NOOP");
    int probesReady = 0;
    qm::spawn(noopProbe(run, ProbeAccount, probesReady));
    waitFor([&] { return probesReady == 1; }, 60000);

    Load& load = result.load;
    QElapsedTimer loadClock;
    const auto startLoad = [&] {
        loadClock.start();
        switch (kind) {
        case BadLoad::None: break;
        case BadLoad::Frames:
            for (int i = 0; i < FrameFlooders; ++i)
                qm::spawn(frameFlooder(run, load, FloodCandidates + i, randomFrame, false));
            break;
        case BadLoad::Unread: qm::spawn(unreadReader(run, load)); break;
        case BadLoad::Crowd:
            for (int i = 0; i < CrowdConnections; ++i)
                qm::spawn(crowdMember(run, load));
            break;
        case BadLoad::SlowReader:
            qm::spawn(slowClient(run, load, MessageFrame::encode("GetTest", SlowTestId, {}),
                                 SlowReaderBytesPerSecond));
            break;
        case BadLoad::SlowMonitor:
            qm::spawn(slowClient(run, load, MessageFrame::encode("AdminListenTest", TestId, {}),
                                 MonitorBytesPerSecond));
            for (int i = 0; i < FastAnswerers; ++i)
                qm::spawn(fastAnswerer(run, load, FloodCandidates + i));
            break;
        case BadLoad::ChatRooms:
            for (int i = 0; i < ChatRoomClients; ++i)
                qm::spawn(chatRoomClient(run, load, i));
            break;
        case BadLoad::ChatFlood:
            for (int i = 0; i < ChatFlooders; ++i)
                qm::spawn(frameFlooder(run, load, FloodCandidates + i, randomChatFrame, true));
            break;
        }
    };
    if (kind != BadLoad::Crowd)
        startLoad();
    Plan plan;
    plan.waitForLogons = false;
    for (int i = 0; i < FloodCandidates; ++i)
        qm::spawn(candidate(run, i, plan));
    if (kind == BadLoad::Crowd) {
        waitFor([&] { return run.loggedOn >= FloodCandidates; }, 120000);
        startLoad();
    }
    // The chat rooms' lines start once all channels are joined.
    if (kind == BadLoad::ChatRooms) {
        waitFor([&] { return load.joined == ChatRoomClients; }, 900000);
        result.settlingSeconds = loadClock.elapsed() / 1e3;
        result.settlingNoops = run.stats.latencies[QStringLiteral("NOOP")].size();
    }
    QElapsedTimer underWay;
    underWay.start();
    waitFor([&] { return underWay.elapsed() >= row.seconds * 1000; }, row.seconds * 1000 + 1000);
    load.over = true;
    waitFor([&] { return load.running == 0; }, 20000);
    result.seconds = loadClock.elapsed() / 1e3;
    if (kind == BadLoad::ChatFlood)
        qm::spawn(relogon(run, load, FloodCandidates));
    else
        load.relogonDone = true;
    waitFor([&] { return run.finished == FloodCandidates; }, 300000);
    // One second after the load has stopped.
    waitFor([] { return false; }, 1000);
    bool lateDone = false;
    qm::spawn(lateLogon(run, LateAccount, lateDone));
    waitFor([&] { return lateDone && load.relogonDone; }, ReplyTimeoutMs);
    run.probing = false;
    waitFor([&] { return run.probesEnded == 1; }, 5000);
    result.serverRan = server.isRunning();
    result.peakKiB = server.peakMemoryKiB();
    server.stop();
    result.stats = run.stats;
    result.finished = run.completed;
    return result;
}

// The loads side by side, with their targets; its checks fail when a candidate did not finish,
// a client of the load met an error or the server went. keys: the loads to run beside the quiet run, which
// always runs first.
Outcome runBadLoads(const QString& program, const QStringList& keys)
{
    const double checkMs = singleCheckMs(allowedCpus(), passwordCheck(TestDBFunctions::StoredHashSetting));
    std::vector<LoadResult> results;
    for (const BadLoadRow& load : BadLoads) {
        if (load.kind == BadLoad::None || keys.contains(QLatin1String(load.key)))
            results.push_back(runBadLoad(program, load));
    }
    std::printf("\nmisbehaving loads beside %d candidates, each on a server of its own\n", FloodCandidates);
    const auto row = [&](const char* label, const std::function<QString(const LoadResult&)>& cell) {
        std::printf("  %-32s", label);
        for (const LoadResult& result : results)
            std::printf(" %17s", qPrintable(cell(result)));
        std::printf("\n");
    };
    // A row that only some loads fill.
    const auto rowOf = [&](const char* label, BadLoad kind,
                           const std::function<QString(const LoadResult&)>& cell) {
        if (std::any_of(results.begin(), results.end(),
                        [kind](const LoadResult& r) { return r.row->kind == kind; }))
            row(label, [&](const LoadResult& r) { return r.row->kind == kind ? cell(r) : QString(); });
    };
    const auto ms = [](double value) { return QString::number(value, 'f', 1); };
    row("", [](const LoadResult& r) { return QString::fromLatin1(r.row->name); });
    row("load seconds", [&](const LoadResult& r) { return ms(r.seconds); });
    row("frames sent by the load", [](const LoadResult& r) { return QString::number(r.load.framesSent); });
    rowOf("crowd admitted / turned away", BadLoad::Crowd, [](const LoadResult& r) {
        return QStringLiteral("%1 / %2").arg(r.load.admitted).arg(r.load.turnedAway);
    });
    rowOf("channels joined in s", BadLoad::ChatRooms,
          [&](const LoadResult& r) { return ms(r.settlingSeconds); });
    const auto slowRead = [](const LoadResult& r) {
        const SlowClient::Result& slow = r.load.slow;
        return QStringLiteral("%1 KiB, %2 KB/s")
            .arg(slow.bytesRead / 1024)
            .arg(slow.seconds > 0 ? slow.bytesRead / slow.seconds / 1000 : 0.0, 0, 'f', 1);
    };
    const auto slowConnected = [](const LoadResult& r) {
        const SlowClient::Result& slow = r.load.slow;
        return slow.closed ? QStringLiteral("closed at %1 s").arg(slow.closedAfter, 0, 'f', 1)
                           : QStringLiteral("yes");
    };
    rowOf("slow reader read, rate", BadLoad::SlowReader, slowRead);
    rowOf("slow reader stayed connected", BadLoad::SlowReader, slowConnected);
    rowOf("slow monitor read, rate", BadLoad::SlowMonitor, slowRead);
    rowOf("slow monitor stayed connected", BadLoad::SlowMonitor, slowConnected);
    rowOf("flooder in again after 2 s, ms", BadLoad::ChatFlood, [&](const LoadResult& r) {
        return r.load.relogonMs >= 0 ? ms(r.load.relogonMs) : QStringLiteral("never");
    });
    rowOf("  refused before", BadLoad::ChatFlood,
          [](const LoadResult& r) { return QString::number(r.load.relogonRefusals); });
    row("candidates finished",
        [](const LoadResult& r) { return QStringLiteral("%1/%2").arg(r.finished).arg(FloodCandidates); });
    row("server ran throughout", [](const LoadResult& r) { return QString(r.serverRan ? "yes" : "NO"); });
    row("\"NOOP\" p99 / max ms",
        [&](const LoadResult& r) { return ms(p99(r.stats, "NOOP")) + " / " + ms(maxOf(r.stats, "NOOP")); });
    rowOf("  once the channels were joined", BadLoad::ChatRooms, [&](const LoadResult& r) {
        Stats lines;
        lines.latencies["NOOP"] = r.stats.latencies.contains(QStringLiteral("NOOP"))
                                      ? r.stats.latencies.at(QStringLiteral("NOOP")).sliced(r.settlingNoops)
                                      : QList<double>();
        return ms(p99(lines, "NOOP")) + " / " + ms(maxOf(lines, "NOOP"));
    });
    rowOf("\"ChatData\" p99 / max ms", BadLoad::ChatRooms, [&](const LoadResult& r) {
        return ms(p99(r.stats, "ChatData")) + " / " + ms(maxOf(r.stats, "ChatData"));
    });
    row("\"Login\" 1 s after the load, ms",
        [&](const LoadResult& r) { return ms(maxOf(r.stats, "Login after the load")); });
    row("candidates' \"Login\" p99 ms", [&](const LoadResult& r) { return ms(p99(r.stats, "Login")); });
    row("peak memory MiB", [&](const LoadResult& r) { return ms(r.peakKiB / 1024.0); });
    row("errors", [](const LoadResult& r) { return QString::number(r.stats.errors); });
    Outcome outcome;
    const double quietPeak = results.front().peakKiB / 1024.0;
    for (const LoadResult& r : results) {
        for (const QString& e : r.stats.errorTexts)
            std::printf("    %s\n", qPrintable(e));
        outcome.checksPassed =
            outcome.checksPassed && r.finished == FloodCandidates && r.serverRan && r.stats.errors == 0;
    }
    // No reply at all counts as endless.
    const auto latest = [](const LoadResult& r, const QString& kind) {
        return r.stats.latencies.contains(kind) ? maxOf(r.stats, kind)
                                                : std::numeric_limits<double>::infinity();
    };
    Targets targets;
    for (std::size_t i = 1; i < results.size(); ++i) {
        const LoadResult& r = results[i];
        std::printf("  %s:\n", r.row->name);
        targets.check("candidates finished", r.finished, "", FloodCandidates, false);
        targets.check("server ran throughout", r.serverRan ? 1 : 0, "", 1, false);
        targets.check("\"NOOP\" p99", p99(r.stats, "NOOP"), "ms", 50);
        targets.check("\"NOOP\" max", maxOf(r.stats, "NOOP"), "ms", 200);
        targets.check("\"Login\" 1 s after the load", latest(r, "Login after the load"), "ms",
                      1000 + checkMs);
        if (r.row->memoryGoal)
            targets.check("peak memory above no load", r.peakKiB / 1024.0 - quietPeak, "MiB", 64);
        if (r.row->kind == BadLoad::SlowReader)
            targets.check("slow reader stayed connected", r.load.slow.closed ? 0 : 1, "", 1, false);
        if (r.row->kind == BadLoad::ChatFlood)
            targets.check("flooder's \"Login\" 2 s after",
                          r.load.relogonMs >= 0 ? r.load.relogonMs : std::numeric_limits<double>::infinity(),
                          "ms", RelogonGoalMs);
    }
    outcome.targetsMissed = targets.missed();
    return outcome;
}

} // namespace

Outcome runBadInput(const QString& program, const QStringList& loads)
{
    Server server;
    if (!server.prepare(program, 1, true) || !server.start()) {
        std::fprintf(stderr, "the server did not start\n");
        return {false, 0};
    }
    const QStringList outsideBefore = listTree(server.parent()).filter(QRegularExpression("^(?!.*/root/)"));
    Run run;
    run.port = server.clientPort();
    constexpr int Connections = 50;
    std::vector<bool> done(Connections);
    for (int i = 0; i < Connections; ++i)
        qm::spawn(badConnection(run, i, done));
    waitFor([&] { return run.finished == Connections; }, 600000);
    const int badErrors = run.stats.errors;
    const int through = run.finished;
    QStringList unfinished;
    for (int i = 0; i < Connections; ++i) {
        if (!done[size_t(i)])
            unfinished.append(QString::number(i));
    }

    // A normal candidate still gets through.
    Run normal;
    normal.port = server.clientPort();
    normal.clock.start();
    normal.stormOver = true;
    qm::spawn(candidate(normal, 0, Plan()));
    waitFor([&] { return normal.finished == 1; }, 120000);
    QThread::msleep(200);
    const int scoreRows = countRows(server.root(), "SELECT COUNT(*) FROM Scores WHERE User = 'Cand0000'");
    const int badScores = countRows(server.root(), "SELECT COUNT(*) FROM Scores WHERE User LIKE 'Bad%'");
    const QStringList outsideAfter = listTree(server.parent()).filter(QRegularExpression("^(?!.*/root/)"));
    const bool nothingOutside = outsideBefore == outsideAfter && listTree("/tmp").filter("evil").isEmpty();
    server.stop();

    std::printf("\nbad input, %d connections\n", Connections);
    std::printf("  connections through: %d of %d%s\n", through, Connections,
                unfinished.isEmpty() ? "" : qPrintable(", still at it: " + unfinished.join(u' ')));
    std::printf("  errors during the abuse: %d\n", badErrors);
    for (const QString& e : run.stats.errorTexts)
        std::printf("    %s\n", qPrintable(e));
    std::printf("  normal candidate afterwards: %s (errors %d)\n", scoreRows == 1 ? "scored" : "FAILED",
                normal.stats.errors);
    std::printf("  non-numeric scores stored: %d\n", badScores);
    std::printf("  files written outside the data root: %s\n", nothingOutside ? "none" : "SOME");
    const bool abuseOk = through == Connections && badErrors == 0 && normal.stats.errors == 0 &&
                         scoreRows == 1 && badScores == 0 && nothingOutside;

    // The same candidates with and without a wrong-password flood beside them.
    const FloodResult quiet = runFloodPhase(program, 0);
    const FloodResult flooded = runFloodPhase(program, FloodConnections);
    std::printf("\nwrong-password flood: %d connections for %d s beside %d candidates\n", FloodConnections,
                FloodSeconds, FloodCandidates);
    std::printf("  flood: %d wrong-password logons in %.1f s (%.0f/s)\n", flooded.attempts, flooded.seconds,
                flooded.seconds > 0 ? flooded.attempts / flooded.seconds : 0.0);
    std::printf("  %-30s %12s %12s\n", "candidates'", "no flood", "flood");
    for (const auto& [label, p] : {std::pair{"\"Login\" p50 ms", 0.5}, std::pair{"\"Login\" p99 ms", 0.99}}) {
        std::printf("  %-30s %12.1f %12.1f\n", label, percentile(quiet.stats.latencies.at("Login"), p),
                    percentile(flooded.stats.latencies.at("Login"), p));
    }
    std::printf("  %-30s %12.1f %12.1f\n", "\"Login\" max ms", maxOf(quiet.stats, "Login"),
                maxOf(flooded.stats, "Login"));
    std::printf("  %-30s %9d/%d %9d/%d\n", "finished their test", quiet.finished, FloodCandidates,
                flooded.finished, FloodCandidates);
    std::printf("  %-30s %12d %12d\n", "errors", quiet.stats.errors, flooded.stats.errors);
    for (const QString& e : flooded.stats.errorTexts)
        std::printf("    %s\n", qPrintable(e));
    const double quietP99 = p99(quiet.stats, "Login");
    Targets targets;
    targets.check("\"Login\" p99, flood / no flood",
                  quietP99 > 0 ? p99(flooded.stats, "Login") / quietP99 : 0.0, "x", 2);
    const bool floodOk = quiet.finished == FloodCandidates && flooded.finished == FloodCandidates &&
                         quiet.stats.errors == 0 && flooded.stats.errors == 0;
    Outcome outcome{abuseOk && floodOk, targets.missed()};
    outcome.add(runBadLoads(program, loads));
    return outcome;
}

QStringList badLoadKeys()
{
    QStringList keys;
    for (const BadLoadRow& load : BadLoads) {
        if (load.kind != BadLoad::None)
            keys.append(QString::fromLatin1(load.key));
    }
    return keys;
}

} // namespace bench
