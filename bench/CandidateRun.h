#pragma once

#include "HashingCapacity.h"
#include "Outcome.h"
#include "Pinning.h"
#include "Stats.h"

#include "storage/TestDBFunctions.h"

#include <QString>

#include <functional>
#include <memory>

namespace bench {

class Server;
class Targets;

enum class Mode { Load, Fault, Storm, BadInput };

// Where a run of candidates runs, and the setting their passwords are stored hashed with.
struct Setup {
    Pinning pinning;
    TestDBFunctions::HashSetting stored = TestDBFunctions::StoredHashSetting;
};

// What a run does on its server besides the candidates: once it has started, before the probes
// and the candidates (false: the run goes no further), and once they are through, before it is
// stopped. Either may be empty.
struct ServerSteps {
    std::function<bool(Server&)> started;
    std::function<void(Server&)> ending;
};

// A server for a run of candidates, on the CPUs of the setup and with its passwords stored as the
// setup says; its data root is yet to be made.
std::unique_ptr<Server> serverFor(const Setup& setup);

// One run of N candidates on a server whose data root holds them, with its checks and targets.
//   load: all log on, then all answer at once;
//   fault: as load, a quarter drop the connection mid-test, log on again and resume;
//   storm: all connect at once and answer right after their own logon; a quarter save, close
//          cleanly at a random question and log on again StormAwayMs after the close; the probes
//          send "NOOP" every StormProbeIntervalMs for the whole run.
// The counts are of what the run added to the data root.
class CandidateRun {
public:
    // rootName: what the data root is, when it is not a fresh one.
    CandidateRun(Mode mode, int n, Setup setup, QString rootName = {});

    // Measures the hashing capacity on the server's CPUs, counts what the data root holds, starts
    // the server, takes the steps, runs the candidates and the probes, counts again and stops the
    // server. False when the server did not start or its first step failed.
    bool run(Server& server, const ServerSteps& steps = {});
    // Where it ran, the latencies, the hashing bound, the count check and the errors.
    void print() const;
    // The mode's own targets, each printed as it is checked.
    void checkTargets(Targets& targets) const;
    // The counts came out exact and no candidate met an error.
    bool checksPassed() const { return m_countsExact && m_stats.errors == 0; }

    int candidates() const { return m_n; }
    const Stats& stats() const { return m_stats; }
    double startupMs() const { return m_startupMs; }
    // Scores rows the run added.
    int scored() const { return m_scoreRows; }
    int refused() const { return m_refused; }
    qint64 peakKiB() const { return m_peakKiB; }
    double loginOverBound() const;

private:
    int checks() const;
    double questionRate() const;

    Mode m_mode;
    int m_n;
    Setup m_setup;
    QString m_rootName;
    HashingCapacity m_capacity;
    Stats m_stats;
    double m_startupMs = 0;
    double m_seconds = 0;
    double m_answeringSeconds = 0;
    qint64 m_peakKiB = 0;
    int m_cores = 0;
    int m_completed = 0;
    int m_refused = 0;
    int m_resumedOk = 0;
    int m_expectedDrops = 0;
    int m_scoreRows = 0;
    int m_finishRows = 0;
    int m_journalLines = 0;
    int m_sessionsLeft = 0;
    bool m_countsExact = false;
};

// Starts the server once and stops it, so that what a first start on a data root does once
// (indexes an older file gains) is not counted, as on a root in daily use.
bool startOnceBefore(Server& server);
// On a server of the setup's own, on the data root makeRoot gives it, started once before: run,
// which starts and stops the server. False when a step of them failed.
bool runOnOwnServer(const Setup& setup, const std::function<bool(Server&)>& makeRoot,
                    const std::function<bool(Server&)>& run);

// A run of N candidates on a fresh data root, printed with its targets.
Outcome runCandidates(const QString& program, Mode mode, int n, const Setup& setup);

} // namespace bench
