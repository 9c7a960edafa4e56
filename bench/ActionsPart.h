#pragma once

#include "CandidateRun.h"
#include "Outcome.h"

#include <QString>

namespace bench {

class YearRoot;

// What the operator's actions make the room wait on the year root: a probe sends "NOOP" every
// ProbeIntervalMs while the program's hook clicks "Scores" of a user with ScoresOfOne scores, or
// "Clear Log" on the log's rows, once in a quiet room and once during a wave of WaveLogons
// logons, each on a server of its own; the probe's worst wait from the click on, against a wave
// without a click. The target: no click makes the room wait WaitLimitMs.
Outcome runActions(const QString& program, const YearRoot& root, const Setup& setup);

} // namespace bench
