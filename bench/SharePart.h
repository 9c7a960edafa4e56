#pragma once

#include "CandidateRun.h"
#include "Outcome.h"

#include <QString>

namespace bench {

class YearRoot;

// An exam start on the year root twice, its "Sessions" folder (5,000 saved sessions) on the local
// disk and then on a FUSE mount of the same files, with the targets that hold the mount to the
// local folder.
Outcome runShare(const QString& program, const YearRoot& root, const Setup& setup);

} // namespace bench
