#pragma once

#include "SteadyFigure.h"

#include "storage/TestDBFunctions.h"

#include <QList>

namespace bench {

// What the logons of a server on the given CPUs can do at best, measured before it starts: the
// checks per second with one worker per core, all busy, and one check alone on one core, of
// passwords stored with the given setting.
struct HashingCapacity {
    int cores = 1;
    SteadyFigure busyRate;
    double oneCheckMs = 0;

    static HashingCapacity measure(const QList<int>& cpus, TestDBFunctions::HashSetting setting);

    // The least time that many password checks at the same moment can take.
    double boundMs(int checks) const { return checks * 1000 / busyRate.value; }
    // The bound as it was figured before: one core's check time shared by the cores.
    double oneCoreFigureMs(int checks) const { return checks * oneCheckMs / cores; }
};

} // namespace bench
