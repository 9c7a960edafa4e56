/*
 * Appends survey answers to the survey journal, in the same "|"-joined, regionally dated form as
 * the scores file. SaveSurveyResponses walks the user's question set and appends each survey
 * answer as a line of its own, each stamped when it is written.
 */
#include "server/protocol/SurveyJournal.h"

#include "model/User.h"
#include "server/protocol/JournalFile.h"
#include "server/protocol/RegionalDateTime.h"
#include "server/protocol/SessionFiles.h"

namespace SurveyJournal {

QString JournalPath(const QString& root)
{
    return root + QStringLiteral("/Surveys.txt");
}

QString SurveyLine(const QString& userName, const QDateTime& when, const QString& test,
                   const QString& question, const QString& answer)
{
    return SessionFiles::JournalLine({userName, RegionalDateTime::ToText(when), test, question, answer});
}

WriteResult WriteSurveyResponse(const QString& root, const QString& userName, const QString& test,
                                const QString& question, const QString& answer)
{
    return JournalFile::AppendLine(
        JournalPath(root), SurveyLine(userName, QDateTime::currentDateTime(), test, question, answer));
}

std::optional<WriteResult> SaveSurveyResponses(const QString& root, const User& user)
{
    std::optional<WriteResult> first;
    for (const Questions::QuestionPtr& question : user.QuizDat->NewEnum()) {
        // Only the value 1 marks a survey question.
        if (question->SurveyQuestion != 1)
            continue;
        const WriteResult written = WriteSurveyResponse(root, user.Username, user.CurTest,
                                                        question->Statement, question->CurrentAnswer2);
        // A result that was done is replaced only by a later refusal, and a refusal is never
        // replaced. So done, refused, refused reports the second line's refusal, while every line
        // is still tried.
        if (!first || (first->Kept && !written.Kept))
            first = written;
    }
    return first;
}

} // namespace SurveyJournal
