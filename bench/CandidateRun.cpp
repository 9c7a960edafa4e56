/*
 * Runs one benchmark of N candidates against a server process and reports on it. serverFor makes
 * the server. CandidateRun::run measures hashing capacity, counts the data root, starts the
 * server, drives probes and candidates through a shared Run record, counts again and stops the
 * server. print and checkTargets only read the fields run filled, so they must come after it.
 * runCandidates chains these on a fresh root, and runOnOwnServer does so on a caller-made root
 * after a throwaway start.
 */
#include "CandidateRun.h"

#include "BenchData.h"
#include "Candidates.h"
#include "PasswordChecks.h"
#include "RootQueries.h"
#include "Server.h"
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
// Only a six-core server has a goal, and checkTargets applies it only when N is 500.
constexpr LoginGoal StormLoginGoals[] = {{6, 3000}};

// checks: the password checks the run makes, logons and logons again.
void printHashingBound(const Stats& stats, int checks, const HashingCapacity& capacity)
{
    // Compares "Login" p99 with two yardsticks: the measured busy-rate bound, and the single-check
    // time times checks spread over the cores. For example, 600 checks of 20 ms on 6 cores gives a
    // 2000 ms figure.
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

// BadInput breaks out of the switch to the final return, so every enumerator gets a name.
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

// What a run leaves in the data root: Scores rows, Scores.txt lines, session files and
// "Test Finish" log rows.
struct RootCounts {
    int scoreRows = 0;
    int journalLines = 0;
    int sessions = 0;
    int finishRows = 0;

    // Each count reads the root as it stands. run takes one before the start and one after the
    // candidates, and keeps only the differences, so a root with earlier rows still checks
    // exactly.
    static RootCounts of(const QString& root)
    {
        return {countRows(root, "SELECT COUNT(*) FROM Scores"), countLines(root + "/Scores.txt"),
                int(listTree(root + "/Sessions").size()),
                countRows(root, "SELECT COUNT(*) FROM ServerLog WHERE Catagory = 'Test Finish'")};
    }
};

} // namespace

std::unique_ptr<Server> serverFor(const Setup& setup)
{
    auto server = std::make_unique<Server>();
    // Pins only when the setup asks for it; otherwise the server runs wherever the system places
    // it.
    if (setup.pinning.pinned)
        server->pinTo(setup.pinning.server);
    server->storeHashesWith(setup.stored);
    return server;
}

CandidateRun::CandidateRun(Mode mode, int n, Setup setup, QString rootName)
    : m_mode(mode), m_n(n), m_setup(std::move(setup)), m_rootName(std::move(rootName))
{
}

bool CandidateRun::run(Server& server, const ServerSteps& steps)
{
    // Timed right before the server starts, on its own CPUs, so that the bound follows the load
    // the machine has at the time.
    m_capacity = HashingCapacity::measure(m_setup.pinning.server, m_setup.stored);
    const RootCounts before = RootCounts::of(server.root());
    // On a failed start run returns false before any probe or candidate is spawned; only
    // m_capacity has been filled.
    if (!server.start())
        return false;
    m_startupMs = server.startupMs();
    // Said at once, for a profiler to take the server's process.
    std::printf("%s, N = %d%s%s: server pid %lld, listening after %.0f ms\n", modeName(m_mode), m_n,
                m_rootName.isEmpty() ? "" : ", ", qPrintable(m_rootName), server.pid(), m_startupMs);
    // A failing started step stops the server here, so the caller never has to.
    if (steps.started && !steps.started(server)) {
        server.stop();
        return false;
    }
    const int n = m_n;
    const bool storm = m_mode == Mode::Storm;
    Run run;
    run.port = server.clientPort();
    run.clock.start();
    // Only storm sets a fixed "NOOP" probe interval; the other modes keep the Run defaults.
    if (storm) {
        run.probeIntervalMs = StormProbeIntervalMs;
        run.probeKind = QStringLiteral("NOOP");
    }
    int probesReady = 0;
    // Probes take account numbers n to n + ProbeCount - 1, right after the candidates' 0 to n - 1;
    // with n = 500 that is 500 to 504.
    for (int i = 0; i < ProbeCount; ++i)
        qm::spawn(noopProbe(run, n + i, probesReady));
    // Candidates are spawned only once every probe has reported ready, or after 60 s.
    waitFor([&] { return probesReady == ProbeCount; }, 60000);

    // A fixed seed, so the same candidates leave at the same questions in every run.
    QRandomGenerator random(20261215);
    QElapsedTimer wall;
    wall.start();
    int expectedDrops = 0;
    for (int i = 0; i < n; ++i) {
        Plan plan;
        plan.waitForLogons = !storm;
        plan.cleanLeave = storm;
        // Outside load mode every fourth candidate (0, 4, 8, ...) leaves after a question from 1
        // to QuestionCount - 1. For n = 500 that is 125 drops, each of which must later resume.
        if (m_mode != Mode::Load && i % 4 == 0) {
            ++expectedDrops;
            plan.leaveAfter = int(random.bounded(1, QuestionCount));
        }
        qm::spawn(candidate(run, i, plan));
    }
    // Waits up to ten minutes for all n logons, then sets stormOver and wakes logonsOver. Outside
    // storm, probing stops here, so probe latencies cover only the logon phase.
    waitFor([&] { return run.loggedOn >= n; }, 600000);
    run.stormOver = true;
    run.logonsOver.wakeAll();
    if (!storm)
        run.probing = false;
    // Waits up to fifteen minutes for all n to finish. Wall time is read here, so the probe
    // wind-down and settle waits below are not counted.
    waitFor([&] { return run.finished == n; }, 900000);
    m_seconds = wall.nsecsElapsed() / 1e9;
    run.probing = false;
    // A reply still on its way would otherwise be timed across the sleep below.
    waitFor([&] { return run.probesEnded == ProbeCount; }, 5000);
    QThread::msleep(300); // lets the server settle the last closes
    // The condition never holds, so this always waits its full 300 ms.
    waitFor([] { return false; }, 300);

    // Counted while the server still runs, together with peak memory, cores and any ending step,
    // all before stop.
    const RootCounts after = RootCounts::of(server.root());
    m_peakKiB = server.peakMemoryKiB();
    m_cores = server.cores();
    if (steps.ending)
        steps.ending(server);
    server.stop();

    m_stats = run.stats;
    // Spans the first to the last question reply, in nanoseconds; questionRate divides by it.
    m_answeringSeconds = (run.lastQuestionNs - run.firstQuestionNs) / 1e9;
    m_completed = run.completed;
    m_refused = run.refused;
    m_resumedOk = run.resumedOk;
    m_expectedDrops = expectedDrops;
    m_scoreRows = after.scoreRows - before.scoreRows;
    m_journalLines = after.journalLines - before.journalLines;
    m_sessionsLeft = after.sessions - before.sessions;
    m_finishRows = after.finishRows - before.finishRows;
    // Exact means n Scores rows, n finish rows and n journal lines, no session file left, every
    // expected drop resumed, no refusal and all n completed. For fault mode at n = 500 that is
    // 500, 500, 500, 0, 125, 0, 500.
    m_countsExact = m_scoreRows == n && m_finishRows == n && m_journalLines == n && m_sessionsLeft == 0 &&
                    m_resumedOk == expectedDrops && m_refused == 0 && m_completed == n;
    return true;
}

void CandidateRun::print() const
{
    const Pinning& pinning = m_setup.pinning;
    const int n = m_n;
    std::printf("\n%s, N = %d%s%s\n", modeName(m_mode), n, m_rootName.isEmpty() ? "" : ", ",
                qPrintable(m_rootName));
    std::printf("  %s; passwords stored hashed with %s\n", qPrintable(pinning.text()),
                qPrintable(settingName(m_setup.stored)));
    std::printf("  password check before the run: %.1f ms alone, %.1f checks/s with %d workers busy (%s)\n",
                m_capacity.oneCheckMs, m_capacity.busyRate.value, m_capacity.cores,
                qPrintable(m_capacity.busyRate.text()));
    // Notes when the server reports a different core count from the one the capacity was measured
    // on.
    if (m_cores != m_capacity.cores)
        std::printf("  the server ran on %d cores, not %d\n", m_cores, m_capacity.cores);
    // Requests are the sum of recorded latencies over every kind.
    qint64 requests = 0;
    for (const auto& [kind, values] : m_stats.latencies)
        requests += values.size();
    std::printf("  wall time %.2f s, %lld requests, %.0f requests/s, peak memory %.1f MiB\n", m_seconds,
                requests, requests / m_seconds, m_peakKiB / 1024.0);
    std::printf("  answering phase %.2f s, %.0f \"Question#\"/s\n", m_answeringSeconds, questionRate());
    printLatencies(m_stats);
    printHashingBound(m_stats, checks(), m_capacity);
    std::printf("  finished their test: %d of %d", m_completed, n);
    if (m_mode == Mode::Storm)
        std::printf("; refused logons: %d (\"%s\")", m_refused, qPrintable(AlreadyLoggedOn));
    std::printf("\n");
    std::printf(
        "  count check: %d Scores rows, %d Scores.txt lines, %d session files left, %d \"Test Finish\" rows",
        m_scoreRows, m_journalLines, m_sessionsLeft, m_finishRows);
    if (m_mode != Mode::Load)
        std::printf(", %d of %d leaving candidates resumed", m_resumedOk, m_expectedDrops);
    std::printf(": %s\n", m_countsExact ? "exact" : "WRONG");
    std::printf("  errors: %d\n", m_stats.errors);
    for (const QString& e : m_stats.errorTexts)
        std::printf("    %s\n", qPrintable(e));
}

void CandidateRun::checkTargets(Targets& targets) const
{
    if (m_mode == Mode::Storm) {
        // Storm limits: "NOOP" p99 20 ms and max 100 ms, "Question#" p99 50 ms, and no refused
        // logon.
        targets.check("\"NOOP\" p99", p99(m_stats, "NOOP"), "ms", 20);
        targets.check("\"NOOP\" max", maxOf(m_stats, "NOOP"), "ms", 100);
        targets.check("\"Question#\" p99", p99(m_stats, "Question#"), "ms", 50);
        targets.check("refused logons", m_refused, "", 0);
        for (const LoginGoal& goal : StormLoginGoals) {
            // The "Login" goal applies only at N = 500 on a core count listed in StormLoginGoals.
            if (m_n == 500 && m_capacity.cores == goal.cores)
                targets.check("\"Login\" p99", p99(m_stats, "Login"), "ms", goal.ms);
        }
    } else if (m_mode == Mode::Load) {
        targets.check("\"Question#\"/s, answering phase", questionRate(), "/s", 20000, false);
    }
    // Fault mode's second logons wait for the server to let go of the first.
    if (m_mode != Mode::Fault)
        targets.check("\"Login\" p99 / hashing bound", loginOverBound(), "x", 1.25);
    // Checked in every mode: peak memory must stay within 150 MiB.
    targets.check("peak memory", m_peakKiB / 1024.0, "MiB", 150);
}

double CandidateRun::loginOverBound() const
{
    // A "Login" p99 of 2500 ms over a 2000 ms bound gives 1.25, the target's limit.
    return p99(m_stats, "Login") / m_capacity.boundMs(checks());
}

int CandidateRun::checks() const
{
    // Every logon and every logon again makes a check.
    return m_n + m_expectedDrops;
}

double CandidateRun::questionRate() const
{
    const auto answers = m_stats.latencies.find(QStringLiteral("Question#"));
    // Gives zero when the phase took no time or no "Question#" latency was recorded. Otherwise,
    // 10,000 answers over 0.5 s gives 20,000/s.
    return m_answeringSeconds > 0 && answers != m_stats.latencies.end()
               ? answers->second.size() / m_answeringSeconds
               : 0.0;
}

bool startOnceBefore(Server& server)
{
    // A failed start returns false without stopping anything.
    if (!server.start())
        return false;
    server.stop();
    return true;
}

bool runOnOwnServer(const Setup& setup, const std::function<bool(Server&)>& makeRoot,
                    const std::function<bool(Server&)>& run)
{
    const std::unique_ptr<Server> server = serverFor(setup);
    // Short-circuits: a failed makeRoot skips the throwaway start, and a failed start skips run.
    return makeRoot(*server) && startOnceBefore(*server) && run(*server);
}

Outcome runCandidates(const QString& program, Mode mode, int n, const Setup& setup)
{
    const std::unique_ptr<Server> server = serverFor(setup);
    CandidateRun run(mode, n, setup);
    // prepare builds a fresh root for n candidates before run. Either failure prints the same
    // message and returns {false, 0}.
    if (!server->prepare(program, n, false) || !run.run(*server)) {
        std::fprintf(stderr, "the server did not start\n");
        return {false, 0};
    }
    run.print();
    Targets targets;
    run.checkTargets(targets);
    // Passes on exact counts with no errors; the missed targets are reported apart from that.
    return {run.checksPassed(), targets.missed()};
}

} // namespace bench
