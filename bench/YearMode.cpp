#include "YearMode.h"

#include "BenchData.h"
#include "Candidates.h"
#include "Client.h"
#include "Server.h"
#include "Stats.h"
#include "Targets.h"
#include "WaitFor.h"
#include "YearRoot.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

namespace bench {
namespace {

constexpr int ViewerProbeIntervalMs = 20;
// The opening of the log viewer is given this long; then the server is stopped.
constexpr int ViewerTimeLimitMs = 60000;
constexpr int MemorySampleIntervalMs = 10;
constexpr double Endless = std::numeric_limits<double>::infinity();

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
    probe.ready = (co_await connected).Request == QLatin1String("<connected>") && co_await logon;
    ++probe.run.loggedOn;
    while (probe.ready && probe.run.probing) {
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
    double shownMs = -1;
    int shownRows = 0;
    double readMs = -1;
    int readRows = 0;
    QList<double> noops;
    // The "NOOP" still unanswered when the server was stopped had waited this long; -1: none.
    double unansweredMs = -1;
    qint64 residentBeforeKiB = 0;
    qint64 residentHighestKiB = 0;

    double noopMax() const { return std::max(percentile(noops, 1), unansweredMs); }
    double growthMiB() const { return (residentHighestKiB - residentBeforeKiB) / 1024.0; }
};

// Starts the server once and stops it, so that what a first start on a data root does once
// (indexes an older file gains) is not counted, as on a root in daily use.
bool startOnceBefore(Server& server)
{
    if (!server.start())
        return false;
    server.stop();
    return true;
}

// The run on a server of its own, on the data root makeRoot gives it.
bool stormOn(CandidateRun& run, const Setup& setup, const std::function<bool(Server&)>& makeRoot)
{
    const std::unique_ptr<Server> server = serverFor(setup);
    return makeRoot(*server) && startOnceBefore(*server) && run.run(*server);
}

// On a server of its own on the year root: a probe logs on and sends "NOOP" throughout; the
// server's hook opens the log viewer, and the run follows the hook's reports and the server's
// memory until the read is over or the time limit has passed.
bool openLogViewer(const QString& program, const YearRoot& root, const Setup& setup, ViewerFigures& figures)
{
    const std::unique_ptr<Server> server = serverFor(setup);
    if (!server->adopt(program, root.path()) || !startOnceBefore(*server) || !server->start())
        return false;
    figures.startupMs = server->startupMs();
    std::printf("log viewer on the year root: server pid %lld, listening after %.0f ms\n", server->pid(),
                figures.startupMs);
    ViewerProbe probe;
    probe.run.port = server->clientPort();
    qm::spawn(probeNoops(probe, 0));
    waitFor([&] { return probe.run.loggedOn == 1; }, ReplyTimeoutMs);
    if (!probe.ready) {
        server->stop();
        return false;
    }

    const QRegularExpression report(QStringLiteral("^bench-hook log (shown|read) ([0-9.]+) ms (\\d+) rows$"));
    const qsizetype noopsBefore = probe.run.stats.latencies[QStringLiteral("NOOP")].size();
    figures.residentBeforeKiB = server->residentKiB();
    figures.residentHighestKiB = figures.residentBeforeKiB;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] {
        figures.residentHighestKiB = std::max(figures.residentHighestKiB, server->residentKiB());
    });
    sampler.start(MemorySampleIntervalMs);
    QByteArray output;
    const auto readReports = [&] {
        output += server->takeOutput();
        for (qsizetype end = output.indexOf('\n'); end >= 0; end = output.indexOf('\n')) {
            const QRegularExpressionMatch line = report.match(QString::fromLatin1(output.left(end)));
            output.remove(0, end + 1);
            if (!line.hasMatch())
                continue;
            const bool shown = line.captured(1) == QLatin1String("shown");
            (shown ? figures.shownMs : figures.readMs) = line.captured(2).toDouble();
            (shown ? figures.shownRows : figures.readRows) = line.captured(3).toInt();
        }
        return figures.readMs >= 0;
    };
    server->openLogViewer();
    waitFor(readReports, ViewerTimeLimitMs);
    sampler.stop();
    probe.run.probing = false;
    if (figures.readMs < 0 && probe.waiting)
        figures.unansweredMs = probe.sent.nsecsElapsed() / 1e6;
    if (figures.readMs < 0)
        server->stop();
    waitFor([&] { return probe.run.probesEnded == 1; }, ReplyTimeoutMs);
    server->stop();
    figures.noops = probe.run.stats.latencies[QStringLiteral("NOOP")].sliced(noopsBefore);
    return true;
}

QString since(double ms, int rows)
{
    return ms < 0 ? QStringLiteral("not within %1 s").arg(ViewerTimeLimitMs / 1000)
                  : QStringLiteral("after %1 ms, %2 rows").arg(ms, 0, 'f', 0).arg(rows);
}

void printViewer(const ViewerFigures& figures)
{
    std::printf("\nlog viewer opened on the year root, a probe sending \"NOOP\" every %d ms\n",
                ViewerProbeIntervalMs);
    std::printf("  server start-up to listening %.0f ms\n", figures.startupMs);
    std::printf("  newest row shown %s\n", qPrintable(since(figures.shownMs, figures.shownRows)));
    std::printf("  read over %s%s\n", qPrintable(since(figures.readMs, figures.readRows)),
                figures.readMs < 0 ? "; the server was stopped" : "");
    std::printf("  \"NOOP\" meanwhile: %lld answered, p99 %.1f ms, max %.1f ms",
                qlonglong(figures.noops.size()), percentile(figures.noops, 0.99),
                percentile(figures.noops, 1));
    if (figures.unansweredMs >= 0)
        std::printf("; one unanswered after %.0f ms", figures.unansweredMs);
    std::printf("\n  server memory: %.1f MiB before, %.1f MiB at most, %.1f MiB more\n",
                figures.residentBeforeKiB / 1024.0, figures.residentHighestKiB / 1024.0, figures.growthMiB());
}

// The two storm runs side by side, and the year root's figure over the fresh one's.
void printSideBySide(const CandidateRun& fresh, const CandidateRun& year)
{
    std::printf("\nstorm mode, N = %d: fresh data root and year root\n", fresh.candidates());
    std::printf("  %-34s %12s %12s %12s\n", "", "fresh", "year", "year / fresh");
    const auto row = [](const QString& label, double a, double b, int decimals = 1) {
        std::printf("  %-34s %12s %12s %12s\n", qPrintable(label),
                    qPrintable(QString::number(a, 'f', decimals)),
                    qPrintable(QString::number(b, 'f', decimals)),
                    a > 0 ? qPrintable(QString::number(b / a, 'f', 2)) : "");
    };
    row("start-up to listening ms", fresh.startupMs(), year.startupMs());
    for (const char* kind : {"Login", "Login (again)", "NOOP", "Init", "GetTest", "GetTest (resume)",
                             "GetSession", "Question#", "Session->Save", "TestScore"}) {
        const QString name = QString::fromLatin1(kind);
        row(QStringLiteral("\"%1\" p99 ms").arg(name), p99(fresh.stats(), name), p99(year.stats(), name));
    }
    row("\"NOOP\" max ms", maxOf(fresh.stats(), QStringLiteral("NOOP")),
        maxOf(year.stats(), QStringLiteral("NOOP")));
    row("\"Login\" p99 / hashing bound", fresh.loginOverBound(), year.loginOverBound(), 2);
    row("scored", fresh.scored(), year.scored(), 0);
    row("refused logons", fresh.refused(), year.refused(), 0);
    row("errors", fresh.stats().errors, year.stats().errors, 0);
    row("peak memory MiB", fresh.peakKiB() / 1024.0, year.peakKiB() / 1024.0);
}

} // namespace

Outcome runYear(const QString& program, const YearRoot& root, int n, const Setup& setup)
{
    if (n + ProbeCount > YearRoot::Users - YearRoot::SessionUsers) {
        std::fprintf(stderr, "the year root has %d accounts without a saved session, too few for N = %d\n",
                     YearRoot::Users - YearRoot::SessionUsers - ProbeCount, n);
        return {false, 0};
    }
    CandidateRun fresh(Mode::Storm, n, setup, QStringLiteral("fresh data root"));
    CandidateRun year(Mode::Storm, n, setup, QStringLiteral("year root"));
    if (!stormOn(fresh, setup, [&](Server& server) { return server.prepare(program, n, false); }) ||
        !stormOn(year, setup, [&](Server& server) { return server.adopt(program, root.path()); })) {
        std::fprintf(stderr, "the server did not start\n");
        return {false, 0};
    }
    fresh.print();
    year.print();
    ViewerFigures viewer;
    const bool opened = openLogViewer(program, root, setup, viewer);
    printSideBySide(fresh, year);
    if (opened)
        printViewer(viewer);
    else
        std::printf(
            "\nthe log viewer could not be opened: the server did not start or the probe did not log on\n");

    Targets targets;
    const double freshLogin = p99(fresh.stats(), QStringLiteral("Login"));
    targets.check("\"Login\" p99, year / fresh",
                  freshLogin > 0 ? p99(year.stats(), QStringLiteral("Login")) / freshLogin : Endless, "x",
                  1.25);
    targets.check("\"NOOP\" p99, year root", p99(year.stats(), QStringLiteral("NOOP")), "ms", 20);
    targets.check("\"NOOP\" max, year root", maxOf(year.stats(), QStringLiteral("NOOP")), "ms", 100);
    targets.check("scored on the year root", year.scored(), "", n, false);
    targets.check("refused logons, year root", year.refused(), "", 0);
    targets.check("start-up, year over fresh", year.startupMs() - fresh.startupMs(), "ms", 1000);
    targets.check("\"NOOP\" max beside the log viewer", opened ? viewer.noopMax() : Endless, "ms", 200);
    targets.check("server growth, log viewer", opened ? viewer.growthMiB() : Endless, "MiB", 500);
    targets.check("newest row shown", viewer.shownMs >= 0 ? viewer.shownMs : Endless, "ms", 5000);
    return {fresh.checksPassed() && year.checksPassed() && opened, targets.missed()};
}

} // namespace bench
