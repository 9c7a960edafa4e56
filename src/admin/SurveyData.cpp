/*
 * Answers questions about the survey responses held in m_responses, each stored under a string
 * key. Every query looks only at responses whose test equals the Test member. Tally groups those
 * responses by question in first-seen order, each question with its distinct answers in first-seen
 * order and their counts. GetQuestions and GetQuestionResponses read the tally, while the two
 * count methods scan the responses directly.
 */
#include "admin/SurveyData.h"

#include <QHash>

#include <algorithm>
#include <vector>

QStringList SurveyData::GetQuestions() const
{
    QStringList questions;
    for (const SurveyQuestion& question : Tally())
        questions.append(question.question);
    return questions;
}

QStringList SurveyData::GetQuestionResponses(const QString& question) const
{
    QStringList responses;
    // The tally holds each question once, so at most one entry matches, and its answers come out
    // in first-seen order.
    for (const SurveyQuestion& asked : Tally()) {
        if (asked.question != question)
            continue;
        for (const auto& [response, count] : asked.answers)
            responses.append(response);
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
        return entry.item->Test == Test && entry.item->Question == question &&
               entry.item->Response == response;
    }));
}

QList<SurveyQuestion> SurveyData::Tally() const
{
    QList<SurveyQuestion> tally;
    // Where each question stands in the tally, and each of its answers in its list.
    QHash<QString, qsizetype> questionAt;
    std::vector<QHash<QString, qsizetype>> answerAt;
    for (const auto& entry : m_responses) {
        const SurveyResponse& given = *entry.item;
        if (given.Test != Test)
            continue;
        // Responses Q1:a, Q2:b, Q1:a give Q1 with a counted twice, then Q2 with b counted once.
        auto question = questionAt.constFind(given.Question);
        if (question == questionAt.constEnd()) {
            question = questionAt.insert(given.Question, tally.size());
            tally.append({given.Question, {}});
            answerAt.emplace_back();
        }
        QList<std::pair<QString, int>>& answers = tally[*question].answers;
        QHash<QString, qsizetype>& answerIndex = answerAt[size_t(*question)];
        const auto answer = answerIndex.constFind(given.Response);
        if (answer == answerIndex.constEnd()) {
            answerIndex.insert(given.Response, answers.size());
            answers.append({given.Response, 1});
        } else {
            ++answers[*answer].second;
        }
    }
    return tally;
}

SurveyData::ResponsePtr SurveyData::Add(const QDateTime& timestamp, const QString& user, const QString& test,
                                        const QString& question, const QString& response, const QString& sKey)
{
    auto added = std::make_shared<SurveyResponse>(SurveyResponse{response, question, test, user, timestamp});
    // Returns null and keeps nothing when m_responses.add turns the response down.
    return m_responses.add(added, sKey) ? added : nullptr;
}

SurveyData::ResponsePtr SurveyData::Item(int index) const
{
    // Indexes start at 1: zero, negatives and anything above the count give null.
    return index >= 1 && index <= m_responses.count() ? m_responses.at(index) : nullptr;
}

SurveyData::ResponsePtr SurveyData::Item(const QString& key) const
{
    // An unknown key gives null, from find and from this method alike.
    const ResponsePtr* found = m_responses.find(key);
    return found ? *found : nullptr;
}
