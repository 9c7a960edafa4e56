#pragma once

#include "server/console/AdminWindows.h"
#include "server/console/TestEditorLink.h"

#include <QStringList>

// Stands in for the test editor's and the administration windows: records, in order, every
// window the console asked for, as "EditTest T1", "AddUser *NEW USER* T1,T2" and so on.
class RecordingWindows : public TestEditorLink, public AdminWindows {
public:
    QStringList calls;

    void EditTest(const QString& testId) override { calls.append(QStringLiteral("EditTest ") + testId); }
    void AddTest() override { calls.append(QStringLiteral("AddTest")); }
    void SelectTestUsers(const QString& testId) override
    {
        calls.append(QStringLiteral("SelectTestUsers ") + testId);
    }

    void AddUser(const UsersClass::UserPtr& placeholder) override
    {
        calls.append(QStringLiteral("AddUser ") + placeholder->Username + u' ' + placeholder->AllowedTests);
    }
    void EditUser(const UsersClass::UserPtr& user) override
    {
        calls.append(QStringLiteral("EditUser ") + user->Username);
    }
    void ShowUserScores(const QString& userName) override
    {
        calls.append(QStringLiteral("ShowUserScores ") + userName);
    }
    void ShowSurveyResults(const QString& testId) override
    {
        calls.append(QStringLiteral("ShowSurveyResults ") + testId);
    }
    void LoadLog() override { calls.append(QStringLiteral("LoadLog")); }
    void ShowGroupManager() override { calls.append(QStringLiteral("ShowGroupManager")); }
    void ShowServerConfig() override { calls.append(QStringLiteral("ShowServerConfig")); }
};
