/*
 * Checks figures against limits, printing one line for each check and counting the misses.
 */
#include "Targets.h"

#include <cstdio>

namespace bench {

void Targets::check(const QString& what, double value, const char* unit, double limit, bool atMost)
{
    const bool met = atMost ? value <= limit : value >= limit;
    std::printf("  target %-34s %10.2f %-4s (%s %g): %s\n", qPrintable(what), value, unit,
                atMost ? "at most" : "at least", limit, met ? "met" : "MISSED");
    // The bool adds 1 when missed and 0 when met.
    m_missed += !met;
}

void Targets::checkRatioOrBelow(const QString& what, double ratio, double ratioLimit, double value,
                                const char* unit, double below)
{
    // Either bound meets the target: a ratio of 2 with a value of 4 under a bound of 5 is met.
    const bool met = ratio <= ratioLimit || value < below;
    std::printf("  target %-34s %10.2f x    (at most %g) or %.2f %s (under %g): %s\n", qPrintable(what),
                ratio, ratioLimit, value, unit, below, met ? "met" : "MISSED");
    m_missed += !met;
}

} // namespace bench
