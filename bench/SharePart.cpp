#include "SharePart.h"

#include "BenchData.h"
#include "Candidates.h"
#include "Client.h"
#include "Server.h"
#include "ShareCosts.h"
#include "ShareFloor.h"
#include "ShareKind.h"
#include "ShareMount.h"
#include "SideBySide.h"
#include "Stats.h"
#include "SteadyLoad.h"
#include "Targets.h"
#include "WaitFor.h"
#include "YearRoot.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace bench {
namespace {

constexpr int Candidates = 500;
constexpr int AtOnce = 100;
constexpr int ExamTimeoutMs = 300000;
constexpr int ProbeIntervalMs = 50;
// bindfs against the local folder.
constexpr double BindfsTotalRatioLimit = 2;
constexpr double BindfsGetTestRatioLimit = 2;
// Every share: the room's wait, and its logons and answers against the local run's.
constexpr double NoopP99LimitMs = 50;
constexpr double RequestRatioLimit = 1.25;
// The exam start may take the local run's time and this many times the share's floor.
constexpr double FloorsAllowed = 1.5;

// The requests whose latencies the table shows, p95 and p99 and for some p50.
struct RequestRows {
    const char* kind;
    bool withP50;
};
constexpr RequestRows RequestFigures[] = {
    {"Login", false}, {"Question#", false}, {"GetTest", true}, {"Session->Save", true}, {"TestScore", true}};

// The CPU time in milliseconds the server's first thread, its user-interface thread, has had.
double uiThreadCpuMs(qint64 pid)
{
    QFile schedstat(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!schedstat.open(QIODevice::ReadOnly))
        return -1;
    return schedstat.readAll().split(' ').value(0).toLongLong() / 1e6;
}

// Candidates AtOnce at a time: each logs on (the option "AllowAnyUser", no password check),
// starts the test, answers every question, saves, sends the score and closes; the next one of
// each AtOnce starts once the one before is through. A probe, logged on before, sends "NOOP"
// every ProbeIntervalMs throughout.
struct ExamStart {
    Run run;
    int takersEnded = 0;
    double totalMs = 0;
    double uiCpuMs = 0;

    bool take(Server& server, const QString& name);
    void print(const QString& name) const;
    bool checksPassed() const { return run.completed == Candidates && run.stats.errors == 0; }
};

qm::Task<void> takeTests(ExamStart& exam, int first)
{
    Run& run = exam.run;
    for (int account = first; account < Candidates; account += AtOnce) {
        qm::Task<bool> test = takeTest(run, account, QuestionCount);
        run.completed += co_await test;
    }
    ++exam.takersEnded;
}

bool ExamStart::take(Server& server, const QString& name)
{
    if (!server.start())
        return false;
    // Said at once, for a profiler to take the server's process.
    std::printf("exam start, %s: server pid %lld, listening after %.0f ms\n", qPrintable(name), server.pid(),
                server.startupMs());
    run.port = server.clientPort();
    run.probeIntervalMs = ProbeIntervalMs;
    run.probeKind = QStringLiteral("NOOP");
    int probeReady = 0;
    // The probe's account follows the candidates'.
    qm::spawn(noopProbe(run, Candidates, probeReady));
    waitFor([&] { return probeReady == 1; }, ReplyTimeoutMs);
    const double cpuBefore = uiThreadCpuMs(server.pid());
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < AtOnce; ++i)
        qm::spawn(takeTests(*this, i));
    waitFor([this] { return takersEnded == AtOnce; }, ExamTimeoutMs);
    totalMs = clock.nsecsElapsed() / 1e6;
    uiCpuMs = uiThreadCpuMs(server.pid()) - cpuBefore;
    if (!server.isRunning()) {
        std::printf("  the server ended during the exam start: %s\n", qPrintable(server.endText()));
        run.stats.error(QStringLiteral("the server ended during the exam start"));
    }
    run.probing = false;
    waitFor([this] { return run.probesEnded == 1; }, ReplyTimeoutMs);
    server.stop();
    return true;
}

void ExamStart::print(const QString& name) const
{
    std::printf("\nexam start, Sessions on %s\n", qPrintable(name));
    std::printf("  %d candidates, %d at a time: %d finished in %.2f s, user-interface thread %.2f s of CPU\n",
                Candidates, AtOnce, run.completed, totalMs / 1000, uiCpuMs / 1000);
    printLatencies(run.stats);
    std::printf("  errors: %d\n", run.stats.errors);
    for (const QString& e : run.stats.errorTexts)
        std::printf("    %s\n", qPrintable(e));
}

// The exam start on one file system, and the floor and the single operations beside it.
struct ShareRun {
    QString label;
    // None: the local disk.
    std::optional<ShareKind> kind;
    ExamStart exam;
    ShareFloor floor;
    ShareCosts costs;
    // Why the share could not be set up; empty when it was.
    QString skipped;

    double figure(const char* kind, double (*of)(const Stats&, const QString&)) const
    {
        return of(exam.run.stats, QString::fromLatin1(kind));
    }
};

// On a copy of the year root of its own, its "Sessions" on the share of the run's kind: the exam
// start, then the floor and the single operations on the same folder. False when the server did
// not start or an operation failed; a share that could not be mounted is skipped.
bool measure(const QString& program, const YearRoot& root, const Setup& setup, ShareRun& share)
{
    const std::unique_ptr<Server> server = serverFor(setup);
    // Declared after the server, so that it is unmounted before the server's folders go.
    ShareMount mount;
    if (!server->adopt(program, root.path()) || !SteadyLoad::allowAnyUser(*server))
        return false;
    const QString sessions = server->root() + QStringLiteral("/Sessions");
    if (share.kind) {
        share.skipped = mount.mount(*share.kind, sessions, server->parent() + QStringLiteral("/Shared"));
        if (!share.skipped.isEmpty()) {
            std::printf("exam start, Sessions on %s: SKIPPED, %s\n", qPrintable(share.label),
                        qPrintable(share.skipped));
            return true;
        }
    }
    if (!startOnceBefore(*server) || !share.exam.take(*server, share.label))
        return false;
    share.exam.print(share.label);
    const QByteArray session = savedSession(userName(0), QString::fromLatin1(TestId), QuestionCount);
    if (!share.floor.run(sessions, Candidates, session) || !share.costs.measure(sessions, session))
        return false;
    std::printf("  floor: the same file calls for the %d candidates, %d at a time, %.2f s\n", Candidates,
                ShareFloor::Lanes, share.floor.ms() / 1000);
    return true;
}

void printTable(const QList<const ShareRun*>& runs)
{
    QStringList names;
    for (const ShareRun* run : runs)
        names.append(run->label);
    std::printf("\nexam start of %d, %d at a time, \"Sessions\" holding %d saved sessions, a probe sending "
                "\"NOOP\" every %d ms\n",
                Candidates, AtOnce, YearRoot::SessionUsers, ProbeIntervalMs);
    const SideBySide table(names);
    const auto row = [&](const QString& label, int decimals,
                         const std::function<double(const ShareRun&)>& figure) {
        QList<double> values;
        for (const ShareRun* run : runs)
            values.append(figure(*run));
        table.row(label, values, decimals);
    };
    row("total s", 2, [](const ShareRun& r) { return r.exam.totalMs / 1000; });
    row(QStringLiteral("floor s (%1 at a time)").arg(ShareFloor::Lanes), 2,
        [](const ShareRun& r) { return r.floor.ms() / 1000; });
    row("user-interface CPU s", 2, [](const ShareRun& r) { return r.exam.uiCpuMs / 1000; });
    row("\"NOOP\" p50 ms", 2, [](const ShareRun& r) { return r.figure("NOOP", p50); });
    row("\"NOOP\" p99 ms", 1, [](const ShareRun& r) { return r.figure("NOOP", p99); });
    row("\"NOOP\" max ms", 1, [](const ShareRun& r) { return r.figure("NOOP", maxOf); });
    for (const RequestRows& request : RequestFigures) {
        const char* kind = request.kind;
        if (request.withP50)
            row(QStringLiteral("\"%1\" p50 ms").arg(kind), 1,
                [kind](const ShareRun& r) { return r.figure(kind, p50); });
        row(QStringLiteral("\"%1\" p95 ms").arg(kind), 1,
            [kind](const ShareRun& r) { return r.figure(kind, p95); });
        row(QStringLiteral("\"%1\" p99 ms").arg(kind), 1,
            [kind](const ShareRun& r) { return r.figure(kind, p99); });
    }
    std::printf("\nsingle operations, one at a time, each the median of several\n");
    const SideBySide costs(names);
    const auto cost = [&](const QString& label, double ShareCosts::*figure) {
        QList<double> values;
        for (const ShareRun* run : runs)
            values.append(run->costs.*figure);
        costs.row(label, values, 2);
    };
    cost("save (new, write, fdatasync, rename) ms", &ShareCosts::saveMs);
    cost("stat of a missing name ms", &ShareCosts::missingStatMs);
    cost("reading a session file ms", &ShareCosts::readMs);
    cost(QStringLiteral("listing the folder (%1 names) ms").arg(runs.first()->costs.listed),
         &ShareCosts::listingMs);
    cost("making the folder durable ms", &ShareCosts::folderSyncMs);
}

void checkTargets(const ShareRun& local, const ShareRun& share, Targets& targets)
{
    const QString on = share.label + QStringLiteral(": ");
    const auto ratio = [](double value, double base) { return base > 0 ? value / base : Endless; };
    if (share.kind == ShareKind::Bindfs) {
        targets.check(on + "exam start over local", ratio(share.exam.totalMs, local.exam.totalMs), "x",
                      BindfsTotalRatioLimit);
        targets.check(on + "\"GetTest\" p95 over local",
                      ratio(share.figure("GetTest", p95), local.figure("GetTest", p95)), "x",
                      BindfsGetTestRatioLimit);
    }
    targets.check(on + "\"NOOP\" p99", share.figure("NOOP", p99), "ms", NoopP99LimitMs);
    for (const char* kind : {"Login", "Question#"})
        targets.check(on + QStringLiteral("\"%1\" p99 over local").arg(kind),
                      ratio(share.figure(kind, p99), local.figure(kind, p99)), "x", RequestRatioLimit);
    targets.check(on + QStringLiteral("exam start, s"), share.exam.totalMs / 1000, "s",
                  (local.exam.totalMs + FloorsAllowed * share.floor.ms()) / 1000);
}

} // namespace

QStringList shareKeys()
{
    QStringList keys;
    for (const ShareKindName& share : ShareKinds)
        keys.append(QString::fromLatin1(share.key));
    return keys;
}

Outcome runShare(const QString& program, const YearRoot& root, const Setup& setup, const QStringList& keys)
{
    std::vector<std::unique_ptr<ShareRun>> runs;
    runs.push_back(std::make_unique<ShareRun>());
    runs.back()->label = QStringLiteral("local");
    for (const ShareKindName& share : ShareKinds) {
        if (!keys.contains(QLatin1String(share.key)))
            continue;
        runs.push_back(std::make_unique<ShareRun>());
        runs.back()->label = QString::fromLatin1(share.label);
        runs.back()->kind = share.kind;
    }
    Outcome outcome;
    QList<const ShareRun*> measured;
    for (const std::unique_ptr<ShareRun>& run : runs) {
        if (!measure(program, root, setup, *run)) {
            std::fprintf(stderr,
                         "the exam start on %s failed: the server did not start or a file operation failed\n",
                         qPrintable(run->label));
            return {false, 0};
        }
        if (!run->skipped.isEmpty()) {
            outcome.skipped.append(run->label + QStringLiteral(" (") + run->skipped + u')');
            continue;
        }
        measured.append(run.get());
        outcome.checksPassed = outcome.checksPassed && run->exam.checksPassed();
    }
    printTable(measured);
    for (const std::unique_ptr<ShareRun>& run : runs) {
        if (!run->skipped.isEmpty())
            std::printf("  %s: SKIPPED, %s\n", qPrintable(run->label), qPrintable(run->skipped));
    }
    // A run that failed its checks has no figures to hold to a target; the failed checks fail the part.
    Targets targets;
    const ShareRun& local = *measured.first();
    for (const ShareRun* share : measured.sliced(1)) {
        if (local.exam.checksPassed() && share->exam.checksPassed())
            checkTargets(local, *share, targets);
        else
            std::printf("  the targets of %s are not checked: an exam start failed its checks\n",
                        qPrintable(share->label));
    }
    outcome.targetsMissed = targets.missed();
    return outcome;
}

} // namespace bench
