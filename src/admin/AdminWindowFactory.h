#pragma once

#include "admin/OptionHooks.h"
#include "server/console/AdminWindows.h"

#include <QList>
#include <QPointer>

class AdminConsole;
class GroupEdit;
class Groups;
class QWidget;
class ServerConfig;
class ServerLog;

// Opens the administration windows for the console: new user, score and survey windows for
// every use, and the group manager, log viewer and options dialog once each. It closes the
// windows still open when it goes, so it must go before the console does.
class AdminWindowFactory : public AdminWindows {
public:
    AdminWindowFactory(AdminConsole& console, Groups& groups, OptionHooks hooks);
    ~AdminWindowFactory() override;

    void AddUser(const UsersClass::UserPtr& placeholder) override;
    void EditUser(const UsersClass::UserPtr& user) override;
    void ShowUserScores(const QString& userName) override;
    void ShowSurveyResults(const QString& testId) override;
    void LoadLog() override;
    void ShowGroupManager() override;
    void ShowServerConfig() override;

private:
    template <typename Window> Window* track(Window* window);

    AdminConsole& m_console;
    Groups& m_groups;
    OptionHooks m_hooks;
    QPointer<GroupEdit> m_groupEdit;
    QPointer<ServerLog> m_serverLog;
    QPointer<ServerConfig> m_serverConfig;
    QList<QPointer<QWidget>> m_windows;
};
