#pragma once

#include "CandidateRun.h"
#include "Outcome.h"

#include <QString>
#include <QStringList>

namespace bench {

class YearRoot;

// An exam start on the year root with its "Sessions" folder (5,000 saved sessions) on the local
// disk and then on each of the shares keys names (of ShareKinds), each on a copy of its own, with
// the floor and the single operations' costs of each file system measured beside it, and the
// targets that hold each share to the local run. A share that cannot be set up is skipped, with
// the reason.
Outcome runShare(const QString& program, const YearRoot& root, const Setup& setup, const QStringList& keys);

// The keys of ShareKinds, in order.
QStringList shareKeys();

} // namespace bench
