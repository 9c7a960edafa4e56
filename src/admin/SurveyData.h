#pragma once

#include "admin/SurveyResponse.h"
#include "platform/KeyedCollection.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <utility>

// One question of a test, with each distinct answer given to it and how many times, in the
// order in which they first appear.
struct SurveyQuestion {
    QString question;
    QList<std::pair<QString, int>> answers;
};

// The survey answers in the order they were read. The queries look at the answers of the test
// Test only, and compare every text exactly.
class SurveyData {
public:
    using ResponsePtr = std::shared_ptr<SurveyResponse>;

    QString Test;

    QStringList GetQuestions() const;
    QStringList GetQuestionResponses(const QString& question) const;
    int ResponseCountTotal(const QString& question) const;
    int ResponseCountTotal2(const QString& question, const QString& response) const;
    // All that the queries above tell, in one pass over the answers: the questions in order,
    // each with its answers and their counts.
    QList<SurveyQuestion> Tally() const;

    // Null when the key is taken.
    ResponsePtr Add(const QDateTime& timestamp, const QString& user, const QString& test,
                    const QString& question, const QString& response, const QString& sKey = {});
    // 1-based; null when out of range or absent.
    ResponsePtr Item(int index) const;
    ResponsePtr Item(const QString& key) const;
    int Count() const { return m_responses.count(); }
    bool Remove(int index) { return m_responses.removeAt(index); }
    bool Remove(const QString& key) { return m_responses.remove(key); }
    auto begin() const { return m_responses.begin(); }
    auto end() const { return m_responses.end(); }

private:
    qm::KeyedCollection<ResponsePtr> m_responses;
};
