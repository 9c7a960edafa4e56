// Load, fault and bad-input benchmark: starts the real server on a fresh data root and drives
// simulated candidates over loopback.

#include "model/TriggerFunctions.h"
#include "platform/AnsiText.h"
#include "platform/StreamSocket.h"
#include "platform/SystemInfo.h"
#include "platform/Task.h"
#include "platform/TimerQueue.h"
#include "platform/WaitList.h"
#include "server/net/MessageFrame.h"
#include "storage/TestDBFunctions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <latch>
#include <limits>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr int QuestionCount = 20;
constexpr auto TestId = "BENCH1";
constexpr auto Group = "Candidates";
constexpr auto Password = "bench-pass";

constexpr int ProbeCount = 5;
// Long enough for the last of 500 logons on two busy cores; a reply later than this counts as lost.
constexpr int ReplyTimeoutMs = 120000;
// Storm mode: the probes' NOOP interval, and how long a dropping candidate stays away.
constexpr int StormProbeIntervalMs = 20;
constexpr int StormAwayMs = 500;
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
constexpr int LargeTestBytes = 1024 * 1024;
constexpr auto LargeTestId = "BIGTEST";
constexpr auto AdminName = "BenchAdmin";
// The slow reader: an "Admins" member reads a large test at a slow network's pace, sending "NOOP"
// now and then, for half as long again as the idle time after which a silent client is closed.
constexpr int SlowTestBytes = 12 * 1000 * 1000;
constexpr auto SlowTestId = "HUGETEST";
constexpr int SlowReaderBytesPerSecond = 25000;
constexpr int SlowReaderSeconds = 90;
constexpr int SlowNoopIntervalMs = 5000;
// What the system keeps for a slow client before it stops the server's sending: a small window, as
// on a slow network, so that what waits, waits in the server.
constexpr int SlowClientWindowBytes = 64 * 1024;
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
const QString AlreadyLoggedOn = QStringLiteral("User is already logged on.");
// The checks each thread makes when a rate of password checks is measured; the rate before a run
// is measured again until two rounds in a row agree within the tolerance, or rounds run out.
constexpr int RateChecksPerThread = 20;
constexpr double SteadyTolerance = 0.10;
constexpr int SteadyRoundsAtMost = 10;
// The goals for storm 500's "Login" p99 by the cores the server runs on.
struct LoginGoal {
    int cores;
    double ms;
};
constexpr LoginGoal StormLoginGoals[] = {{2, 6000}, {6, 3000}};

enum class Mode { Load, Fault, Storm, BadInput };

QString userName(int i)
{
    return QStringLiteral("Cand%1").arg(i, 4, 10, QChar('0'));
}

// Runs work on a connection of its own to the data root's database and closes it again, so
// each use can take the same connection name. Gives fallback when the file cannot be opened.
template <typename Work, typename Result> Result withDatabase(const QString& root, Result fallback, Work work)
{
    const QString name = QStringLiteral("bench");
    Result result = fallback;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(root + "/Vendral.mdb");
        if (db.open())
            result = work(db);
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The CPUs the process (0: this thread) may run on, in order; none when they cannot be read.
QList<int> allowedCpus(pid_t pid = 0)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    QList<int> cpus;
    if (sched_getaffinity(pid, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus.append(cpu);
    }
    return cpus;
}

cpu_set_t cpuSet(const QList<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus)
        CPU_SET(cpu, &set);
    return set;
}

// This thread, and the threads it starts from now on, run on these CPUs only.
void runOn(const QList<int>& cpus)
{
    const cpu_set_t set = cpuSet(cpus);
    sched_setaffinity(0, sizeof set, &set);
}

// "0-1", "2-7" or "0,2,5", as taskset -c takes them.
QString cpuListText(const QList<int>& cpus)
{
    QStringList parts;
    for (qsizetype i = 0; i < cpus.size();) {
        qsizetype j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1)
            ++j;
        parts.append(j == i ? QString::number(cpus[i]) : QStringLiteral("%1-%2").arg(cpus[i]).arg(cpus[j]));
        i = j + 1;
    }
    return parts.join(u',');
}

// Where the server and the simulated candidates run. The server has its own CPUs; the
// candidates run on the others when the machine has any left, and beside it otherwise.
struct Pinning {
    QList<int> server;
    QList<int> candidates;
    bool pinned = false;

    // The first `cores` of the CPUs go to the server; none: no pinning.
    static Pinning of(int cores, const QList<int>& all)
    {
        Pinning pinning;
        pinning.pinned = cores > 0 && cores < all.size();
        pinning.server = pinning.pinned ? all.first(cores) : all;
        pinning.candidates = pinning.pinned ? all.sliced(cores) : all;
        return pinning;
    }

    QString text() const
    {
        if (!pinned)
            return QStringLiteral("server and candidates together on CPUs %1 (%2 cores)")
                .arg(cpuListText(server))
                .arg(server.size());
        return QStringLiteral("server on CPUs %1 (%2 cores), candidates on CPUs %3")
            .arg(cpuListText(server))
            .arg(server.size())
            .arg(cpuListText(candidates));
    }
};

// Password checks per second with `threads` threads each making `each` checks at the same time
// on the given CPUs, as the server's workers do when all of them are busy. The threads keep the
// benchmark's own priority: at the workers' lowered one, any other process on those CPUs would
// take their time and the rate would say more about the machine's load than about the hashing.
double checkRate(const QList<int>& cpus, int threads, int each, const std::function<void()>& check)
{
    std::latch ready(threads + 1);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            runOn(cpus);
            ready.arrive_and_wait();
            for (int j = 0; j < each; ++j)
                check();
        });
    }
    ready.arrive_and_wait();
    QElapsedTimer clock;
    clock.start();
    for (std::thread& worker : workers)
        worker.join();
    return threads * each / (clock.nsecsElapsed() / 1e9);
}

// A check of the benchmark's password against its hash made with the setting, as a logon makes.
std::function<void()> passwordCheck(TestDBFunctions::HashSetting setting)
{
    return [stored = TestDBFunctions::HashPassword(QString::fromLatin1(Password), setting)] {
        TestDBFunctions::PasswordMatches(stored, QString::fromLatin1(Password));
    };
}

// One check alone on the first of the CPUs.
double singleCheckMs(const QList<int>& cpus, const std::function<void()>& check)
{
    return 1000 / checkRate(cpus.first(1), 1, 9, check);
}

QString settingName(TestDBFunctions::HashSetting setting)
{
    return QStringLiteral("%1 MiB, %2 pass%3")
        .arg(setting.memoryMiB)
        .arg(setting.passes)
        .arg(setting.passes == 1 ? "" : "es");
}

// A figure measured in rounds until two rounds in a row agree within SteadyTolerance: their mean,
// and how many rounds it took. A burst of other work on the machine shows as a round that does
// not agree with its neighbours instead of as the figure.
struct SteadyFigure {
    double value = 0;
    int rounds = 0;
    bool agreed = false;

    static SteadyFigure measure(const std::function<double()>& round)
    {
        double previous = round();
        for (int rounds = 2; rounds <= SteadyRoundsAtMost; ++rounds) {
            const double next = round();
            if (std::abs(next - previous) <= SteadyTolerance * std::max(next, previous))
                return {(next + previous) / 2, rounds, true};
            previous = next;
        }
        return {previous, SteadyRoundsAtMost, false};
    }

    QString text() const
    {
        return agreed ? QStringLiteral("%1 rounds, the last two within %2 %")
                            .arg(rounds)
                            .arg(SteadyTolerance * 100, 0, 'f', 0)
                      : QStringLiteral("UNSTEADY: no two rounds in a row within %1 % in %2")
                            .arg(SteadyTolerance * 100, 0, 'f', 0)
                            .arg(rounds);
    }
};

// What the logons of a server on the given CPUs can do at best, measured before it starts: the
// checks per second with one worker per core, all busy, and one check alone on one core, of
// passwords stored with the given setting.
struct HashingCapacity {
    int cores = 1;
    SteadyFigure busyRate;
    double oneCheckMs = 0;

    static HashingCapacity measure(const QList<int>& cpus, TestDBFunctions::HashSetting setting)
    {
        const std::function<void()> check = passwordCheck(setting);
        HashingCapacity capacity;
        capacity.cores = int(cpus.size());
        capacity.oneCheckMs = singleCheckMs(cpus, check);
        capacity.busyRate = SteadyFigure::measure(
            [&] { return checkRate(cpus, capacity.cores, RateChecksPerThread, check); });
        return capacity;
    }

    // The least time that many password checks at the same moment can take.
    double boundMs(int checks) const { return checks * 1000 / busyRate.value; }
    // The bound as it was figured before: one core's check time shared by the cores.
    double oneCoreFigureMs(int checks) const { return checks * oneCheckMs / cores; }
};

// Where a run of candidates runs, and the setting their passwords are stored hashed with.
struct Setup {
    Pinning pinning;
    TestDBFunctions::HashSetting stored = TestDBFunctions::StoredHashSetting;
};

struct Stats {
    std::map<QString, QList<double>> latencies; // milliseconds, by request kind
    int errors = 0;
    QStringList errorTexts;

    void error(const QString& text)
    {
        ++errors;
        if (errorTexts.size() < 10)
            errorTexts.append(text);
    }
};

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto i = qsizetype(std::min<double>(values.size() - 1, p * (values.size() - 1) + 0.5));
    return values[i];
}

// The server as a separate process on its own data root, settings file and ports.
class Server {
public:
    bool prepare(const QString& program, int candidates, bool allowAnyUser)
    {
        m_program = program;
        m_root = m_parent.filePath("root");
        QProcess init;
        init.start(program, {"--init-data-root", m_root});
        if (!init.waitForFinished(60000) || init.exitCode() != 0) {
            std::fprintf(stderr, "--init-data-root failed: %s\n", init.readAllStandardError().constData());
            return false;
        }
        if (!fillDatabase(candidates) || !writeTestFile())
            return false;
        QFile settings(m_parent.filePath("registry.ini"));
        if (!settings.open(QIODevice::WriteOnly))
            return false;
        settings.write("[Software\\Morvantel Inc\\Quillmere]\nServerRoot=" + m_root.toUtf8() +
                       "\nShowInTray=False\nAllowAnyUser=" + (allowAnyUser ? "True" : "False") + "\n");
        return true;
    }

    // The server runs on these CPUs only; none: wherever the benchmark may.
    void pinTo(const QList<int>& cpus) { m_cpus = cpus; }
    // The candidates' passwords are stored hashed with this setting, as a database from before
    // another one was chosen would hold them.
    void storeHashesWith(TestDBFunctions::HashSetting setting) { m_stored = setting; }

    // descriptorLimit: the server starts with that many descriptors at most, soft and hard.
    bool start(rlim_t descriptorLimit = 0)
    {
        m_clientPort = freePort();
        if (!m_cpus.isEmpty() || descriptorLimit > 0) {
            const bool pinned = !m_cpus.isEmpty();
            const cpu_set_t set = cpuSet(m_cpus);
            m_process.setChildProcessModifier([pinned, set, descriptorLimit] {
                if (pinned)
                    sched_setaffinity(0, sizeof set, &set);
                if (descriptorLimit > 0) {
                    const rlimit limit{descriptorLimit, descriptorLimit};
                    setrlimit(RLIMIT_NOFILE, &limit);
                }
            });
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUILLMERE_REGISTRY", m_parent.filePath("registry.ini"));
        env.insert("QUILLMERE_CLIENT_PORT", QString::number(m_clientPort));
        env.insert("QUILLMERE_AGENT_PORT", QString::number(freePort()));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(m_program, {});
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_clientPort);
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // Peak resident memory of the server in KiB.
    qint64 peakMemoryKiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
        return 0;
    }

    // The cores the server may run on.
    int cores() const
    {
        const qsizetype cores = allowedCpus(pid_t(m_process.processId())).size();
        return cores > 0 ? int(cores) : QThread::idealThreadCount();
    }

    void stop()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // An "Admins" member, whose group may monitor, and two large test files that only that group
    // may take: one of about a megabyte and one of SlowTestBytes.
    bool addAdminAndLargeTests()
    {
        const bool stored = withDatabase(m_root, false, [](QSqlDatabase& db) {
            QSqlQuery q(db);
            q.prepare("INSERT INTO Users (Username, Password, \"Group\") VALUES (?, ?, 'Admins')");
            q.addBindValue(AdminName);
            q.addBindValue(TestDBFunctions::PasswordStoredForm(QString::fromLatin1(Password)));
            if (!q.exec() ||
                !q.exec("INSERT INTO Groups (\"Group\", Description, CanMonitor) VALUES ('Admins', "
                        "'Benchmark operators', 1)"))
                return false;
            q.prepare("INSERT INTO Tests (TestID, Name) VALUES (?, 'Large test')");
            for (const char* id : {LargeTestId, SlowTestId}) {
                q.addBindValue(id);
                if (!q.exec())
                    return false;
            }
            return true;
        });
        return stored && writeLargeTest(LargeTestId, LargeTestBytes) &&
               writeLargeTest(SlowTestId, SlowTestBytes);
    }

    quint16 clientPort() const { return m_clientPort; }
    const QString& root() const { return m_root; }
    QString parent() const { return m_parent.path(); }

private:
    bool fillDatabase(int candidates)
    {
        const QString stored = TestDBFunctions::HashPassword(QString::fromLatin1(Password), m_stored);
        return withDatabase(m_root, false,
                            [candidates, &stored](QSqlDatabase& db) { return fill(db, candidates, stored); });
    }

    static bool fill(QSqlDatabase& db, int candidates, const QString& stored)
    {
        QSqlQuery q(db);
        db.transaction();
        q.prepare("INSERT INTO Users (Username, Password, \"Group\") VALUES (?, ?, ?)");
        for (int i = 0; i < candidates + ProbeCount + 1; ++i) {
            q.addBindValue(userName(i));
            q.addBindValue(stored);
            q.addBindValue(Group);
            if (!q.exec())
                return false;
        }
        q.prepare("INSERT INTO Groups (\"Group\", Description, CanMonitor) VALUES (?, ?, 0)");
        q.addBindValue(Group);
        q.addBindValue("Benchmark candidates");
        q.exec();
        q.prepare("INSERT INTO Tests (TestID, Name) VALUES (?, ?)");
        q.addBindValue(TestId);
        q.addBindValue("Benchmark test");
        q.exec();
        q.prepare("INSERT INTO TestPermissions (TestID, \"Group\") VALUES (?, ?)");
        q.addBindValue(TestId);
        q.addBindValue(Group);
        q.exec();
        db.commit();
        return true;
    }

    bool writeTest(const char* id, const QByteArray& text) const
    {
        QFile file(m_root + "/Tests/" + id + ".txt");
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }

    bool writeLargeTest(const char* id, int bytes) const
    {
        QByteArray text = "{HEADER}|Large test|0|0|1|0|0|0|2\r\n";
        const QByteArray line = "Q#1|" + QByteArray(1000, 'q') + "|1|1|1||Yes|No||||0|0|0\r\n";
        text.reserve(bytes + line.size());
        while (text.size() < bytes)
            text += line;
        return writeTest(id, text);
    }

    bool writeTestFile()
    {
        QByteArray text =
            "{HEADER}|Benchmark test|0|0|1|0|0|0|" + QByteArray::number(QuestionCount + 1) + "\r\n";
        for (int i = 1; i <= QuestionCount; ++i) {
            text += "Q#" + QByteArray::number(i) + "|Question " + QByteArray::number(i) +
                    "|1|1|1||Yes|No||||0|0|0\r\n";
        }
        return writeTest(TestId, text);
    }

    QTemporaryDir m_parent;
    QString m_root;
    QString m_program;
    QProcess m_process;
    QList<int> m_cpus;
    TestDBFunctions::HashSetting m_stored = TestDBFunctions::StoredHashSetting;
    quint16 m_clientPort = 0;
};

// One client connection. A coroutine awaits the next frame the server sends on it.
class Client : public QObject {
public:
    explicit Client(Stats& stats) : m_stats(stats), m_timeout([this] { finishWait({"<timeout>", {}, {}}); })
    {
        connect(&m_socket, &qm::StreamSocket::readyRead, this, &Client::readFrames);
        connect(&m_socket, &qm::StreamSocket::disconnected, this, [this] { finishWait({"<closed>", {}, {}}); });
        connect(&m_socket, &qm::StreamSocket::connected, this, [this] { finishWait({"<connected>", {}, {}}); });
        connect(&m_socket, &qm::StreamSocket::errorOccurred, this, [this] { finishWait({"<closed>", {}, {}}); });
    }

    // The next frame, or "<closed>", "<connected>" or "<timeout>".
    struct FrameAwaiter {
        Client* client;
        bool await_ready() const
        {
            // Nothing more can come on a closed connection: a request sent on it is not left to
            // wait for the reply time-out.
            if (client->m_pending.isEmpty() &&
                client->m_socket.state() == qm::StreamSocket::State::Unconnected) {
                client->m_frame = {"<closed>", {}, {}};
                return true;
            }
            if (client->m_pending.isEmpty())
                return false;
            client->m_frame = client->m_pending.takeFirst();
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { client->suspend(h); }
        MessageFrame await_resume() { return std::move(client->m_frame); }
    };

    // Closes the connection cleanly and waits until it is closed.
    struct CloseAwaiter {
        Client* client;
        bool await_ready() const
        {
            client->m_pending.clear();
            client->m_socket.disconnectFromHost();
            return client->m_socket.state() == qm::StreamSocket::State::Unconnected;
        }
        void await_suspend(std::coroutine_handle<> h) { client->suspend(h); }
        void await_resume() const noexcept {}
    };

    FrameAwaiter connectTo(quint16 port)
    {
        if (!m_socket.connectToHost(QStringLiteral("127.0.0.1"), port))
            QTimer::singleShot(0, this, [this] { finishWait({"<closed>", {}, {}}); });
        return {this};
    }

    void send(const QString& request, const QString& arguments = {}, const QString& data = {})
    {
        m_sent.start();
        m_socket.write(MessageFrame::encode(request, arguments, data));
    }

    // Sends a request and awaits its reply, timing the round trip under the given kind. With
    // until, the reply is the first frame of that request; the frames before it are notices the
    // request caused.
    qm::Task<MessageFrame> request(QString kind, QString req, QString arguments = {}, QString data = {},
                                   QString until = {})
    {
        send(req, arguments, data);
        MessageFrame reply = co_await FrameAwaiter{this};
        while (!until.isEmpty() && reply.Request != until && !reply.Request.startsWith('<'))
            reply = co_await FrameAwaiter{this};
        if (!reply.Request.startsWith('<'))
            m_stats.latencies[kind].append(m_sent.nsecsElapsed() / 1e6);
        co_return reply;
    }

    void writeRaw(const QByteArray& bytes) { m_socket.write(bytes); }
    // What the server sends is left unread from now on.
    void stopReading() { m_socket.setReading(false); }
    void drop() { m_socket.abort(); }
    void close() { m_socket.disconnectFromHost(); }
    CloseAwaiter closeAndWait() { return {this}; }
    void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }
    bool isConnected() const { return m_socket.state() == qm::StreamSocket::State::Connected; }

private:
    // Resumes h with the next frame or event, or with "<timeout>" once the reply time-out is over.
    void suspend(std::coroutine_handle<> h)
    {
        m_waiting = h;
        m_timeout.start(std::chrono::milliseconds(m_replyTimeoutMs));
    }

    void readFrames()
    {
        auto read = MessageFrame::read(m_buffer, qm::fromAnsi(m_socket.readAll()));
        m_buffer = read.rest;
        for (MessageFrame& frame : read.frames)
            m_pending.append(std::move(frame));
        while (!m_pending.isEmpty() && m_waiting)
            finishWait(m_pending.takeFirst());
    }

    void finishWait(MessageFrame frame)
    {
        if (!m_waiting)
            return;
        m_timeout.stop();
        m_frame = std::move(frame);
        std::exchange(m_waiting, {}).resume();
    }

    Stats& m_stats;
    qm::StreamSocket m_socket;
    // Many clients wait at once: their time-outs share the one timer queue.
    qm::Deadline m_timeout;
    QString m_buffer;
    QList<MessageFrame> m_pending;
    MessageFrame m_frame;
    QElapsedTimer m_sent;
    std::coroutine_handle<> m_waiting;
    int m_replyTimeoutMs = ReplyTimeoutMs;
};

// A client on a slow network, on a thread of its own so that its pace does not hang on the
// benchmark's event loop: logs on as the "Admins" member, sends one request, then reads what
// arrives at a steady rate and sends "NOOP" every SlowNoopIntervalMs until it is stopped.
class SlowClient {
public:
    struct Result {
        bool loggedOn = false;
        // The server closed the connection, so many seconds after the request.
        bool closed = false;
        double closedAfter = 0;
        qint64 bytesRead = 0;
        double seconds = 0;
    };

    SlowClient(quint16 port, QByteArray request, int bytesPerSecond)
        : m_port(port), m_request(std::move(request)), m_bytesPerSecond(bytesPerSecond)
    {
    }
    ~SlowClient() { stop(); }
    SlowClient(const SlowClient&) = delete;
    SlowClient& operator=(const SlowClient&) = delete;

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }

    Result stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_result;
    }

private:
    void run()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &SlowClientWindowBytes, sizeof SlowClientWindowBytes);
        const timeval replyWait{ReplyTimeoutMs / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &replyWait, sizeof replyWait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_result.loggedOn = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                            exchange(fd, MessageFrame::encode("Init", {}, {}), "Init->Echo") &&
                            exchange(fd,
                                     MessageFrame::encode("Login", QStringLiteral("BENCHPC/") + AdminName,
                                                          QString::fromLatin1(Password)),
                                     "Status->LoginSuccess");
        if (m_result.loggedOn && sendAll(fd, m_request))
            readSlowly(fd);
        ::close(fd);
    }

    // Reads at the client's rate, saving up at most a tenth of a second's worth while nothing
    // comes, so that the rate holds over any stretch of the run.
    void readSlowly(int fd)
    {
        const QByteArray noop = MessageFrame::encode("NOOP", {}, {});
        std::vector<char> buffer(64 * 1024);
        QElapsedTimer clock;
        clock.start();
        qint64 lastNs = 0;
        qint64 nextNoopMs = SlowNoopIntervalMs;
        double allowance = 0;
        while (!m_stop && !m_result.closed) {
            const qint64 nowNs = clock.nsecsElapsed();
            allowance =
                std::min(allowance + m_bytesPerSecond * (nowNs - lastNs) / 1e9, m_bytesPerSecond / 10.0);
            lastNs = nowNs;
            while (allowance >= 1 && !m_result.closed) {
                const ssize_t got =
                    ::recv(fd, buffer.data(), std::min(size_t(allowance), buffer.size()), MSG_DONTWAIT);
                if (got > 0) {
                    m_result.bytesRead += got;
                    allowance -= double(got);
                } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                    break;
                } else {
                    m_result.closed = true;
                }
            }
            if (!m_result.closed && clock.elapsed() >= nextNoopMs) {
                m_result.closed = !sendAll(fd, noop);
                nextNoopMs += SlowNoopIntervalMs;
            }
            if (m_result.closed)
                m_result.closedAfter = clock.elapsed() / 1e3;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_result.seconds = clock.elapsed() / 1e3;
    }

    // Sends the frame and reads, at any pace, until a frame of the expected request has come.
    bool exchange(int fd, const QByteArray& frame, const char* expected)
    {
        if (!sendAll(fd, frame))
            return false;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            auto read = MessageFrame::read(m_text, qm::fromAnsi(QByteArray(buffer, got)));
            m_text = read.rest;
            for (const MessageFrame& reply : read.frames) {
                if (reply.Request == QLatin1String(expected))
                    return true;
            }
        }
    }

    static bool sendAll(int fd, const QByteArray& bytes)
    {
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    quint16 m_port;
    QByteArray m_request;
    int m_bytesPerSecond;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    QString m_text;
    Result m_result;
};

// statementChars: the statement is made that long, as a question with a paragraph of text.
QString questionReport(int number, qsizetype statementChars = 0)
{
    QString statement = QStringLiteral("Question %1: pick | one, (please)").arg(number);
    statement.resize(std::max(statement.size(), statementChars), u'x');
    QString answer = QStringLiteral("Yes");
    return TriggerFunctions::EncodeText(statement) + '|' + TriggerFunctions::EncodeText(answer) +
           "|True|1|Q#" + QString::number(number) + "|0|False";
}

struct Run {
    Stats stats;
    quint16 port = 0;
    int finished = 0;
    // Candidates that took the whole test without an error.
    int completed = 0;
    int loggedOn = 0;
    // Set once every candidate has logged on; the candidates waiting for it are woken.
    bool stormOver = false;
    qm::WaitList logonsOver;
    // The probes send "NOOP" while this holds, one every probeIntervalMs.
    bool probing = true;
    int probesEnded = 0;
    int probeIntervalMs = 10;
    QString probeKind = QStringLiteral("NOOP during logons");
    int resumedOk = 0;
    int dropped = 0;
    int refused = 0;
    // The answering phase: from the first "Question#" sent to the last reply, on one clock.
    QElapsedTimer clock;
    qint64 firstQuestionNs = -1;
    qint64 lastQuestionNs = 0;
};

// What one candidate does besides taking the test.
struct Plan {
    // Answers only once every candidate has logged on (load and fault modes).
    bool waitForLogons = true;
    // After that many answers the candidate leaves and comes back to resume; 0 never.
    int leaveAfter = 0;
    // Leaves by "Session->Save" and a clean close, and logs on again StormAwayMs after the
    // close, taking a refusal as final (storm); otherwise drops the connection, logs on again
    // at once and retries while the server still holds the old logon (fault).
    bool cleanLeave = false;
};

// Init and Login. With retry, a login that races the close of the candidate's previous
// connection is tried again; without, that refusal is counted and final.
qm::Task<bool> logOn(Client& client, Run& run, int candidate, bool retry = true, QString kind = "Login")
{
    MessageFrame reply = co_await client.request("Init", "Init");
    if (reply.Request != "Init->Echo") {
        run.stats.error("Init: " + reply.Request);
        co_return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        reply = co_await client.request(kind, "Login", "BENCHPC/" + userName(candidate), Password);
        if (reply.Request == "Status->LoginSuccess")
            co_return true;
        if (reply.Arguments != AlreadyLoggedOn)
            break;
        if (!retry) {
            ++run.refused;
            break;
        }
        co_await qm::pause(50);
    }
    run.stats.error("Login " + userName(candidate) + ": " + reply.Request + " " + reply.Arguments);
    co_return false;
}

qm::Task<bool> expectOk(Client& client, Run& run, QString kind, QString req, QString arguments = {},
                        QString data = {})
{
    const MessageFrame reply = co_await client.request(kind, req, arguments, data);
    if (reply.Request == "Status->OK")
        co_return true;
    run.stats.error(kind + ": " + reply.Request);
    co_return false;
}

// One candidate from Init to TestScore, leaving and resuming in the middle as the plan says.
qm::Task<void> candidate(Run& run, int index, Plan plan)
{
    auto client = std::make_unique<Client>(run.stats);
    bool ok = (co_await client->connectTo(run.port)).Request == "<connected>";
    ok = ok && co_await logOn(*client, run, index);
    ++run.loggedOn;
    MessageFrame reply;
    if (ok) {
        reply = co_await client->request("GetTest", "GetTest", TestId);
        ok = reply.Request == "TestData" && reply.Data.contains("{HEADER}");
        if (!ok)
            run.stats.error("GetTest: " + reply.Request);
    }
    // Everybody answers at once, after the last logon: the answering rate is then the server's
    // own and not that of the logons that feed it.
    if (ok && plan.waitForLogons && !run.stormOver) {
        qm::WaitList::Awaiter gate = run.logonsOver.wait();
        co_await gate;
    }
    if (ok && run.firstQuestionNs < 0)
        run.firstQuestionNs = run.clock.nsecsElapsed();
    for (int q = 1; ok && q <= QuestionCount; ++q) {
        ok = co_await expectOk(*client, run, "Question#", "Question#", QString::number(q), questionReport(q));
        run.lastQuestionNs = run.clock.nsecsElapsed();
        if (!ok || q != plan.leaveAfter)
            continue;
        ++run.dropped;
        if (plan.cleanLeave) {
            ok = co_await expectOk(*client, run, "Session->Save", "Session->Save");
            co_await client->closeAndWait();
            co_await qm::pause(StormAwayMs);
        } else {
            client->drop();
        }
        // This may run inside the old client's signal handler: it goes once that has returned.
        client.release()->deleteLater();
        client = std::make_unique<Client>(run.stats);
        ok = ok && (co_await client->connectTo(run.port)).Request == "<connected>" &&
             co_await logOn(*client, run, index, !plan.cleanLeave,
                            plan.cleanLeave ? "Login (again)" : "Login");
        if (!ok)
            break;
        reply = co_await client->request("GetTest (resume)", "GetTest", TestId);
        const MessageFrame session = co_await client->request("GetSession", "GetSession");
        const bool resumable = reply.Arguments == "1" && session.Request == "SessionData" &&
                               session.Data.count("|Q#") == q &&
                               session.Data.contains("|Q#" + QString::number(q) + "|");
        if (resumable)
            ++run.resumedOk;
        else
            run.stats.error(QStringLiteral("%1 not resumable after %2 answers (flag \"%3\")")
                                .arg(userName(index))
                                .arg(q)
                                .arg(reply.Arguments));
    }
    ok = ok && co_await expectOk(*client, run, "Session->Save", "Session->Save");
    ok =
        ok && co_await expectOk(*client, run, "TestScore", "TestScore", "17", QString::number(QuestionCount));
    client->close();
    co_await qm::pause(10);
    run.completed += ok;
    ++run.finished;
}

// A logged-on client that sends "NOOP" while the run probes.
qm::Task<void> noopProbe(Run& run, int index, int& ready)
{
    Client client(run.stats);
    const bool ok = (co_await client.connectTo(run.port)).Request == "<connected>" &&
                    co_await logOn(client, run, index, true, "Login (probes)");
    ++ready;
    while (ok && run.probing) {
        const MessageFrame reply = co_await client.request(run.probeKind, "NOOP");
        if (reply.Request != "NOOP->OK")
            run.stats.error("NOOP: " + reply.Request);
        co_await qm::pause(run.probeIntervalMs);
    }
    client.close();
    ++run.probesEnded;
}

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

void waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The loop sleeps until something happens; the tick makes sure it looks at the clock at
    // least that often. (processEvents with a time limit never sleeps: it would spin a core.)
    QTimer tick;
    tick.start(50);
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

QStringList listTree(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next());
    entries.sort();
    return entries;
}

int countRows(const QString& root, const QString& sql)
{
    return withDatabase(root, -1, [&sql](QSqlDatabase& db) {
        QSqlQuery q(sql, db);
        return q.next() ? q.value(0).toInt() : -1;
    });
}

int countLines(const QString& path)
{
    QStringList lines;
    return qm::readAnsiLines(path, lines) ? int(lines.size()) : 0;
}

void printLatencies(const Stats& stats)
{
    std::printf("  %-22s %8s %8s %8s %8s\n", "request", "count", "p50 ms", "p99 ms", "max ms");
    for (const auto& [kind, values] : stats.latencies) {
        std::printf("  %-22s %8lld %8.2f %8.2f %8.2f\n", qPrintable(kind), qlonglong(values.size()),
                    percentile(values, 0.5), percentile(values, 0.99),
                    *std::max_element(values.begin(), values.end()));
    }
}

double p99(const Stats& stats, const QString& kind)
{
    const auto it = stats.latencies.find(kind);
    return it == stats.latencies.end() ? 0 : percentile(it->second, 0.99);
}

double maxOf(const Stats& stats, const QString& kind)
{
    const auto it = stats.latencies.find(kind);
    return it == stats.latencies.end() || it->second.isEmpty()
               ? 0
               : *std::max_element(it->second.begin(), it->second.end());
}

// checks: the password checks the run makes, logons and logons again.
void printHashingBound(const Stats& stats, int checks, const HashingCapacity& capacity)
{
    const double login = p99(stats, "Login");
    const double bound = capacity.boundMs(checks);
    const double figure = capacity.oneCoreFigureMs(checks);
    std::printf(
        "  hashing bound: %d checks / %.1f checks/s with %d workers busy = %.0f ms; \"Login\" p99 %.0f ms = "
        "%.2f x the bound\n",
        checks, capacity.busyRate.value, capacity.cores, bound, login, login / bound);
    std::printf("  one-core figure: %d x %.1f ms / %d cores = %.0f ms; \"Login\" p99 = %.2f x that figure\n",
                checks, capacity.oneCheckMs, capacity.cores, figure, login / figure);
}

// The targets of a run, each printed as it is checked; one missed fails the run.
class Targets {
public:
    void check(const char* what, double value, const char* unit, double limit, bool atMost = true)
    {
        const bool met = atMost ? value <= limit : value >= limit;
        std::printf("  target %-34s %10.2f %-4s (%s %g): %s\n", what, value, unit,
                    atMost ? "at most" : "at least", limit, met ? "met" : "MISSED");
        m_missed += !met;
    }
    int missed() const { return m_missed; }

private:
    int m_missed = 0;
};

// The outcome of runs: checks that failed and targets missed both fail the benchmark.
struct Outcome {
    bool checksPassed = true;
    int targetsMissed = 0;

    void add(const Outcome& other)
    {
        checksPassed = checksPassed && other.checksPassed;
        targetsMissed += other.targetsMissed;
    }
    bool passed() const { return checksPassed && targetsMissed == 0; }
};

const char* modeName(Mode mode)
{
    switch (mode) {
    case Mode::Load: return "load";
    case Mode::Fault: return "fault mode";
    case Mode::Storm: return "storm mode";
    case Mode::BadInput: break;
    }
    return "bad input";
}

// One run of N candidates, with its checks and targets.
//   load: all log on, then all answer at once;
//   fault: as load, a quarter drop the connection mid-test, log on again and resume;
//   storm: all connect at once and answer right after their own logon; a quarter save, close
//          cleanly at a random question and log on again StormAwayMs after the close; the probes
//          send "NOOP" every StormProbeIntervalMs for the whole run.
Outcome runCandidates(const QString& program, Mode mode, int n, const Setup& setup)
{
    const Pinning& pinning = setup.pinning;
    // Timed right before the server starts, on its own CPUs, so that the bound follows the load
    // the machine has at the time.
    const HashingCapacity capacity = HashingCapacity::measure(pinning.server, setup.stored);
    Server server;
    if (pinning.pinned)
        server.pinTo(pinning.server);
    server.storeHashesWith(setup.stored);
    if (!server.prepare(program, n, false) || !server.start()) {
        std::fprintf(stderr, "the server did not start\n");
        return {false, 0};
    }
    const bool storm = mode == Mode::Storm;
    Run run;
    run.port = server.clientPort();
    run.clock.start();
    if (storm) {
        run.probeIntervalMs = StormProbeIntervalMs;
        run.probeKind = QStringLiteral("NOOP");
    }
    int probesReady = 0;
    for (int i = 0; i < ProbeCount; ++i)
        qm::spawn(noopProbe(run, n + i, probesReady));
    waitFor([&] { return probesReady == ProbeCount; }, 60000);

    QRandomGenerator random(20261215);
    QElapsedTimer wall;
    wall.start();
    int expectedDrops = 0;
    for (int i = 0; i < n; ++i) {
        Plan plan;
        plan.waitForLogons = !storm;
        plan.cleanLeave = storm;
        if (mode != Mode::Load && i % 4 == 0) {
            ++expectedDrops;
            plan.leaveAfter = int(random.bounded(1, QuestionCount));
        }
        qm::spawn(candidate(run, i, plan));
    }
    waitFor([&] { return run.loggedOn >= n; }, 600000);
    run.stormOver = true;
    run.logonsOver.wakeAll();
    if (!storm)
        run.probing = false;
    waitFor([&] { return run.finished == n; }, 900000);
    const double seconds = wall.nsecsElapsed() / 1e9;
    run.probing = false;
    // A reply still on its way would otherwise be timed across the sleep below.
    waitFor([&] { return run.probesEnded == ProbeCount; }, 5000);
    QThread::msleep(300); // lets the server settle the last closes
    waitFor([] { return false; }, 300);

    qint64 requests = 0;
    for (const auto& [kind, values] : run.stats.latencies)
        requests += values.size();
    const int scoreRows = countRows(server.root(), "SELECT COUNT(*) FROM Scores");
    const int finishRows =
        countRows(server.root(), "SELECT COUNT(*) FROM ServerLog WHERE Catagory = 'Test Finish'");
    const int journalLines = countLines(server.root() + "/Scores.txt");
    const int sessionsLeft = int(listTree(server.root() + "/Sessions").size());
    const qint64 peak = server.peakMemoryKiB();
    const int cores = server.cores();
    server.stop();

    std::printf("\n%s, N = %d\n", modeName(mode), n);
    std::printf("  %s; passwords stored hashed with %s\n", qPrintable(pinning.text()),
                qPrintable(settingName(setup.stored)));
    std::printf("  password check before the run: %.1f ms alone, %.1f checks/s with %d workers busy (%s)\n",
                capacity.oneCheckMs, capacity.busyRate.value, capacity.cores,
                qPrintable(capacity.busyRate.text()));
    if (cores != capacity.cores)
        std::printf("  the server ran on %d cores, not %d\n", cores, capacity.cores);
    std::printf("  wall time %.2f s, %lld requests, %.0f requests/s, peak memory %.1f MiB\n", seconds,
                requests, requests / seconds, peak / 1024.0);
    const double answering = (run.lastQuestionNs - run.firstQuestionNs) / 1e9;
    const double questionRate = answering > 0 ? run.stats.latencies["Question#"].size() / answering : 0.0;
    std::printf("  answering phase %.2f s, %.0f \"Question#\"/s\n", answering, questionRate);
    printLatencies(run.stats);
    // Every logon and every logon again makes a check.
    const int checks = n + expectedDrops;
    printHashingBound(run.stats, checks, capacity);
    std::printf("  finished their test: %d of %d", run.completed, n);
    if (storm)
        std::printf("; refused logons: %d (\"%s\")", run.refused, qPrintable(AlreadyLoggedOn));
    std::printf("\n");
    const bool countsExact = scoreRows == n && finishRows == n && journalLines == n && sessionsLeft == 0 &&
                             run.resumedOk == expectedDrops && run.refused == 0 && run.completed == n;
    std::printf(
        "  count check: %d Scores rows, %d Scores.txt lines, %d session files left, %d \"Test Finish\" rows",
        scoreRows, journalLines, sessionsLeft, finishRows);
    if (mode != Mode::Load)
        std::printf(", %d of %d leaving candidates resumed", run.resumedOk, expectedDrops);
    std::printf(": %s\n", countsExact ? "exact" : "WRONG");
    std::printf("  errors: %d\n", run.stats.errors);
    for (const QString& e : run.stats.errorTexts)
        std::printf("    %s\n", qPrintable(e));
    Targets targets;
    if (storm) {
        targets.check("\"NOOP\" p99", p99(run.stats, "NOOP"), "ms", 20);
        targets.check("\"NOOP\" max", maxOf(run.stats, "NOOP"), "ms", 100);
        targets.check("\"Question#\" p99", p99(run.stats, "Question#"), "ms", 50);
        targets.check("refused logons", run.refused, "", 0);
        for (const LoginGoal& goal : StormLoginGoals) {
            if (n == 500 && capacity.cores == goal.cores)
                targets.check("\"Login\" p99", p99(run.stats, "Login"), "ms", goal.ms);
        }
    } else if (mode == Mode::Load) {
        targets.check("\"Question#\"/s, answering phase", questionRate, "/s", 20000, false);
    }
    // Fault mode's second logons wait for the server to let go of the first.
    if (mode != Mode::Fault)
        targets.check("\"Login\" p99 / hashing bound", p99(run.stats, "Login") / capacity.boundMs(checks),
                      "x", 1.25);
    targets.check("peak memory", peak / 1024.0, "MiB", 150);
    return {countsExact && run.stats.errors == 0, targets.missed()};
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

// loads: the keys of the misbehaving loads to run.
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

// Each of the equal-strength settings' rate of password checks with T threads busy on the first
// T CPUs, as on a server with T cores, which has T workers. The rounds take the settings in turn,
// so a machine whose load changes meanwhile weighs on all of them alike.
void runHashingRates(const QList<int>& threadCounts, int rounds)
{
    const QList<int> all = allowedCpus();
    QList<int> counts;
    for (const int t : threadCounts) {
        if (t >= 1 && t <= all.size())
            counts.append(t);
    }
    constexpr auto settings = std::size(TestDBFunctions::EqualHashSettings);
    std::vector<std::function<void()>> checks;
    for (const TestDBFunctions::HashSetting& setting : TestDBFunctions::EqualHashSettings)
        checks.push_back(passwordCheck(setting));
    // rates[setting][thread count]: one figure per round.
    std::vector<std::vector<QList<double>>> rates(settings, std::vector<QList<double>>(counts.size()));
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < settings; ++i) {
            for (qsizetype j = 0; j < counts.size(); ++j)
                rates[i][size_t(j)].append(
                    checkRate(all.first(counts[j]), counts[j], RateChecksPerThread, checks[i]));
        }
    }

    std::printf("\nhashing rates: password checks per second, T threads each making %d checks at once on the "
                "first T of CPUs %s;\nmedian of %d rounds (lowest-highest)\n",
                RateChecksPerThread, qPrintable(cpuListText(all)), rounds);
    std::printf("  %-18s", "setting");
    for (const int t : counts)
        std::printf(" %-22s", qPrintable(QStringLiteral("T = %1").arg(t)));
    std::printf(" memory, T = %d\n", counts.isEmpty() ? 0 : counts.last());
    QList<double> best(counts.size(), 0);
    QList<QString> bestName(counts.size());
    for (size_t i = 0; i < settings; ++i) {
        const TestDBFunctions::HashSetting setting = TestDBFunctions::EqualHashSettings[i];
        const QString name = settingName(setting);
        std::printf("%s %-18s", setting == TestDBFunctions::StoredHashSetting ? "*" : " ", qPrintable(name));
        for (qsizetype j = 0; j < counts.size(); ++j) {
            const QList<double>& figures = rates[i][size_t(j)];
            const double median = percentile(figures, 0.5);
            const auto [low, high] = std::minmax_element(figures.begin(), figures.end());
            std::printf(" %-22s", qPrintable(QStringLiteral("%1 (%2-%3)")
                                                 .arg(median, 0, 'f', 1)
                                                 .arg(*low, 0, 'f', 1)
                                                 .arg(*high, 0, 'f', 1)));
            if (median > best[j]) {
                best[j] = median;
                bestName[j] = name;
            }
        }
        std::printf(" %zu MiB\n", setting.memoryMiB * size_t(counts.isEmpty() ? 0 : counts.last()));
    }
    std::printf("  (* the setting new hashes use)\n");
    for (qsizetype j = 0; j < counts.size(); ++j)
        std::printf("  best with %d threads busy: %s, %.1f checks/s\n", counts[j], qPrintable(bestName[j]),
                    best[j]);
}

QList<int> numberList(const QString& text)
{
    QList<int> numbers;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts))
        numbers.append(part.toInt());
    return numbers;
}

} // namespace

int main(int argc, char* argv[])
{
    // Progress shows line by line even when the output goes to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A crowd of connections needs a descriptor each.
    qm::raiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Load, fault, storm and bad-input benchmark of the Quillmere server.");
    parser.addHelpOption();
    parser.addOption({"program", "The server program.", "path", QStringLiteral(QUILL_PROGRAM)});
    parser.addOption({"mode",
                      "load, fault, storm, bad, all, or hashing (the rates of the equal-strength "
                      "password settings).",
                      "mode", "all"});
    parser.addOption({"n", "Candidate counts, comma-separated.", "list", "50,200,500"});
    parser.addOption({"server-cores",
                      "Load, fault and storm: the server runs on the first K of the CPUs the benchmark may "
                      "use and the candidates on the rest; a comma-separated list runs each K in turn. "
                      "0: no pinning.",
                      "list", "0"});
    parser.addOption({"stored",
                      "Load, fault and storm: the candidates' passwords are stored hashed with this setting "
                      "(memory in MiB, passes) instead of the one new hashes use.",
                      "MiB,passes"});
    QStringList loadKeys;
    for (const BadLoadRow& load : BadLoads) {
        if (load.kind != BadLoad::None)
            loadKeys.append(QString::fromLatin1(load.key));
    }
    parser.addOption({"loads",
                      "Bad: the misbehaving loads to run beside the candidates, comma-separated, of " +
                          loadKeys.join(", ") +
                          ". The run beside no load, which the memory is set "
                          "against, always comes first.",
                      "list", loadKeys.join(u',')});
    parser.addOption({"threads", "Hashing: the thread counts, comma-separated.", "list", "1,2,4,6,8"});
    parser.addOption({"rounds", "Hashing: the rounds of measurements, whose median is shown.", "count", "3"});
    parser.process(app);

    const QString program = parser.value("program");
    const QString mode = parser.value("mode");
    Outcome outcome;
    const QList<int> counts = numberList(parser.value("n"));
    if (mode == "hashing")
        runHashingRates(numberList(parser.value("threads")), std::max(1, parser.value("rounds").toInt()));
    const bool candidates = mode == "load" || mode == "storm" || mode == "fault" || mode == "all";
    const QList<int> ownCpus = allowedCpus();
    TestDBFunctions::HashSetting stored = TestDBFunctions::StoredHashSetting;
    if (const QList<int> given = numberList(parser.value("stored")); given.size() == 2)
        stored = {size_t(given[0]), static_cast<unsigned long long>(given[1])};
    const QList<int> serverCores = candidates ? numberList(parser.value("server-cores")) : QList<int>();
    for (const int cores : serverCores) {
        const Setup setup{Pinning::of(cores, ownCpus), stored};
        runOn(setup.pinning.candidates);
        std::printf("\n%s\n", qPrintable(setup.pinning.text()));
        if (mode == "load" || mode == "all") {
            for (int n : counts)
                outcome.add(runCandidates(program, Mode::Load, n, setup));
        }
        if (mode == "storm" || mode == "all") {
            for (int n : counts)
                outcome.add(runCandidates(program, Mode::Storm, n, setup));
        }
        if (mode == "fault" || mode == "all")
            outcome.add(runCandidates(program, Mode::Fault, mode == "all" ? 200 : counts.value(0), setup));
    }
    runOn(ownCpus);
    if (mode == "bad" || mode == "all")
        outcome.add(runBadInput(program, parser.value("loads").split(u',', Qt::SkipEmptyParts)));
    if (outcome.passed())
        std::printf("\nall checks passed, all targets met\n");
    else
        std::printf("\n%s%s%s\n", outcome.checksPassed ? "" : "SOME CHECKS FAILED",
                    !outcome.checksPassed && outcome.targetsMissed > 0 ? "; " : "",
                    outcome.targetsMissed > 0
                        ? qPrintable(QStringLiteral("TARGETS MISSED: %1").arg(outcome.targetsMissed))
                        : "");
    return outcome.passed() ? 0 : 1;
}
