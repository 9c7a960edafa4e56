#include "Targets.h"

#include <cstdio>

namespace bench {

void Targets::check(const char* what, double value, const char* unit, double limit, bool atMost)
{
    const bool met = atMost ? value <= limit : value >= limit;
    std::printf("  target %-34s %10.2f %-4s (%s %g): %s\n", what, value, unit,
                atMost ? "at most" : "at least", limit, met ? "met" : "MISSED");
    m_missed += !met;
}

} // namespace bench
