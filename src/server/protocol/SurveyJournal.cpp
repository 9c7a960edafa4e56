#include "server/protocol/SurveyJournal.h"

#include "model/User.h"
#include "platform/AnsiText.h"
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

bool WriteSurveyResponse(const QString& root, const QString& userName, const QString& test,
                         const QString& question, const QString& answer)
{
    return qm::appendAnsiLine(JournalPath(root),
                              SurveyLine(userName, QDateTime::currentDateTime(), test, question, answer));
}

void SaveSurveyResponses(const QString& root, const User& user)
{
    for (const Questions::QuestionPtr& question : user.QuizDat->NewEnum()) {
        if (question->SurveyQuestion == 1)
            WriteSurveyResponse(root, user.Username, user.CurTest, question->Statement,
                                question->CurrentAnswer2);
    }
}

} // namespace SurveyJournal
