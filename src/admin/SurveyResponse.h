#pragma once

#include <QDateTime>
#include <QString>

// One answer to a survey question.
class SurveyResponse {
public:
    QString Response;
    QString Question;
    QString Test;
    QString User;
    // Invalid when the stored text was not a date.
    QDateTime Timestamp;
};
