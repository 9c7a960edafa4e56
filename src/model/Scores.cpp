#include "model/Scores.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace {

// Integer part of 100 * part / whole; 0 when there is nothing to divide by.
int percentOf(double part, double whole)
{
    if (whole == 0)
        return 0;
    return int(std::clamp(std::floor(100.0 * part / whole), double(INT_MIN), double(INT_MAX)));
}

struct GradeStep {
    int minimum;
    const char* grade;
};

// Checked top down; exactly 100 is "A+" and anything above it only "A".
constexpr std::array<GradeStep, 5> GradeSteps{{{90, "A"}, {80, "B"}, {70, "C"}, {60, "D"}, {INT_MIN, "F"}}};

} // namespace

int Scores::WeightPercent() const
{
    return percentOf(WeightCorrect, WeightTotal);
}

int Scores::Percentage() const
{
    return percentOf(CorrectAnswers, TotalQuestions);
}

QString Scores::Grade() const
{
    const int p = WeightPercent();
    if (p == 100)
        return QStringLiteral("A+");
    const auto step = std::find_if(GradeSteps.begin(), GradeSteps.end(),
                                   [p](const GradeStep& s) { return p >= s.minimum; });
    return QString::fromLatin1(step->grade);
}
