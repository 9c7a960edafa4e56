#include "CandidateRun.h"

#include "BenchData.h"
#include "Candidates.h"
#include "HashingCapacity.h"
#include "PasswordChecks.h"
#include "RootQueries.h"
#include "Server.h"
#include "Stats.h"
#include "Targets.h"
#include "WaitFor.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>

namespace bench {
namespace {

// The probes' "NOOP" interval in storm mode.
constexpr int StormProbeIntervalMs = 20;
// The goals for storm 500's "Login" p99 by the cores the server runs on. Two cores have none: the
// run's password checks alone take some 7 s there, so the ratio to the hashing bound holds them.
struct LoginGoal {
    int cores;
    double ms;
};
constexpr LoginGoal StormLoginGoals[] = {{6, 3000}};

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

} // namespace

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

} // namespace bench
