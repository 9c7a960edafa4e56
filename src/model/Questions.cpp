/*
 * Holds a test's questions in a keyed collection, ordered by position, along with the session
 * variables and the counters for new questions. Each new question comes from newQuestion, which
 * stamps it with this set as Parent and the next running number. The lookup methods try the key or
 * position first and then scan for the last matching question. ByQuestion and ByID add a question
 * when the scan finds none. Scoring and navigation walk the questions in position order.
 */
#include "model/Questions.h"

#include <algorithm>

void Questions::SetVariable(const QString& tKey, const QString& tVal)
{
    // An unnamed variable could never be found or replaced again.
    if (tKey.isEmpty())
        return;
    // Removing the variable before adding it again puts it last and gives it the new spelling of
    // the name. m_varKeys keeps that spelling alongside the value.
    m_varKeys.remove(tKey);
    m_variables.remove(tKey);
    m_varKeys.add(tKey, tKey);
    m_variables.add(tVal, tKey);
}

void Questions::ClearVariables()
{
    m_variables.clear();
    m_varKeys.clear();
}

QString Questions::VariableValue(const QString& name) const
{
    const QString* value = m_variables.find(name);
    return value ? *value : QString();
}

QString Questions::GenerateUniqID()
{
    // Example: a NextID of 5 gives "Q#5" and leaves 6.
    if (NextID >= LastNextID)
        return {};
    return QStringLiteral("Q#") + QString::number(NextID++);
}

Questions::QuestionPtr Questions::newQuestion()
{
    auto question = std::make_shared<Question>();
    // weak_from_this is empty unless this set is owned by a std::shared_ptr, and then Parent
    // cannot be locked.
    question->Parent = weak_from_this();
    // The running number is used up even when the add then fails because the key is taken.
    question->numb = m_runningNumber++;
    return question;
}

Questions::QuestionPtr Questions::AddObj(QString& sKey)
{
    QuestionPtr question = newQuestion();
    // An empty key becomes the running number, so the first question of a new set is keyed "1".
    if (sKey.isEmpty())
        sKey = QString::number(question->numb);
    question->Key = sKey;
    return m_questions.add(question, sKey) ? question : nullptr;
}

Questions::QuestionPtr Questions::Add(const QString& statement, const QString& option1,
                                      const QString& option2, const QString& option3, const QString& option4,
                                      const QString& option5, qint16 correctAnswer, qint16 currentAnswer,
                                      const QString& key)
{
    QuestionPtr question = newQuestion();
    question->Statement = statement;
    question->Option1 = option1;
    question->Option2 = option2;
    question->Option3 = option3;
    question->Option4 = option4;
    question->Option5 = option5;
    question->CorrectAnswer = correctAnswer;
    question->CurrentAnswer = currentAnswer;
    return m_questions.add(question, key) ? question : nullptr;
}

Questions::QuestionPtr Questions::Item(const QString& key) const
{
    if (const QuestionPtr* found = m_questions.find(key))
        return *found;
    QuestionPtr last;
    for (const auto& entry : m_questions) {
        if (entry.item->UniqID == key)
            last = entry.item;
    }
    return last;
}

Questions::QuestionPtr Questions::Item(int position) const
{
    // A valid position wins over the numb fallback. numb only decides for numbers outside
    // 1..Count, such as a question's number after earlier ones were removed.
    if (position >= 1 && position <= m_questions.count())
        return m_questions.at(position);
    QuestionPtr last;
    for (const auto& entry : m_questions) {
        if (entry.item->numb == position)
            last = entry.item;
    }
    return last;
}

// A new question under the current count as its key, or the next free number when a removal
// left that key in use.
Questions::QuestionPtr Questions::addUnderFreeCountKey()
{
    int number = Count();
    // Example: keys "1", "2", "3" with "1" removed give a count of 2; "2" and "3" are taken, so
    // the key is "4".
    while (m_questions.contains(QString::number(number)))
        ++number;
    QString key = QString::number(number);
    return AddObj(key);
}

Questions::QuestionPtr Questions::FindByStatement(const QString& statement) const
{
    QuestionPtr last;
    for (const auto& entry : m_questions) {
        if (entry.item->Statement == statement)
            last = entry.item;
    }
    return last;
}

Questions::QuestionPtr Questions::ByQuestion(const QString& statement)
{
    if (QuestionPtr found = FindByStatement(statement))
        return found;
    QuestionPtr question = addUnderFreeCountKey();
    question->Statement = statement;
    return question;
}

Questions::QuestionPtr Questions::ByID(const QString& id)
{
    QuestionPtr last;
    for (const auto& entry : m_questions) {
        if (entry.item->UniqID == id)
            last = entry.item;
    }
    if (last)
        return last;
    // The new question gets the ID, but its key is a number.
    QuestionPtr question = addUnderFreeCountKey();
    question->UniqID = id;
    return question;
}

int Questions::NumberAnswered() const
{
    return int(std::count_if(m_questions.begin(), m_questions.end(),
                             [](const auto& entry) { return entry.item->CurrentAnswer != 0; }));
}

int Questions::NumberCorrect() const
{
    // IsCorrect also refreshes each question's earned weight as a side effect.
    return int(std::count_if(m_questions.begin(), m_questions.end(),
                             [](const auto& entry) { return entry.item->IsCorrect(); }));
}

int Questions::NumberIncorrect() const
{
    return Count() - NumberCorrect();
}

bool Questions::Remove(const QString& key)
{
    return m_questions.remove(key);
}

bool Questions::Remove(int position)
{
    return m_questions.removeAt(position);
}

QList<Questions::QuestionPtr> Questions::NewEnum() const
{
    QList<QuestionPtr> questions;
    questions.reserve(Count());
    for (const auto& entry : m_questions)
        questions.append(entry.item);
    return questions;
}

void Questions::ClearQuestions()
{
    m_questions.clear();
}

Scores Questions::ScoreTest() const
{
    Scores scores;
    for (const auto& entry : m_questions) {
        Question& question = *entry.item;
        if (question.IsSurveyQuestion())
            continue;
        // Only answered questions count toward TotalQuestions and WeightTotal, but every question
        // that is not a survey question counts as correct or wrong.
        if (!question.CurrentAnswer2.isEmpty() || question.CurrentAnswer > 0) {
            ++scores.TotalQuestions;
            scores.WeightTotal += question.Weight();
        }
        if (question.IsCorrect()) {
            // The weight earned for fill-in and checkbox questions can differ from Weight.
            scores.WeightCorrect += question.CorrectWeight();
            ++scores.CorrectAnswers;
        } else {
            ++scores.WrongAnswers;
        }
    }
    return scores;
}

QString Questions::NextQuestionUniqID(const QString& curID) const
{
    return GetIDByOffset(curID, 1);
}

QString Questions::PrevQuestionUniqID(const QString& curID) const
{
    return GetIDByOffset(curID, -1);
}

QString Questions::GetIDByOffset(const QString& curID, int offset) const
{
    int found = 0;
    for (int position = 1; position <= Count(); ++position) {
        // No break, so when several questions share an ID the last one is the starting point.
        if (m_questions.at(position)->UniqID == curID)
            found = position;
    }
    if (found == 0)
        return curID;
    // The offset is added in 64 bits so that an extreme value cannot overflow. Example: the first
    // position with offset -1 gives target 0, and curID comes back unchanged.
    const qint64 target = qint64(found) + offset;
    if (target < 1 || target > Count())
        return curID;
    return m_questions.at(int(target))->UniqID;
}
