#pragma once

namespace bench {

// The outcome of runs: checks that failed and targets missed both fail the benchmark.
struct Outcome {
    bool checksPassed = true;
    int targetsMissed = 0;

    void add(const Outcome& other)
    {
        checksPassed = checksPassed && other.checksPassed;
        targetsMissed += other.targetsMissed;
    }
    bool passed() const { return checksPassed && targetsMissed == 0; }
};

} // namespace bench
