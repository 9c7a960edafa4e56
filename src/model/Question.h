#pragma once

#include <QString>

#include <memory>

class Questions;

// One question of a test being edited or of a live session, with the candidate's answer and
// the rule that decides whether that answer is correct.
class Question {
public:
    // Type codes; any other code is judged like MultipleChoice.
    static constexpr int MultipleChoice = 0;
    static constexpr int FillInTheBlank = 3;
    static constexpr int Checkboxes = 4;
    static constexpr int Html = 8;

    // The set that created the question; not owned.
    std::weak_ptr<Questions> Parent;

    bool Skipped = false;
    qint16 DispInHTML = 0;
    qint16 SurveyQuestion = 0;
    QString UniqID;
    QString Key;
    int Qtype = 0;
    QString CurrentAnswer2;
    QString Custom1;
    // The set's running number at creation.
    int numb = 0;
    qint16 CurrentAnswer = 0;
    qint16 CorrectAnswer = 0;
    QString Option1;
    QString Option2;
    QString Option3;
    QString Option4;
    QString Option5;
    QString Statement;

    bool IsSurveyQuestion() const { return SurveyQuestion == 1; }

    qint16 Weight() const { return m_weight; }
    qint16 Difficulty() const { return m_difficulty; }
    // Round to the nearest whole number, halves to even. A text that is not a number or a value
    // outside the 16-bit range is refused (false) and the old value stays.
    bool SetWeight(double value);
    bool SetWeight(const QString& value);
    bool SetDifficulty(double value);
    bool SetDifficulty(const QString& value);

    // Judges the current answer; for fill-in and checkbox questions it also sets the earned weight.
    bool IsCorrect();
    // The weight the current answer earns, 0 when it is wrong.
    double CorrectWeight();

    void SelectOption(const QString& tOption);
    QString CurrentOption() const;
    void SetOption(int optNumb, const QString& optText);
    QString OptionByNumber(int numb) const;
    QString CorrectOption() const;
    qint16 NoOfOptions() const;
    void RandomizeOptions();

private:
    void swapOptions(int a, int b);

    qint16 m_weight = 1;
    qint16 m_difficulty = 1;
    double m_earnedWeight = 0;
};
