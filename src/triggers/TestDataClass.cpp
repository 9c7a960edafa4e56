/*
 * Looks up the statement of one question of a test that is open in the Tests model.
 */
#include "triggers/TestDataClass.h"

#include "model/Tests.h"

namespace TestDataClass {

std::optional<QString> GetQuestionStatement(const QString& testKey, const QString& questionKey)
{
    const Tests::QuestionsPtr set = Tests::Instance().Item(testKey);
    if (!set)
        return std::nullopt;
    // The key is tried as given first. Only when that finds nothing and the key reads as an
    // integer, such as "3", is it tried again as a number.
    Questions::QuestionPtr question = set->Item(questionKey);
    bool isNumber = false;
    const int number = questionKey.toInt(&isNumber);
    if (!question && isNumber)
        question = set->Item(number);
    if (!question)
        return std::nullopt;
    return question->Statement;
}

} // namespace TestDataClass
