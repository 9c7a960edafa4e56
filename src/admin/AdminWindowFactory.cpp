/*
 * Opens the console's administration windows and keeps every one it creates in a list of guarded
 * pointers, so that the destructor can delete whichever are still alive. User, score and survey
 * windows are made anew on each call. The log viewer, group manager and server options dialog are
 * each held in a guarded pointer of their own, reused while they exist and made again once
 * destroyed.
 */
#include "admin/AdminWindowFactory.h"

#include "admin/GroupEdit.h"
#include "admin/ServerConfig.h"
#include "admin/ServerLog.h"
#include "admin/SurveyResults.h"
#include "admin/UserEdit.h"
#include "admin/ViewScores.h"
#include "server/console/AdminConsole.h"

#include <QLineEdit>

namespace {

const QString DefaultInfo = QStringLiteral("User 'Default' is handled in a special way. ") +
                            QStringLiteral("When the 'Allow Any User' option is enabled via options, this ") +
                            QStringLiteral("User is used as a template to create new users. Any new users ") +
                            QStringLiteral("who log on will be given the settings as defined in this user.");
const QString AdminInfo = QStringLiteral("User 'Admin' is a special user to be used. ") +
                          QStringLiteral("for testing and troubleshooting purposes as this user is always ") +
                          QStringLiteral("given admin permissions. ");

// Showing alone leaves an already open window behind others; raising and activating it brings a
// reused window to the front.
void bringForward(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

AdminWindowFactory::AdminWindowFactory(AdminConsole& console, Groups& groups, OptionHooks hooks)
    : m_console(console), m_groups(groups), m_hooks(std::move(hooks))
{
}

AdminWindowFactory::~AdminWindowFactory()
{
    // QPointer reads null for windows already destroyed, such as a group manager that deleted
    // itself on closing; deleting null does nothing.
    for (const QPointer<QWidget>& window : m_windows)
        delete window.data();
}

template <typename Window> Window* AdminWindowFactory::track(Window* window)
{
    // Drops the entries of windows destroyed since they were added, so the list does not grow with
    // every window ever opened.
    m_windows.removeAll(nullptr);
    m_windows.append(window);
    return window;
}

void AdminWindowFactory::AddUser(const UsersClass::UserPtr& placeholder)
{
    auto* window = track(new UserEdit(m_console));
    window->show();
    window->SetToAddMode();
    window->ImportUser(placeholder);
    // Cleared after the import so that the new user starts without the placeholder's name.
    window->Username->clear();
}

void AdminWindowFactory::EditUser(const UsersClass::UserPtr& user)
{
    auto* window = track(new UserEdit(m_console));
    window->ImportUser(user);
    // The comparisons are case-sensitive: only these exact names get the explanatory text.
    if (user->Username == QStringLiteral("Default"))
        window->ShowWithInfo(DefaultInfo);
    else if (user->Username == QStringLiteral("Admin"))
        window->ShowWithInfo(AdminInfo);
    else
        window->show();
}

void AdminWindowFactory::ShowUserScores(const QString& userName)
{
    auto* window = track(new ViewScores(m_console));
    window->LoadScoresFromTable(userName);
    window->setWindowTitle(QStringLiteral("Scores for ") + userName);
    window->show();
}

void AdminWindowFactory::ShowSurveyResults(const QString& testId)
{
    auto* window = track(new SurveyResults(m_console.ServerRootFolder()));
    window->show();
    window->GenerateReport(testId);
}

void AdminWindowFactory::LoadLog()
{
    if (!m_serverLog)
        m_serverLog = track(new ServerLog(m_console));
    m_serverLog->LoadLog();
}

void AdminWindowFactory::ShowGroupManager()
{
    if (!m_groupEdit)
        m_groupEdit = track(new GroupEdit(m_console.ConsoleWindow(), m_groups));
    bringForward(m_groupEdit);
}

void AdminWindowFactory::ShowServerConfig()
{
    if (!m_serverConfig)
        m_serverConfig = track(new ServerConfig(m_console, m_hooks));
    bringForward(m_serverConfig);
}
