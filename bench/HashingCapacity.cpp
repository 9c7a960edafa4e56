/*
 * Times one password check on the given CPUs, then the steady rate with one busy thread per core,
 * for the given hash setting.
 */
#include "HashingCapacity.h"

#include "PasswordChecks.h"

namespace bench {

HashingCapacity HashingCapacity::measure(const QList<int>& cpus, TestDBFunctions::HashSetting setting)
{
    const std::function<void()> check = passwordCheck(setting);
    HashingCapacity capacity;
    capacity.cores = int(cpus.size());
    capacity.oneCheckMs = singleCheckMs(cpus, check);
    capacity.busyRate =
        SteadyFigure::measure([&] { return checkRate(cpus, capacity.cores, RateChecksPerThread, check); });
    return capacity;
}

} // namespace bench
