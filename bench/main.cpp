// Load, fault and bad-input benchmark: starts the real server on a fresh data root and drives
// simulated candidates over loopback.

#include "BadMode.h"
#include "CandidateRun.h"
#include "Cpus.h"
#include "HashingMode.h"
#include "Outcome.h"
#include "Pinning.h"

#include "platform/SystemInfo.h"
#include "storage/TestDBFunctions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

using namespace bench;

namespace {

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
    const QStringList loadKeys = bench::badLoadKeys();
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
