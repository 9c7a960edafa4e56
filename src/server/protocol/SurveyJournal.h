#pragma once

#include "storage/WriteResult.h"

#include <QDateTime>
#include <QString>

#include <optional>

class User;

// The survey responses file "Surveys.txt" of the data root: one appended line per answered
// survey question of a finished test, five fields joined by "|" and not escaped. The survey
// report takes the fields by position.
namespace SurveyJournal {

QString JournalPath(const QString& root);

// User name, date and time, test ID, statement, answer.
QString SurveyLine(const QString& userName, const QDateTime& when, const QString& test,
                   const QString& question, const QString& answer);

// Appends one line with the current date and time.
WriteResult WriteSurveyResponse(const QString& root, const QString& userName, const QString& test,
                                const QString& question, const QString& answer);
// One line for each question of the user's session whose SurveyQuestion is 1, in the set's
// order, naming the user's CurTest. Call it before the session is emptied. The first line
// refused, else done; none when the session holds no survey answer.
std::optional<WriteResult> SaveSurveyResponses(const QString& root, const User& user);

} // namespace SurveyJournal
