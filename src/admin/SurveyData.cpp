#include "admin/SurveyData.h"

#include <algorithm>

QStringList SurveyData::GetQuestions() const
{
    QStringList questions;
    for (const auto& entry : m_responses) {
        if (entry.item->Test == Test && !questions.contains(entry.item->Question))
            questions.append(entry.item->Question);
    }
    return questions;
}

QStringList SurveyData::GetQuestionResponses(const QString& question) const
{
    QStringList responses;
    for (const auto& entry : m_responses) {
        const SurveyResponse& r = *entry.item;
        if (r.Test == Test && r.Question == question && !responses.contains(r.Response))
            responses.append(r.Response);
    }
    return responses;
}

int SurveyData::ResponseCountTotal(const QString& question) const
{
    return int(std::count_if(m_responses.begin(), m_responses.end(), [&](const auto& entry) {
        return entry.item->Test == Test && entry.item->Question == question;
    }));
}

int SurveyData::ResponseCountTotal2(const QString& question, const QString& response) const
{
    return int(std::count_if(m_responses.begin(), m_responses.end(), [&](const auto& entry) {
        return entry.item->Test == Test && entry.item->Question == question && entry.item->Response == response;
    }));
}

SurveyData::ResponsePtr SurveyData::Add(const QDateTime& timestamp, const QString& user, const QString& test,
                                        const QString& question, const QString& response, const QString& sKey)
{
    auto added = std::make_shared<SurveyResponse>(SurveyResponse{response, question, test, user, timestamp});
    return m_responses.add(added, sKey) ? added : nullptr;
}

SurveyData::ResponsePtr SurveyData::Item(int index) const
{
    return index >= 1 && index <= m_responses.count() ? m_responses.at(index) : nullptr;
}

SurveyData::ResponsePtr SurveyData::Item(const QString& key) const
{
    const ResponsePtr* found = m_responses.find(key);
    return found ? *found : nullptr;
}
