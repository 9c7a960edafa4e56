// Load, fault, bad-input and year benchmark: starts the real server on a fresh data root, or on a
// copy of a data root after a year of use, and drives simulated candidates over loopback.

#include "ActionsPart.h"
#include "BadMode.h"
#include "CandidateRun.h"
#include "Cpus.h"
#include "HashingMode.h"
#include "Outcome.h"
#include "Pinning.h"
#include "SharePart.h"
#include "WindowsPart.h"
#include "YearMode.h"
#include "YearRoot.h"

#include "platform/SystemInfo.h"
#include "storage/TestDBFunctions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

using namespace bench;

namespace {

// Empty parts are skipped and toInt turns anything non-numeric into 0. For example "50,,200" gives
// {50, 200}, "x" gives {0}, and empty text gives an empty list.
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
    parser.setApplicationDescription(
        "Load, fault, storm, bad-input and year benchmark of the Quillmere server.");
    parser.addHelpOption();
    // The default server program is the path fixed at build time through QUILL_PROGRAM.
    parser.addOption({"program", "The server program.", "path", QStringLiteral(QUILL_PROGRAM)});
    parser.addOption({"mode",
                      "load, fault, storm, bad, all (each of those), year (storm on a fresh data root and "
                      "on one after a year of use, the log viewer on that one, the console's windows "
                      "beside its candidates, an exam start with the Sessions folder on shares, and the "
                      "operator's actions), or hashing (the rates of the equal-strength password settings).",
                      "mode", "all"});
    parser.addOption({"n", "Candidate counts, comma-separated (year: 500).", "list", "50,200,500"});
    parser.addOption({"server-cores",
                      "Load, fault, storm and year: the server runs on the first K of the CPUs the benchmark "
                      "may use and the candidates on the rest; a comma-separated list runs each K in turn. "
                      "0: no pinning (year: 2).",
                      "list", "0"});
    parser.addOption({"stored",
                      "Load, fault, storm and year: the candidates' passwords are stored hashed with this "
                      "setting (memory in MiB, passes) instead of the one new hashes use.",
                      "MiB,passes"});
    parser.addOption({"year-root",
                      "Year: the data root after a year of use is built in this folder, new or empty, and "
                      "taken from there on later runs, which work on a copy of it; without it, it is built "
                      "in a temporary folder.",
                      "folder"});
    parser.addOption(
        {"year-part",
         "Year: root (storm on a fresh data root and on the year root, and the log viewer "
         "opening on it), windows (storm on the year root with no user list shown, with the "
         "Users tab, and with the Users tab and the live Server Log, then short tests one "
         "after another with the Server Log closed and open), share (an exam start of 500 "
         "with the year root's Sessions folder on the local disk and on each of --shares, "
         "which need root and FUSE), actions (the room's wait at the operator's clicks on \"Scores\" and "
         "\"Clear Log\", quiet and during a wave of logons), or all.",
         "part", "all"});
    parser.addOption({"shares",
                      "Year, share part: the file systems \"Sessions\" is put on besides the local disk, "
                      "comma-separated, of " +
                          shareKeys().join(", ") + ".",
                      "list", shareKeys().join(u',')});
    const QStringList loadKeys = bench::badLoadKeys();
    parser.addOption({"loads",
                      "Bad: the misbehaving loads to run beside the candidates, comma-separated, of " +
                          loadKeys.join(", ") +
                          ". The run beside no load, which the memory is set "
                          "against, always comes first.",
                      "list", loadKeys.join(u',')});
    parser.addOption({"threads", "Hashing: the thread counts, comma-separated.", "list", "1,2,4,6,8"});
    parser.addOption({"rounds", "Hashing: the rounds of measurements, whose median is shown.", "count", "3"});
    // process() ends the program itself for --help and for unknown options.
    parser.process(app);

    const QString program = parser.value("program");
    const QString mode = parser.value("mode");
    Outcome outcome;
    const bool year = mode == "year";
    const QString yearPart = parser.value("year-part");
    const QStringList yearParts{"root", "windows", "share", "actions"};
    // A bad part name exits with 2, apart from the 1 of a failed run, before anything is built.
    if (year && yearPart != "all" && !yearParts.contains(yearPart)) {
        std::fprintf(stderr, "--year-part: %s or all, not \"%s\"\n", qPrintable(yearParts.join(", ")),
                     qPrintable(yearPart));
        return 2;
    }
    // Year mode with no --n runs only 500 candidates rather than the general default list.
    const QList<int> counts = year && !parser.isSet("n") ? QList<int>{500} : numberList(parser.value("n"));
    // Hashing is measured right here and adds nothing to outcome. candidates stays false, so the
    // CPU loop below does not run for it.
    if (mode == "hashing")
        runHashingRates(numberList(parser.value("threads")), std::max(1, parser.value("rounds").toInt()));
    const bool candidates = mode == "load" || mode == "storm" || mode == "fault" || mode == "all" || year;
    const QList<int> ownCpus = allowedCpus();
    TestDBFunctions::HashSetting stored = TestDBFunctions::StoredHashSetting;
    // Only exactly two numbers replace the setting, e.g. "64,3" for 64 MiB and 3 passes. Any other
    // count keeps StoredHashSetting.
    if (const QList<int> given = numberList(parser.value("stored")); given.size() == 2)
        stored = {size_t(given[0]), static_cast<unsigned long long>(given[1])};
    // Year without --server-cores pins two server CPUs. Other candidate modes parse the list,
    // whose default "0" means no pinning. Modes without candidates get an empty list and skip the
    // loop.
    const QList<int> serverCores = year && !parser.isSet("server-cores") ? QList<int>{2}
                                   : candidates ? numberList(parser.value("server-cores"))
                                                : QList<int>();
    YearRoot yearRoot;
    if (year) {
        // Every count is checked before the root is prepared, so a too-large N fails fast instead
        // of after a long build. all_of stops at the first count that fails.
        if (!std::all_of(counts.begin(), counts.end(), &YearRoot::holds) ||
            !yearRoot.prepare(program, parser.value("year-root")))
            return 1;
        std::printf("%s\n", qPrintable(yearRoot.description()));
    }
    for (const int cores : serverCores) {
        // Each K in the list repeats every selected run on its own split of the CPUs, and each run
        // gets a fresh Setup.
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
        if (year) {
            // Root and windows repeat for each count, while share and actions run once per K.
            for (int n : counts) {
                if (yearPart == "all" || yearPart == "root")
                    outcome.add(runYear(program, yearRoot, n, setup));
                if (yearPart == "all" || yearPart == "windows")
                    outcome.add(runWindows(program, yearRoot, n, setup));
            }
            if (yearPart == "all" || yearPart == "share")
                outcome.add(runShare(program, yearRoot, setup,
                                     parser.value("shares").split(u',', Qt::SkipEmptyParts)));
            if (yearPart == "all" || yearPart == "actions")
                outcome.add(runActions(program, yearRoot, setup));
        }
    }
    // The process goes back to all its CPUs before the bad-input run, which runs once, outside the
    // pinning loop.
    runOn(ownCpus);
    if (mode == "bad" || mode == "all")
        outcome.add(runBadInput(program, parser.value("loads").split(u',', Qt::SkipEmptyParts)));
    QStringList failures;
    // Every kind of failure is named on one line. The exit code still comes from outcome.passed().
    if (!outcome.checksPassed)
        failures.append(QStringLiteral("SOME CHECKS FAILED"));
    if (outcome.targetsMissed > 0)
        failures.append(QStringLiteral("TARGETS MISSED: %1").arg(outcome.targetsMissed));
    if (!outcome.skipped.isEmpty())
        failures.append(QStringLiteral("SKIPPED: %1").arg(outcome.skipped.join(QStringLiteral("; "))));
    if (failures.isEmpty())
        std::printf("\nall checks passed, all targets met\n");
    else
        std::printf("\n%s\n", qPrintable(failures.join(QStringLiteral("; "))));
    return outcome.passed() ? 0 : 1;
}
