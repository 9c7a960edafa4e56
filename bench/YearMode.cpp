/*
 * Compares storm-mode runs on a fresh data root and on the year root, then opens the log viewer on
 * the year root while a probe client measures how the server answers meanwhile. runYear runs the
 * two storms on servers of their own; openLogViewer then starts a third server, spawns probeNoops
 * and waits for it to log on before the hook opens the viewer. The probe, the memory sampler and
 * the run share ViewerProbe and ViewerFigures by reference. All figures end up as Targets, and the
 * Outcome passes only if both storms passed their checks and the viewer was opened.
 */
#include "YearMode.h"

#include "BenchData.h"
#include "Candidates.h"
#include "Client.h"
#include "HookReports.h"
#include "Server.h"
#include "SideBySide.h"
#include "Stats.h"
#include "Targets.h"
#include "WaitFor.h"
#include "YearRoot.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace bench {
namespace {

// The probe's pause between a reply and its next NOOP, and the period of the memory sampler.
constexpr int ViewerProbeIntervalMs = 20;
constexpr int MemorySampleIntervalMs = 10;

// A logged-on client that sends "NOOP" every ViewerProbeIntervalMs while the run probes, knowing
// how long the one on its way has waited.
struct ViewerProbe {
    Run run;
    bool ready = false;
    bool waiting = false;
    QElapsedTimer sent;
};

qm::Task<void> probeNoops(ViewerProbe& probe, int account)
{
    Client client(probe.run.stats);
    Client::FrameAwaiter connected = client.connectTo(probe.run.port);
    qm::Task<bool> logon = logOn(client, probe.run, account, true, QStringLiteral("Login (probe)"));
    // The connection and the logon were both started above; ready needs the connection frame to
    // read "<connected>" and then the logon to succeed, the logon not being awaited when the
    // connection failed.
    probe.ready = (co_await connected).Request == QLatin1String("<connected>") && co_await logon;
    // Counted whether or not the logon worked, so openLogViewer stops waiting either way and then
    // reads ready.
    ++probe.run.loggedOn;
    while (probe.ready && probe.run.probing) {
        // sent and waiting span the time from sending to the reply, so the run can take the wait
        // of a NOOP still unanswered when it gives up.
        probe.sent.start();
        probe.waiting = true;
        qm::Task<MessageFrame> noop = client.request(QStringLiteral("NOOP"), QStringLiteral("NOOP"));
        const MessageFrame reply = co_await noop;
        probe.waiting = false;
        if (reply.Request != QLatin1String("NOOP->OK"))
            break;
        qm::PauseAwaiter pause = qm::pause(ViewerProbeIntervalMs);
        co_await pause;
    }
    client.close();
    ++probe.run.probesEnded;
}

// What the opening of the log viewer showed; a time of -1: not within the time limit.
struct ViewerFigures {
    double startupMs = 0;
    LogOpening opening;
    QList<double> noops;
    // The "NOOP" still unanswered when the server was stopped had waited this long; -1: none.
    double unansweredMs = -1;
    qint64 residentBeforeKiB = 0;
    qint64 residentHighestKiB = 0;

    // percentile at 1 is the largest answered NOOP, or 0 when none; an unanswered one counts with
    // its wait so far, while -1 drops out of the max.
    double noopMax() const { return std::max(percentile(noops, 1), unansweredMs); }
    double growthMiB() const { return (residentHighestKiB - residentBeforeKiB) / 1024.0; }
};

// On a server of its own on the year root: a probe logs on and sends "NOOP" throughout; the
// server's hook opens the log viewer, and the run follows the hook's reports and the server's
// memory until the read is over or the time limit has passed.
bool openLogViewer(const QString& program, const YearRoot& root, const Setup& setup, ViewerFigures& figures)
{
    const std::unique_ptr<Server> server = serverFor(setup);
    // Any failed step returns false with no figures taken.
    if (!server->adopt(program, root.path()) || !startOnceBefore(*server) || !server->start())
        return false;
    figures.startupMs = server->startupMs();
    std::printf("log viewer on the year root: server pid %lld, listening after %.0f ms\n", server->pid(),
                figures.startupMs);
    ViewerProbe probe;
    probe.run.port = server->clientPort();
    qm::spawn(probeNoops(probe, 0));
    // Waits for the probe's logon attempt to end, whether it succeeded or not.
    waitFor([&] { return probe.run.loggedOn == 1; }, ReplyTimeoutMs);
    if (!probe.ready) {
        server->stop();
        return false;
    }

    // operator[] makes an empty entry when none exists; the count marks where the NOOPs sent
    // during the opening begin, for the slice below.
    const qsizetype noopsBefore = probe.run.stats.latencies[QStringLiteral("NOOP")].size();
    figures.residentBeforeKiB = server->residentKiB();
    figures.residentHighestKiB = figures.residentBeforeKiB;
    QTimer sampler;
    // Keeps the highest resident size sampled every 10 ms, starting from the reading taken before.
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] {
        figures.residentHighestKiB = std::max(figures.residentHighestKiB, server->residentKiB());
    });
    sampler.start(MemorySampleIntervalMs);
    HookReports hook(*server);
    hook.openLog();
    figures.opening = hook.opening();
    // The sampler and the probing stop once opening() has returned, so both span the opening.
    sampler.stop();
    probe.run.probing = false;
    const bool read = figures.opening.readMs >= 0;
    // When the read was not over in time and a NOOP is still out, its wait so far is taken now,
    // before the server is stopped.
    if (!read && probe.waiting)
        figures.unansweredMs = probe.sent.nsecsElapsed() / 1e6;
    if (!read)
        server->stop();
    waitFor([&] { return probe.run.probesEnded == 1; }, ReplyTimeoutMs);
    server->stop();
    // Only the NOOPs from the opening on are kept: with 12 before and 40 in all, the slice holds
    // the last 28.
    figures.noops = probe.run.stats.latencies[QStringLiteral("NOOP")].sliced(noopsBefore);
    return true;
}

QString since(double ms, int rows)
{
    // For example 1234.4 ms and 80 rows give "after 1234 ms, 80 rows"; a negative time gives the
    // limit in whole seconds.
    return ms < 0 ? QStringLiteral("not within %1 s").arg(LogReadLimitMs / 1000)
                  : QStringLiteral("after %1 ms, %2 rows").arg(ms, 0, 'f', 0).arg(rows);
}

void printViewer(const ViewerFigures& figures)
{
    std::printf("\nlog viewer opened on the year root, a probe sending \"NOOP\" every %d ms\n",
                ViewerProbeIntervalMs);
    std::printf("  server start-up to listening %.0f ms\n", figures.startupMs);
    const LogOpening& opening = figures.opening;
    std::printf("  newest row shown %s\n", qPrintable(since(opening.shownMs, opening.shownRows)));
    std::printf("  read over %s%s\n", qPrintable(since(opening.readMs, opening.readRows)),
                opening.readMs < 0 ? "; the server was stopped" : "");
    std::printf("  \"NOOP\" meanwhile: %lld answered, p99 %.1f ms, max %.1f ms",
                qlonglong(figures.noops.size()), percentile(figures.noops, 0.99),
                percentile(figures.noops, 1));
    if (figures.unansweredMs >= 0)
        std::printf("; one unanswered after %.0f ms", figures.unansweredMs);
    std::printf("\n  server memory: %.1f MiB before, %.1f MiB at most, %.1f MiB more\n",
                figures.residentBeforeKiB / 1024.0, figures.residentHighestKiB / 1024.0, figures.growthMiB());
}

} // namespace

Outcome runYear(const QString& program, const YearRoot& root, int n, const Setup& setup)
{
    // Both runs are storms of n candidates; the fresh root is made anew by prepare, while the year
    // root is adopted as it is.
    CandidateRun fresh(Mode::Storm, n, setup, QStringLiteral("fresh data root"));
    CandidateRun year(Mode::Storm, n, setup, QStringLiteral("year root"));
    const auto freshRoot = [&](Server& server) { return server.prepare(program, n, false); };
    const auto yearRoot = [&](Server& server) { return server.adopt(program, root.path()); };
    // The year storm runs only if the fresh one did.
    if (!runOnOwnServer(setup, freshRoot, [&](Server& server) { return fresh.run(server); }) ||
        !runOnOwnServer(setup, yearRoot, [&](Server& server) { return year.run(server); })) {
        std::fprintf(stderr, "the server did not start\n");
        return {false, 0};
    }
    fresh.print();
    year.print();
    ViewerFigures viewer;
    // Attempted in any case; a failure only prints a line and makes the viewer's targets miss.
    const bool opened = openLogViewer(program, root, setup, viewer);
    std::printf("\nstorm mode, N = %d: fresh data root and year root\n", n);
    SideBySide({QStringLiteral("fresh"), QStringLiteral("year")}).candidateRows({&fresh, &year});
    if (opened)
        printViewer(viewer);
    else
        std::printf(
            "\nthe log viewer could not be opened: the server did not start or the probe did not log on\n");

    Targets targets;
    // A fresh Login p99 of 0 makes the ratio Endless, a miss.
    const double freshLogin = p99(fresh.stats(), QStringLiteral("Login"));
    targets.check("\"Login\" p99, year / fresh",
                  freshLogin > 0 ? p99(year.stats(), QStringLiteral("Login")) / freshLogin : Endless, "x",
                  1.25);
    targets.check("\"NOOP\" p99, year root", p99(year.stats(), QStringLiteral("NOOP")), "ms", 20);
    targets.check("\"NOOP\" max, year root", maxOf(year.stats(), QStringLiteral("NOOP")), "ms", 100);
    // An at-least target: every one of the n candidates must have scored.
    targets.check("scored on the year root", year.scored(), "", n, false);
    targets.check("refused logons, year root", year.refused(), "", 0);
    // The year root may take at most 1000 ms longer to listen than the fresh one; a negative
    // difference is met.
    targets.check("start-up, year over fresh", year.startupMs() - fresh.startupMs(), "ms", 1000);
    // Without an opened viewer these two figures are Endless and miss.
    targets.check("\"NOOP\" max beside the log viewer", opened ? viewer.noopMax() : Endless, "ms", 200);
    targets.check("server growth, log viewer", opened ? viewer.growthMiB() : Endless, "MiB", 500);
    // A shown time of -1 becomes Endless and misses.
    targets.check("newest row shown", viewer.opening.shownMs >= 0 ? viewer.opening.shownMs : Endless, "ms",
                  5000);
    // Missed targets are counted apart from passing, which needs both storms' checks and the
    // viewer opened.
    return {fresh.checksPassed() && year.checksPassed() && opened, targets.missed()};
}

} // namespace bench
