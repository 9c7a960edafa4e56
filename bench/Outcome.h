#pragma once

#include <QStringList>

namespace bench {

// The outcome of runs: checks that failed, targets missed and runs that could not be set up (each
// with the reason) all fail the benchmark.
struct Outcome {
    Outcome(bool checksPassed = true, int targetsMissed = 0)
        : checksPassed(checksPassed), targetsMissed(targetsMissed)
    {
    }

    bool checksPassed = true;
    int targetsMissed = 0;
    QStringList skipped;

    void add(const Outcome& other)
    {
        checksPassed = checksPassed && other.checksPassed;
        targetsMissed += other.targetsMissed;
        skipped += other.skipped;
    }
    bool passed() const { return checksPassed && targetsMissed == 0 && skipped.isEmpty(); }
};

} // namespace bench
