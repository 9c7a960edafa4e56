/*
 * Measures how long a room of clients waits on the server while the operator clicks "Scores" or
 * "Clear Log", over five cases, each on a fresh server built from the year root. runCase starts a
 * Probe coroutine that sends "NOOP" every ProbeIntervalMs and records each send time and wait on
 * its own clock. A wave of logons may start next, then the click. After ObservedMs the probe is
 * stopped, its samples give the worst wait around the click, and the hook's output lines supply
 * the click and scores timings. The order matters: the probe is ready and the room quiet before
 * the wave, and the wave is under way before the click.
 */
#include "ActionsPart.h"

#include "BenchData.h"
#include "Client.h"
#include "HookReports.h"
#include "RootQueries.h"
#include "Server.h"
#include "Targets.h"
#include "WaitFor.h"
#include "YearRoot.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <deque>

namespace bench {
namespace {

// Rows addScores gives one user; a "Scores" case passes only if the hook reports at least this
// many rows.
constexpr int ScoresOfOne = 3000;
constexpr int WaveLogons = 300;
constexpr int ProbeIntervalMs = 20;
constexpr int QuietBeforeMs = 1000;
// The click comes this long after the wave's logons were sent, while their checks run.
constexpr int ClickIntoWaveMs = 300;
// The probe's waits that end this long after the click are the click's.
constexpr int ObservedMs = 3000;
// How long runCase waits for the log rows from before the click to be gone.
constexpr int ClearLimitMs = 300000;
// Target for the worst wait of each clicking case; the no-click case is printed but not checked.
constexpr double WaitLimitMs = 100;

enum class Action { None, Scores, ClearLog };

struct Case {
    Action action;
    bool wave;
    const char* name;
};

constexpr Case Cases[] = {
    {Action::None, true, "no click, the wave of logons"},
    {Action::Scores, false, "\"Scores\", quiet room"},
    {Action::Scores, true, "\"Scores\", during the wave"},
    {Action::ClearLog, false, "\"Clear Log\", quiet room"},
    {Action::ClearLog, true, "\"Clear Log\", during the wave"},
};

// What one case measured; -1: not measured.
struct Figures {
    // Fields left at -1 print as "-" through cell.
    double worstWaitMs = -1;
    double clickMs = -1;
    double scoresShownMs = -1;
    int scoresRows = 0;
    double clearedMs = -1;
    int loggedOn = 0;
};

// An account neither the wave nor the probe uses, given ScoresOfOne scores over the year's tests
// besides the few it has.
QString scoresUser()
{
    // The last user index, which the wave (0 to WaveLogons - 1) and the probe (no logon) leave
    // alone.
    return userName(YearRoot::Users - 1);
}

bool addScores(const QString& root)
{
    return withDatabase(root, false, [](QSqlDatabase& db) {
        QSqlQuery q(db);
        // The recursive CTE yields i from 1 to ScoresOfOne; each row is dated i hours back, its
        // test cycles through YEAR001..YEAR300 (i = 299 gives YEAR300, i = 300 gives YEAR001) and
        // its score is i % 21, so 0 to 20 out of 20.
        q.prepare(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "INSERT INTO Scores ([Date], [User], TestID, Score, Score2) "
                           "SELECT datetime('now', 'localtime', '-' || i || ' hours'), ?, 'YEAR' || "
                           "printf('%03d', 1 + i % 300), "
                           "i % 21, 20 FROM n"));
        // Bound in the order of the ? marks: the row count, then the user.
        q.addBindValue(ScoresOfOne);
        q.addBindValue(scoresUser());
        return q.exec();
    });
}

struct Probe {
    struct Sample {
        double sentMs;
        double waitMs;
    };
    QElapsedTimer clock;
    QList<Sample> samples;
    bool going = true;
    bool ready = false;
    bool ended = false;

    double nowMs() const { return clock.nsecsElapsed() / 1e6; }
    // The longest wait of a "NOOP" that was still waiting at the moment or came after it, up
    // to ObservedMs later.
    double worstFrom(double momentMs) const
    {
        double worst = 0;
        for (const Sample& sample : samples) {
            // A sample counts if its reply came at or after the moment and it was sent at most
            // ObservedMs later; with the moment at 1000, one sent at 900 that waited 150 counts,
            // one sent at 4100 does not.
            if (sample.sentMs + sample.waitMs >= momentMs && sample.sentMs <= momentMs + ObservedMs)
                worst = std::max(worst, sample.waitMs);
        }
        return worst;
    }
};

qm::Task<void> probe(quint16 port, Probe& probe, Stats& stats)
{
    Client client(stats);
    bool ok = (co_await client.connectTo(port)).Request == "<connected>" &&
              (co_await client.request("Init", "Init")).Request == "Init->Echo";
    // Set even when connecting or "Init" failed, so runCase's wait ends; the loop then never runs.
    probe.ready = true;
    while (ok && probe.going) {
        const double sent = probe.nowMs();
        const MessageFrame reply = co_await client.request("NOOP", "NOOP");
        probe.samples.append({sent, probe.nowMs() - sent});
        ok = reply.Request == "NOOP->OK";
        if (!ok)
            stats.error("NOOP: " + reply.Request);
        co_await qm::pause(ProbeIntervalMs);
    }
    client.close();
    // Tells runCase the client is closed and no more samples will be appended.
    probe.ended = true;
}

// The candidate logs on and stays connected while the client lives.
qm::Task<void> logOnOnce(Client& client, quint16 port, int index, int& done, Stats& stats)
{
    if ((co_await client.connectTo(port)).Request == "<connected>") {
        const MessageFrame reply =
            co_await client.request("Login (wave)", "Login", "BENCHPC/" + userName(index), Password);
        if (reply.Request != "Status->LoginSuccess")
            stats.error("Login " + userName(index) + ": " + reply.Request + " " + reply.Arguments);
    }
    // Counted however the logon ended, so runCase's wait for the whole wave can finish; failures
    // go to stats.
    ++done;
}

void pauseFor(int ms)
{
    // A condition that is never true makes waitFor just run events for ms.
    waitFor([] { return false; }, ms);
}

// The hook's lines about the click and the scores window.
void readHook(const QByteArray& output, Figures& figures)
{
    static const QRegularExpression clicked(QStringLiteral("^bench-hook clicked \\w+ ([0-9.]+) ms$"));
    static const QRegularExpression shown(
        QStringLiteral("^bench-hook scores shown ([0-9.]+) ms (\\d+) rows$"));
    // If a kind of line appears more than once, the last one wins.
    for (const QByteArray& line : output.split('\n')) {
        const QString text = QString::fromLatin1(line);
        if (const QRegularExpressionMatch match = clicked.match(text); match.hasMatch())
            figures.clickMs = match.captured(1).toDouble();
        else if (const QRegularExpressionMatch match = shown.match(text); match.hasMatch()) {
            figures.scoresShownMs = match.captured(1).toDouble();
            figures.scoresRows = match.captured(2).toInt();
        }
    }
}

bool runCase(Server& server, const Case& which, Figures& figures, Stats& stats)
{
    if (!server.start())
        return false;
    HookReports hook(server);
    // The log viewer is opened before the probe starts, so its read is not among the waits
    // measured.
    if (which.action == Action::ClearLog && !hook.openLog()) {
        std::printf("  the log viewer's read was not over within %d s\n", LogReadLimitMs / 1000);
        return false;
    }
    // Rows with an ID at most logTop existed before the click; rows logged later do not hold up
    // "cleared".
    const int logTop = countRows(server.root(), QStringLiteral("SELECT max(ID) FROM ServerLog"));
    // Drops earlier output so readHook sees only this case's lines.
    server.takeOutput();
    Probe probing;
    probing.clock.start();
    qm::spawn(probe(server.clientPort(), probing, stats));
    waitFor([&] { return probing.ready; }, ReplyTimeoutMs);
    pauseFor(QuietBeforeMs);
    // A deque keeps each Client in place as more are added, since every spawned logon holds a
    // reference to its own.
    std::deque<Client> wave;
    if (which.wave) {
        for (int i = 0; i < WaveLogons; ++i)
            qm::spawn(logOnOnce(wave.emplace_back(stats), server.clientPort(), i, figures.loggedOn, stats));
        pauseFor(ClickIntoWaveMs);
    }
    // Taken on the probe's clock so it compares directly with the samples' send times.
    const double clickedAt = probing.nowMs();
    if (which.action == Action::Scores)
        server.showScores();
    else if (which.action == Action::ClearLog)
        server.clickClearLog();
    pauseFor(ObservedMs);
    if (which.action == Action::ClearLog) {
        const QString left =
            QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM ServerLog WHERE ID <= %1 LIMIT 1)")
                .arg(logTop);
        // The inner LIMIT 1 makes the count 0 or 1, so the check stops at the first old row left.
        waitFor([&] { return countRows(server.root(), left) == 0; }, ClearLimitMs);
        if (countRows(server.root(), left) == 0)
            figures.clearedMs = probing.nowMs() - clickedAt;
    }
    // The wave is waited out before the probe stops, so the probe keeps sampling while logons
    // finish.
    waitFor([&] { return figures.loggedOn == int(wave.size()); }, ReplyTimeoutMs);
    probing.going = false;
    waitFor([&] { return probing.ended; }, ReplyTimeoutMs);
    // Read only after the probe has ended, so no sample is appended meanwhile.
    figures.worstWaitMs = probing.worstFrom(clickedAt);
    readHook(server.takeOutput(), figures);
    for (Client& client : wave)
        client.close();
    server.stop();
    return true;
}

QString cell(double value, int decimals = 0)
{
    return value < 0 ? QStringLiteral("-") : QString::number(value, 'f', decimals);
}

} // namespace

Outcome runActions(const QString& program, const YearRoot& root, const Setup& setup)
{
    std::printf("\nthe operator's actions on the year root: the probe's worst wait from the click on "
                "(\"NOOP\" every %d ms, the wave %d logons)\n",
                ProbeIntervalMs, WaveLogons);
    Stats stats;
    QList<Figures> figures;
    bool passed = true;
    for (const Case& which : Cases) {
        Figures& measured = figures.emplace_back();
        // Set before adopt so the server knows which user's scores the click shows.
        const auto makeRoot = [&](Server& server) {
            server.setScoresUser(scoresUser());
            return server.adopt(program, root.path()) && addScores(server.root());
        };
        // A failed start or log read ends the whole run at once, without the remaining cases.
        if (!runOnOwnServer(setup, makeRoot,
                            [&](Server& server) { return runCase(server, which, measured, stats); })) {
            std::fprintf(stderr, "the server did not start, or the log viewer's read was not over\n");
            return {false, 0};
        }
        std::printf(
            "  %-32s worst wait %7s ms   click %6s ms   scores shown %6s ms (%d rows)   log gone %7s ms"
            "   logons %d\n",
            which.name, qPrintable(cell(measured.worstWaitMs)), qPrintable(cell(measured.clickMs, 1)),
            qPrintable(cell(measured.scoresShownMs)), measured.scoresRows,
            qPrintable(cell(measured.clearedMs)), measured.loggedOn);
        // Besides the targets, a case fails if the scores window showed too few rows, the log was
        // never cleared, or not every wave logon finished.
        if (which.action == Action::Scores && measured.scoresRows < ScoresOfOne)
            passed = false;
        if (which.action == Action::ClearLog && measured.clearedMs < 0)
            passed = false;
        if (which.wave && measured.loggedOn != WaveLogons)
            passed = false;
    }
    if (stats.errors > 0) {
        std::printf("  %d errors, the first: %s\n", stats.errors, qPrintable(stats.errorTexts.value(0)));
        passed = false;
    }
    Targets targets;
    // figures holds one entry per case, appended in order, so index i matches Cases[i].
    for (qsizetype i = 0; i < figures.size(); ++i) {
        if (Cases[i].action != Action::None)
            targets.check(QStringLiteral("worst wait, ") + QLatin1String(Cases[i].name),
                          figures[i].worstWaitMs, "ms", WaitLimitMs);
    }
    return {passed, targets.missed()};
}

} // namespace bench
