/*
 * Builds a user's monitoring record and keeps the connection flag in step with the holding
 * directory's connected count. It also manages the per-user test grants, held as one comma-joined
 * string that each call splits, compares without letter case and rejoins.
 */
#include "model/User.h"

#include "model/UsersClass.h"

#include <QStringList>

#include <algorithm>

namespace {

QStringList allowedItems(const QString& list)
{
    // An empty string gives no items rather than one empty item.
    return list.isEmpty() ? QStringList() : list.split(QLatin1Char(','));
}

bool sameTest(const QString& item, const QString& testId)
{
    return item.toUpper() == testId.toUpper();
}

} // namespace

QString User::CurSessionString(const QString& delimiter) const
{
    const QString isCorrect = CurQuestionIsCorrect ? QStringLiteral("True") : QStringLiteral("False");
    QString record;
    for (const QString& field :
         {Username, CurQuestion, CurQuestionStatement, CurQuestionSelOption, isCorrect, CurQuestionWeight})
        record += field + delimiter;
    return record;
}

void User::SetIsConnected(bool connected)
{
    // The directory counts its connected users as they change.
    if (m_link.Directory && connected != m_isConnected)
        m_link.Directory->m_connected += connected ? 1 : -1;
    m_isConnected = connected;
    // CurTest is an IndexedText, so clearing it also takes the user out of the directory's
    // taken-test index.
    if (!connected) {
        LastAction.clear();
        QNumb.clear();
        CurTest.clear();
    }
}

void User::AddTest(const QString& testId)
{
    // Nothing stops the same test being added twice; RemoveTest drops every copy and IsTestAllowed
    // treats copies alike.
    if (AllowedTests.isEmpty())
        AllowedTests = testId;
    else
        AllowedTests += QLatin1Char(',') + testId;
}

void User::RemoveTest(const QString& testId)
{
    QStringList items = allowedItems(AllowedTests);
    // Every case-insensitive match goes, so removing "b" from "A,b,B" leaves "A".
    items.removeIf([&testId](const QString& item) { return sameTest(item, testId); });
    AllowedTests = items.join(QLatin1Char(','));
}

bool User::IsTestAllowed(const QString& testId) const
{
    const QStringList items = allowedItems(AllowedTests);
    return std::any_of(items.begin(), items.end(),
                       [&testId](const QString& item) { return sameTest(item, testId); });
}
