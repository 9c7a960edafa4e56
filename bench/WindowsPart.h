#pragma once

#include "CandidateRun.h"
#include "Outcome.h"

#include <QString>

namespace bench {

class YearRoot;

// What the console's windows cost the candidates on the year root: storm mode with no user list
// shown, with the Users tab, and with the Users tab and the live Server Log; then the steady
// load of short tests with the Server Log closed and open. Each against the first, as targets.
Outcome runWindows(const QString& program, const YearRoot& root, int n, const Setup& setup);

} // namespace bench
