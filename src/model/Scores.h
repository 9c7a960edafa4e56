#pragma once

#include <QString>

// The summary of a question set that Questions::ScoreTest computes.
class Scores {
public:
    double WeightCorrect = 0;
    double WeightTotal = 0;
    int TotalQuestions = 0;
    int WrongAnswers = 0;
    int CorrectAnswers = 0;

    // Integer parts of the percentages; 0 when the divisor is 0.
    int WeightPercent() const;
    int Percentage() const;
    // Letter grade of WeightPercent; "F" when nothing was weighed.
    QString Grade() const;
};
