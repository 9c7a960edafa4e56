#pragma once

#include <QList>

namespace bench {

// Each of the equal-strength settings' rate of password checks with T threads busy on the first
// T CPUs, as on a server with T cores, which has T workers. The rounds take the settings in turn,
// so a machine whose load changes meanwhile weighs on all of them alike.
void runHashingRates(const QList<int>& threadCounts, int rounds);

} // namespace bench
