#pragma once

#include <QString>

#include <functional>

namespace bench {

// A figure measured in rounds until two rounds in a row agree within SteadyTolerance: their mean,
// and how many rounds it took. A burst of other work on the machine shows as a round that does
// not agree with its neighbours instead of as the figure.
struct SteadyFigure {
    double value = 0;
    int rounds = 0;
    bool agreed = false;

    static SteadyFigure measure(const std::function<double()>& round);

    QString text() const;
};

} // namespace bench
