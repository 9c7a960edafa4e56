#pragma once

namespace bench {

// The targets of a run, each printed as it is checked; one missed fails the run.
class Targets {
public:
    void check(const char* what, double value, const char* unit, double limit, bool atMost = true);
    int missed() const { return m_missed; }

private:
    int m_missed = 0;
};

} // namespace bench
