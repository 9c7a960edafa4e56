#include "SharePart.h"

#include "BenchData.h"
#include "Candidates.h"
#include "Client.h"
#include "Server.h"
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
#include <memory>
#include <utility>

namespace bench {
namespace {

constexpr int Candidates = 500;
constexpr int AtOnce = 100;
constexpr int ExamTimeoutMs = 300000;
// Against the local folder.
constexpr double TotalRatioLimit = 2;
constexpr double GetTestRatioLimit = 2;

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
// each AtOnce starts once the one before is through.
struct ExamStart {
    explicit ExamStart(QString name) : name(std::move(name)) {}

    QString name;
    Run run;
    int takersEnded = 0;
    double totalMs = 0;
    double uiCpuMs = 0;

    bool take(Server& server);
    void print() const;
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

bool ExamStart::take(Server& server)
{
    if (!server.start())
        return false;
    std::printf("exam start, %s: server pid %lld, listening after %.0f ms\n", qPrintable(name), server.pid(),
                server.startupMs());
    run.port = server.clientPort();
    const double cpuBefore = uiThreadCpuMs(server.pid());
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < AtOnce; ++i)
        qm::spawn(takeTests(*this, i));
    waitFor([this] { return takersEnded == AtOnce; }, ExamTimeoutMs);
    totalMs = clock.nsecsElapsed() / 1e6;
    uiCpuMs = uiThreadCpuMs(server.pid()) - cpuBefore;
    server.stop();
    return true;
}

void ExamStart::print() const
{
    std::printf("\nexam start, %s\n", qPrintable(name));
    std::printf("  %d candidates, %d at a time: %d finished in %.2f s, user-interface thread %.2f s of CPU\n",
                Candidates, AtOnce, run.completed, totalMs / 1000, uiCpuMs / 1000);
    printLatencies(run.stats);
    std::printf("  errors: %d\n", run.stats.errors);
    for (const QString& e : run.stats.errorTexts)
        std::printf("    %s\n", qPrintable(e));
}

double p50Of(const ExamStart& exam, const char* kind)
{
    return p50(exam.run.stats, QString::fromLatin1(kind));
}

double p95Of(const ExamStart& exam, const char* kind)
{
    return p95(exam.run.stats, QString::fromLatin1(kind));
}

// The exam start on a copy of the year root of its own, its "Sessions" on a FUSE mount when
// shared; false when the server did not start or the mount could not be made.
bool examStart(const QString& program, const YearRoot& root, const Setup& setup, bool shared, ExamStart& exam)
{
    const std::unique_ptr<Server> server = serverFor(setup);
    // Declared after the server, so that it is unmounted before the server's folders go.
    ShareMount mount;
    if (!server->adopt(program, root.path()) || !SteadyLoad::allowAnyUser(*server))
        return false;
    if (shared && !mount.mount(server->root() + QStringLiteral("/Sessions"),
                               server->parent() + QStringLiteral("/Shared")))
        return false;
    return startOnceBefore(*server) && exam.take(*server);
}

} // namespace

Outcome runShare(const QString& program, const YearRoot& root, const Setup& setup)
{
    ExamStart local(QStringLiteral("Sessions on the local disk"));
    ExamStart share(QStringLiteral("Sessions on a FUSE mount"));
    if (!examStart(program, root, setup, false, local) || !examStart(program, root, setup, true, share)) {
        std::fprintf(stderr, "the server did not start or the FUSE mount could not be made\n");
        return {false, 0};
    }
    local.print();
    share.print();
    std::printf("\nexam start of %d, %d at a time, \"Sessions\" holding %d saved sessions\n", Candidates,
                AtOnce, YearRoot::SessionUsers);
    const SideBySide table({QStringLiteral("local"), QStringLiteral("FUSE")});
    table.row(QStringLiteral("total s"), {local.totalMs / 1000, share.totalMs / 1000}, 2);
    table.row(QStringLiteral("user-interface CPU s"), {local.uiCpuMs / 1000, share.uiCpuMs / 1000}, 2);
    for (const char* kind : {"GetTest", "Session->Save"}) {
        table.row(QStringLiteral("\"%1\" p50 ms").arg(kind), {p50Of(local, kind), p50Of(share, kind)});
        table.row(QStringLiteral("\"%1\" p95 ms").arg(kind), {p95Of(local, kind), p95Of(share, kind)});
    }

    Targets targets;
    targets.check("exam start, FUSE over local", local.totalMs > 0 ? share.totalMs / local.totalMs : Endless,
                  "x", TotalRatioLimit);
    const double localGetTest = p95Of(local, "GetTest");
    targets.check("\"GetTest\" p95, FUSE over local",
                  localGetTest > 0 ? p95Of(share, "GetTest") / localGetTest : Endless, "x",
                  GetTestRatioLimit);
    return {local.checksPassed() && share.checksPassed(), targets.missed()};
}

} // namespace bench
