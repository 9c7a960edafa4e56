#pragma once

#include "Outcome.h"
#include "Pinning.h"

#include "storage/TestDBFunctions.h"

#include <QString>

namespace bench {

enum class Mode { Load, Fault, Storm, BadInput };

// Where a run of candidates runs, and the setting their passwords are stored hashed with.
struct Setup {
    Pinning pinning;
    TestDBFunctions::HashSetting stored = TestDBFunctions::StoredHashSetting;
};

// One run of N candidates, with its checks and targets.
//   load: all log on, then all answer at once;
//   fault: as load, a quarter drop the connection mid-test, log on again and resume;
//   storm: all connect at once and answer right after their own logon; a quarter save, close
//          cleanly at a random question and log on again StormAwayMs after the close; the probes
//          send "NOOP" every StormProbeIntervalMs for the whole run.
Outcome runCandidates(const QString& program, Mode mode, int n, const Setup& setup);

} // namespace bench
