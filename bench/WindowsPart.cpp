/*
 * Measures what the console's windows cost the candidates on the year root, running each view on a
 * server of its own and comparing each against the first. storms and steadyLoads fill deques of
 * runs in view order, each run pairing a ConsoleWatch that shows the view with the load it
 * measures. The print functions then lay the runs side by side, and checkStorms and runWindows
 * turn the comparisons into Targets. The first entry of each table is the baseline, so the order
 * of StormViews and SteadyViews matters.
 */
#include "WindowsPart.h"

#include "ConsoleWatch.h"
#include "Server.h"
#include "SideBySide.h"
#include "Stats.h"
#include "SteadyLoad.h"
#include "Targets.h"
#include "YearRoot.h"

#include <QElapsedTimer>
#include <QList>

#include <cstdio>
#include <deque>

namespace bench {
namespace {

// The first view shows nothing and is the baseline that checkStorms divides by; the later two add
// the Users tab and then the live log.
constexpr ConsoleView StormViews[] = {
    {"no user list shown (\"Computers / Agents\")", "none", ConsoleView::AgentsTab, false},
    {"the Users tab", "Users", ConsoleView::UsersTab, false},
    {"the Users tab and the live Server Log", "Users+log", ConsoleView::UsersTab, true},
};
// The steady load leaves the user list unshown, so that it measures the Server Log alone.
constexpr ConsoleView SteadyViews[] = {
    {"the Server Log closed", "closed", ConsoleView::AgentsTab, false},
    {"the Server Log open, live", "open", ConsoleView::AgentsTab, true},
};
// Against the run without windows.
constexpr double LoginRatioLimit = 1.1;
// With windows an answer or score p99 may be up to 1.25 times the baseline, or any ratio while it
// stays under 5 ms.
constexpr double AnswerRatioLimit = 1.25;
constexpr double AnswerBelowMs = 5;
constexpr double NoopP99LimitMs = 20;
constexpr double NoopMaxLimitMs = 100;
// An at-least limit: the rate with the log open must be at least 0.8 times the rate with it
// closed.
constexpr double TestRateRatioLimit = 0.8;

// Names each run, e.g. "year root, the Users tab".
QString rootWith(const ConsoleView& view)
{
    return QStringLiteral("year root, ") + QString::fromLatin1(view.name);
}

// Runs live in std::deque, whose emplace_back leaves earlier elements in place, so references to
// them held by the lambdas and pointers taken later stay valid.
struct StormRun {
    StormRun(const ConsoleView& view, int n, const Setup& setup)
        : watch(view), run(Mode::Storm, n, setup, rootWith(view))
    {
    }
    ConsoleWatch watch;
    CandidateRun run;
};

struct SteadyRun {
    explicit SteadyRun(const ConsoleView& view) : watch(view), load(rootWith(view), YearRoot::UsersPerGroup)
    {
    }
    ConsoleWatch watch;
    SteadyLoad load;
};

QString columnOf(const ConsoleView& view)
{
    return QString::fromLatin1(view.column);
}

bool storms(const QString& program, const YearRoot& root, int n, const Setup& setup,
            std::deque<StormRun>& runs)
{
    for (const ConsoleView& view : StormViews) {
        // Each view gets a new entry and a server of its own; the root is adopted and the view's
        // tab shown before the run, and the watch's steps are passed to the run.
        StormRun& storm = runs.emplace_back(view, n, setup);
        const auto makeRoot = [&](Server& server) {
            return server.adopt(program, root.path()) && storm.watch.showTab(server);
        };
        // The first run that fails ends the loop, leaving the later views unrun and the caller
        // reporting failure.
        if (!runOnOwnServer(setup, makeRoot,
                            [&](Server& server) { return storm.run.run(server, storm.watch.steps()); }))
            return false;
        storm.run.print();
        storm.watch.print();
    }
    return true;
}

bool steadyLoads(const QString& program, const YearRoot& root, const Setup& setup,
                 std::deque<SteadyRun>& runs)
{
    for (const ConsoleView& view : SteadyViews) {
        SteadyRun& steady = runs.emplace_back(view);
        const auto makeRoot = [&](Server& server) {
            return server.adopt(program, root.path()) && steady.watch.showTab(server) &&
                   SteadyLoad::allowAnyUser(server);
        };
        if (!runOnOwnServer(setup, makeRoot,
                            [&](Server& server) { return steady.load.run(server, steady.watch.steps()); }))
            return false;
        steady.load.print();
        steady.watch.print();
    }
    return true;
}

void printStorms(const std::deque<StormRun>& runs)
{
    QStringList columns;
    QList<const CandidateRun*> candidateRuns;
    QList<double> users;
    QList<double> log;
    for (const StormRun& storm : runs) {
        columns.append(columnOf(storm.watch.view()));
        candidateRuns.append(&storm.run);
        users.append(storm.watch.paints().users);
        log.append(storm.watch.paints().log);
    }
    // runs is not empty here, as runWindows prints only after every view has run.
    std::printf("\nstorm mode, N = %d, on the year root: the console's windows side by side\n",
                runs.front().run.candidates());
    const SideBySide table(columns);
    table.candidateRows(candidateRuns);
    table.row("Users list paints", users, 0);
    table.row("log list paints", log, 0);
}

void printSteadyLoads(const std::deque<SteadyRun>& runs)
{
    QStringList columns;
    QList<double> rates, saveP50, saveP99, loginP99, log;
    for (const SteadyRun& steady : runs) {
        columns.append(columnOf(steady.watch.view()));
        rates.append(steady.load.testsPerSecond());
        saveP50.append(p50(steady.load.stats(), "Session->Save"));
        saveP99.append(p99(steady.load.stats(), "Session->Save"));
        loginP99.append(p99(steady.load.stats(), "Login"));
        log.append(steady.watch.paints().log);
    }
    std::printf("\nsteady load on the year root: the Server Log closed and open\n");
    const SideBySide table(columns);
    table.row("tests finished a second", rates);
    table.row("\"Session->Save\" p50 ms", saveP50, 2);
    table.row("\"Session->Save\" p99 ms", saveP99, 2);
    table.row("\"Login\" p99 ms", loginP99, 2);
    table.row("log list paints", log, 0);
}

void checkStorms(const std::deque<StormRun>& runs, Targets& targets)
{
    // The baseline is the first run, the view without a user list.
    const CandidateRun& without = runs.front().run;
    // A baseline of 0 gives Endless, which misses any at-most limit.
    const auto over = [](double figure, double base) { return base > 0 ? figure / base : Endless; };
    for (const StormRun& storm : runs) {
        const QString column = columnOf(storm.watch.view());
        // The baseline gets only the absolute NOOP checks, as its ratio to itself would always be
        // 1.
        if (&storm.run != &without) {
            targets.check(QStringLiteral("\"Login\" p99, %1 / none").arg(column),
                          over(p99(storm.run.stats(), "Login"), p99(without.stats(), "Login")), "x",
                          LoginRatioLimit);
            for (const char* kind : {"Question#", "TestScore"}) {
                const double p99WithWindows = p99(storm.run.stats(), kind);
                // A baseline of 2 ms and 4 ms with windows gives 2 x, yet is met because 4 ms is
                // under the 5 ms bound.
                targets.checkRatioOrBelow(
                    QStringLiteral("\"%1\" p99, %2 / none").arg(QString::fromLatin1(kind), column),
                    over(p99WithWindows, p99(without.stats(), kind)), AnswerRatioLimit, p99WithWindows, "ms",
                    AnswerBelowMs);
            }
        }
        targets.check("\"NOOP\" p99, " + column, p99(storm.run.stats(), "NOOP"), "ms", NoopP99LimitMs);
        targets.check("\"NOOP\" max, " + column, maxOf(storm.run.stats(), "NOOP"), "ms", NoopMaxLimitMs);
    }
}

} // namespace

Outcome runWindows(const QString& program, const YearRoot& root, int n, const Setup& setup)
{
    std::printf("\nthe console's windows on the year root\n");
    QElapsedTimer clock;
    clock.start();
    std::deque<StormRun> stormRuns;
    std::deque<SteadyRun> steadyRuns;
    // Steady loads run only if every storm ran.
    if (!storms(program, root, n, setup, stormRuns) || !steadyLoads(program, root, setup, steadyRuns)) {
        std::fprintf(stderr, "the server did not start, or the log viewer's read was not over\n");
        return {false, 0};
    }
    printStorms(stormRuns);
    printSteadyLoads(steadyRuns);
    std::printf("  the windows part took %.0f s\n", clock.elapsed() / 1000.0);

    Targets targets;
    checkStorms(stormRuns, targets);
    // closed is the first steady run and open the last; a closed rate of 0 gives a ratio of 0,
    // which misses the at-least target.
    const double closedRate = steadyRuns.front().load.testsPerSecond();
    targets.check("tests a second, log open / closed",
                  closedRate > 0 ? steadyRuns.back().load.testsPerSecond() / closedRate : 0, "x",
                  TestRateRatioLimit, false);
    // Passing also needs each run's own checks and each watch's paintedAsShown; missed targets are
    // reported apart in the Outcome.
    bool passed = true;
    for (const StormRun& storm : stormRuns)
        passed = passed && storm.run.checksPassed() && storm.watch.paintedAsShown();
    for (const SteadyRun& steady : steadyRuns)
        passed = passed && steady.load.checksPassed() && steady.watch.paintedAsShown();
    return {passed, targets.missed()};
}

} // namespace bench
