#include "SteadyFigure.h"

#include <algorithm>
#include <cmath>

namespace bench {
namespace {

// The rate before a run is measured again until two rounds in a row agree within the tolerance,
// or rounds run out.
constexpr double SteadyTolerance = 0.10;
constexpr int SteadyRoundsAtMost = 10;

} // namespace

SteadyFigure SteadyFigure::measure(const std::function<double()>& round)
{
    double previous = round();
    for (int rounds = 2; rounds <= SteadyRoundsAtMost; ++rounds) {
        const double next = round();
        if (std::abs(next - previous) <= SteadyTolerance * std::max(next, previous))
            return {(next + previous) / 2, rounds, true};
        previous = next;
    }
    return {previous, SteadyRoundsAtMost, false};
}

QString SteadyFigure::text() const
{
    return agreed ? QStringLiteral("%1 rounds, the last two within %2 %")
                        .arg(rounds)
                        .arg(SteadyTolerance * 100, 0, 'f', 0)
                  : QStringLiteral("UNSTEADY: no two rounds in a row within %1 % in %2")
                        .arg(SteadyTolerance * 100, 0, 'f', 0)
                        .arg(rounds);
}

} // namespace bench
