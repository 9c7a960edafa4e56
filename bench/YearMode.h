#pragma once

#include "CandidateRun.h"
#include "Outcome.h"

#include <QString>

namespace bench {

class YearRoot;

// Storm mode on a fresh data root and on the year root side by side, then the log viewer opened
// on the year root beside a probe, with the targets that hold the year root to the fresh one.
Outcome runYear(const QString& program, const YearRoot& root, int n, const Setup& setup);

} // namespace bench
