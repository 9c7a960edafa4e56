/*
 * Stores one question, its up to five option texts, the candidate's answer and its scoring rule.
 * Options live in the members Option1 to Option5, and OptionMembers lets numbered methods reach
 * them by option number. Fill-in and checkbox questions keep their answer list in Option1 as
 * entries that answerEntries parses, and they keep free text in CurrentAnswer2. Other types
 * compare CurrentAnswer with CorrectAnswer. IsCorrect also records the earned weight, and
 * CorrectWeight reads that weight right after calling it.
 */
#include "model/Question.h"

#include "model/TriggerFunctions.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// Rounds halves to even (the default floating-point rounding) and refuses what a 16-bit
// integer cannot hold.
bool toInt16(double value, qint16& result)
{
    // Infinity and NaN are refused before rounding, so the range check below only ever sees finite
    // values.
    if (!std::isfinite(value))
        return false;
    // Uses the current rounding mode, by default to nearest with halves to even: 2.5 becomes 2 and
    // 3.5 becomes 4, while 40000 fails the range check.
    const double rounded = std::nearbyint(value);
    if (rounded < std::numeric_limits<qint16>::min() || rounded > std::numeric_limits<qint16>::max())
        return false;
    result = qint16(rounded);
    return true;
}

bool textToInt16(const QString& text, qint16& result)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && toInt16(value, result);
}

// One entry of an answer list: escaped text, weight and "True"/"False", joined by ";".
struct AnswerEntry {
    QString text;
    double weight = 0;
    bool marked = false;
};

// Entries with fewer than three fields cannot be scored and are left out; a weight that is
// not a number counts as 0.
QList<AnswerEntry> answerEntries(const QString& list)
{
    QList<AnswerEntry> entries;
    const QStringList raw = list.split(QStringLiteral("<FILL>"));
    for (const QString& entry : raw) {
        const QStringList fields = entry.split(QLatin1Char(';'));
        if (fields.size() < 3)
            continue;
        AnswerEntry parsed;
        parsed.text = fields.at(0);
        TriggerFunctions::DecodeText(parsed.text);
        bool ok = false;
        const double weight = fields.at(1).toDouble(&ok);
        // The weight is floored, so "2.7" gives 2 and "-1.5" gives -2.
        parsed.weight = ok && std::isfinite(weight) ? std::floor(weight) : 0;
        // "true" and "TRUE" mark the entry as well; any other text leaves it unmarked.
        parsed.marked = fields.at(2).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
        entries.append(parsed);
    }
    return entries;
}

// The five option members by option number.
constexpr std::array<QString Question::*, 5> OptionMembers{
    &Question::Option1, &Question::Option2, &Question::Option3, &Question::Option4, &Question::Option5};

bool isOptionNumber(int number)
{
    // Option numbers run from 1 to 5; 0 means no option chosen.
    return number >= 1 && number <= int(OptionMembers.size());
}

} // namespace

bool Question::SetWeight(double value)
{
    return toInt16(value, m_weight);
}

bool Question::SetWeight(const QString& value)
{
    return textToInt16(value, m_weight);
}

bool Question::SetDifficulty(double value)
{
    return toInt16(value, m_difficulty);
}

bool Question::SetDifficulty(const QString& value)
{
    return textToInt16(value, m_difficulty);
}

bool Question::IsCorrect()
{
    if (IsSurveyQuestion())
        return true;
    if (Qtype == FillInTheBlank) {
        bool correct = false;
        const QString answer = CurrentAnswer2.toUpper();
        // Every entry is compared, so when several texts match, the last match sets the earned
        // weight. When no entry matches, the earned weight keeps its earlier value.
        for (const AnswerEntry& entry : answerEntries(Option1)) {
            if (entry.text.toUpper() == answer) {
                correct = true;
                m_earnedWeight = entry.weight;
            }
        }
        return correct;
    }
    if (Qtype == Checkboxes) {
        bool correct = false;
        m_earnedWeight = 0;
        const QString answer = CurrentAnswer2.toUpper();
        for (const AnswerEntry& entry : answerEntries(Option1)) {
            // An entry agrees when its text appears in the answer exactly when it is marked; each
            // agreeing entry adds its weight and makes the result true.
            if (answer.contains(entry.text.toUpper()) == entry.marked) {
                correct = true;
                m_earnedWeight += entry.weight;
            }
        }
        return correct;
    }
    return CurrentAnswer == CorrectAnswer;
}

double Question::CorrectWeight()
{
    // IsCorrect runs first because it refreshes m_earnedWeight for fill-in and checkbox questions.
    if (!IsCorrect())
        return 0;
    return Qtype == FillInTheBlank || Qtype == Checkboxes ? m_earnedWeight : double(m_weight);
}

void Question::SelectOption(const QString& tOption)
{
    for (int i = 1; i <= int(OptionMembers.size()); ++i) {
        // The lowest-numbered option with exactly this text wins.
        if (this->*OptionMembers[i - 1] == tOption) {
            CurrentAnswer = qint16(i);
            return;
        }
    }
    CurrentAnswer = 0;
    // Only fill-in and checkbox questions keep unmatched text; for other types the choice simply
    // becomes 0.
    if (Qtype == FillInTheBlank || Qtype == Checkboxes)
        CurrentAnswer2 = tOption;
}

QString Question::CurrentOption() const
{
    // A choice of 0 shows the free-text answer, which is empty unless a fill-in or checkbox
    // question stored one.
    if (CurrentAnswer == 0)
        return CurrentAnswer2;
    return OptionByNumber(CurrentAnswer);
}

void Question::SetOption(int optNumb, const QString& optText)
{
    if (isOptionNumber(optNumb))
        this->*OptionMembers[optNumb - 1] = optText;
}

QString Question::OptionByNumber(int numb) const
{
    return isOptionNumber(numb) ? this->*OptionMembers[numb - 1] : QString();
}

QString Question::CorrectOption() const
{
    return OptionByNumber(CorrectAnswer);
}

qint16 Question::NoOfOptions() const
{
    // Counts non-empty options wherever they sit, so texts in options 1 and 3 give 2.
    return qint16(std::count_if(OptionMembers.begin(), OptionMembers.end(),
                                [this](QString Question::*member) { return !(this->*member).isEmpty(); }));
}

void Question::swapOptions(int a, int b)
{
    if (!isOptionNumber(a) || !isOptionNumber(b))
        return;
    std::swap(this->*OptionMembers[a - 1], this->*OptionMembers[b - 1]);
    // The correct answer follows its text across the swap, so CorrectOption is unchanged.
    if (CorrectAnswer == a)
        CorrectAnswer = qint16(b);
    else if (CorrectAnswer == b)
        CorrectAnswer = qint16(a);
}

void Question::RandomizeOptions()
{
    const int n = NoOfOptions();
    for (int i = 1; i <= n; ++i) {
        // Reseeded from the clock on every draw, as the shuffle has always done.
        QRandomGenerator generator{quint32(QDateTime::currentMSecsSinceEpoch())};
        // With n = 4, generateDouble lies in [0,1), so r is 0 to 4, and 0 is turned into 1 below.
        int r = int(std::floor((n + 1) * generator.generateDouble()));
        if (r == 0)
            r = 1;
        swapOptions(i, r);
    }
}
