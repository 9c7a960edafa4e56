#pragma once

#include "model/Question.h"
#include "model/Scores.h"
#include "platform/KeyedCollection.h"

#include <QList>
#include <QString>

#include <limits>
#include <memory>

// The ordered, keyed question set of a test being edited or of a user's live session, with
// the session variables and the unique IDs of new questions. Keep sets in a std::shared_ptr
// (std::make_shared) so that the questions can refer back to them.
class Questions : public std::enable_shared_from_this<Questions> {
public:
    using QuestionPtr = std::shared_ptr<Question>;

    // Session variables: names keep the spelling of their last SetVariable, in that order.
    void SetVariable(const QString& tKey, const QString& tVal);
    void ClearVariables();
    const qm::KeyedCollection<QString>& Variables() const { return m_variables; }
    const qm::KeyedCollection<QString>& VarKeys() const { return m_varKeys; }
    // The value of a session variable, empty when there is none.
    QString VariableValue(const QString& name) const;

    // The highest NextID a test file carries: its readers hold it in 16 bits. At it, no ID is
    // left to give out, since the one after could not be written.
    static constexpr int LastNextID = std::numeric_limits<qint16>::max();
    // "Q#" and NextID, then NextID goes up by one; empty, and NextID as it was, once NextID has
    // reached LastNextID.
    QString GenerateUniqID();
    QString TestKey;
    int NextID = 0;

    // An empty sKey is replaced by the running number, written back into sKey.
    // Null when the key is already in use.
    QuestionPtr AddObj(QString& sKey);
    QuestionPtr Add(const QString& statement, const QString& option1, const QString& option2,
                    const QString& option3, const QString& option4, const QString& option5,
                    qint16 correctAnswer, qint16 currentAnswer, const QString& key = {});
    // By key, else the last question whose UniqID equals it; null when none.
    QuestionPtr Item(const QString& key) const;
    // By 1-based position, else the last question whose numb equals it; null when none.
    QuestionPtr Item(int position) const;
    // The last question with this statement (exact), added when there is none.
    QuestionPtr ByQuestion(const QString& statement);
    // The last question with this statement (exact), or null; never adds.
    QuestionPtr FindByStatement(const QString& statement) const;
    // The last question with this UniqID (exact), added when there is none.
    QuestionPtr ByID(const QString& id);

    int NumberAnswered() const;
    int NumberCorrect() const;
    int NumberIncorrect() const;
    int Count() const { return m_questions.count(); }
    bool Remove(const QString& key);
    bool Remove(int position);
    // The questions in position order (a snapshot, safe to hold across removals).
    QList<QuestionPtr> NewEnum() const;
    // Empties the questions; counters, TestKey and the session variables stay.
    void ClearQuestions();
    Scores ScoreTest() const;

    QString NextQuestionUniqID(const QString& curID) const;
    QString PrevQuestionUniqID(const QString& curID) const;
    QString GetIDByOffset(const QString& curID, int offset) const;

private:
    QuestionPtr newQuestion();
    QuestionPtr addUnderFreeCountKey();

    qm::KeyedCollection<QuestionPtr> m_questions;
    int m_runningNumber = 1;
    qm::KeyedCollection<QString> m_variables;
    qm::KeyedCollection<QString> m_varKeys;
};
