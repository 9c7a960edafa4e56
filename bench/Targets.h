#pragma once

#include <QString>

#include <limits>

namespace bench {

// A figure that could not be measured: it misses every target of at most some value.
inline constexpr double Endless = std::numeric_limits<double>::infinity();

// The targets of a run, each printed as it is checked; one missed fails the run.
class Targets {
public:
    void check(const QString& what, double value, const char* unit, double limit, bool atMost = true);
    // Met when the ratio is at most its limit or the value is below its own.
    void checkRatioOrBelow(const QString& what, double ratio, double ratioLimit, double value,
                           const char* unit, double below);
    int missed() const { return m_missed; }

private:
    int m_missed = 0;
};

} // namespace bench
