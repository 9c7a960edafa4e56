/*
 * Carries out the console's test and user actions against the Tests and Users lists, the database
 * functions, the catalogue files and the user directory, and hands window work to the test editor
 * hook or the console's administration hook. The selection-driven actions read the selected row
 * and the hook when they run, and return without effect when either is missing. CreateTest runs
 * its steps in a fixed order and ends by selecting the new row and calling EditTest, which opens
 * the editor on that selected row.
 */
#include "server/console/ConsoleActions.h"

#include "platform/MessageBox.h"
#include "server/console/AdminWindows.h"
#include "server/console/ServerConsole.h"
#include "server/console/TestCatalogueFiles.h"
#include "server/console/TestEditorLink.h"
#include "storage/TestDBFunctions.h"

#include <algorithm>

namespace {

// The directory entry whose AllowedTests seed each new user made by AddUser.
const QString DefaultUser = QStringLiteral("Default");
// Name shown by the placeholder user until the properties window saves it under a real name.
const QString NewUserName = QStringLiteral("*NEW USER*");

} // namespace

ConsoleActions::ConsoleActions(ServerConsole& console) : m_console(console)
{
}

bool ConsoleActions::IsTestExist(const QString& testId) const
{
    return m_console.Tests->hasRow(testId);
}

bool ConsoleActions::TestExists(const QString& testId) const
{
    // Scans every row's ID cell, so a row matches by its shown text even when its key differs.
    const QStringList keys = m_console.Tests->keys();
    return std::any_of(keys.begin(), keys.end(), [&](const QString& key) {
        return m_console.Tests->cell(key, ServerConsole::ColTestID) == testId;
    });
}

bool ConsoleActions::CreateTest(const QString& testId)
{
    const QStringList keys = m_console.Tests->keys();
    // Only a key equal when case is ignored but not exactly equal counts: with "Quiz1" listed,
    // "QUIZ1" is refused, while "Quiz1" itself passes this check.
    const bool heldInOtherCase = std::any_of(keys.begin(), keys.end(), [&](const QString& key) {
        return key.compare(testId, Qt::CaseInsensitive) == 0 && key != testId;
    });
    if (!TestCatalogueFiles::CanNameTestFile(testId) || heldInOtherCase)
        return false;
    TestCatalogueFiles::AppendToTestList(m_console.ServerRoot, testId);
    TestCatalogueFiles::WriteNewTestFile(m_console.ServerRoot, testId);
    m_console.AddTestsListRow(testId, QString());
    // Selecting the new row is what lets EditTest below find it, since EditTest reads only the
    // selected row.
    m_console.Tests->selectRow(testId);
    TestDBFunctions::InsertTest(testId);
    // Without an editor hook nothing opens, yet the test is still created and true is returned.
    EditTest();
    return true;
}

void ConsoleActions::DeleteTest(const QString& testId)
{
    // The database rows go before the file and the list row.
    TestDBFunctions::DeleteTest(testId);
    TestCatalogueFiles::DeleteTestFile(m_console.ServerRoot, testId);
    m_console.Tests->removeRow(testId);
}

void ConsoleActions::AddTest()
{
    if (m_editor)
        m_editor->AddTest();
}

void ConsoleActions::EditTest()
{
    const QTreeWidgetItem* row = m_console.Tests->selectedRow();
    if (row && m_editor)
        m_editor->EditTest(row->text(ServerConsole::ColTestID));
}

void ConsoleActions::ConfirmDeleteTest()
{
    if (!m_console.Tests->selectedRow())
        return;
    const qm::MsgResult answer =
        qm::MsgBox(QStringLiteral("Are you sure you want to delete this test?"), qm::MsgButtons::YesNo,
                   qm::MsgIcon::Critical, QStringLiteral("Delete Test"), &m_console);
    // The box served other events: the selection is read only now.
    if (answer == qm::MsgResult::Yes && m_console.Tests->selectedRow())
        DeleteTest(m_console.Tests->selectedKey());
}

void ConsoleActions::SelectTestUsers()
{
    if (m_console.Tests->selectedRow() && m_editor)
        m_editor->SelectTestUsers(m_console.Tests->selectedKey());
}

void ConsoleActions::ShowSurveyResults()
{
    AdminWindows* admin = m_console.AdminWindowsHook();
    if (m_console.Tests->selectedRow() && admin)
        admin->ShowSurveyResults(m_console.Tests->selectedKey());
}

void ConsoleActions::AddUser()
{
    AdminWindows* admin = m_console.AdminWindowsHook();
    if (!admin)
        return;
    // Outside the directory: the properties window adds it when the operator saves.
    auto placeholder = std::make_shared<User>();
    placeholder->Username = NewUserName;
    // Without a "Default" entry the placeholder keeps the AllowedTests a new User starts with.
    if (const UsersClass::UserPtr defaults = m_console.UserData().Item(DefaultUser))
        placeholder->AllowedTests = defaults->AllowedTests;
    admin->AddUser(placeholder);
}

void ConsoleActions::EditUser()
{
    if (!m_console.Users->selectedRow())
        return;
    const UsersClass::UserPtr user = m_console.UserData().Item(m_console.Users->selectedKey());
    if (!user)
        return;
    if (user->IsGuest) {
        qm::MsgBox(QStringLiteral("Cannot edit a 'Guest' account"), qm::MsgButtons::Ok,
                   qm::MsgIcon::Exclamation, QString::fromLatin1(qm::ApplicationTitle));
        return;
    }
    if (AdminWindows* admin = m_console.AdminWindowsHook())
        admin->EditUser(user);
}

void ConsoleActions::DeleteUser()
{
    if (!m_console.Users->selectedRow())
        return;
    const QString key = m_console.Users->selectedKey();
    // A selected row that no directory entry backs is left in place, and nothing is deleted.
    if (!m_console.UserData().Item(key))
        return;
    // The database row goes first, then the directory entry, then the list row.
    TestDBFunctions::DeleteUser(key);
    m_console.UserData().Remove(key);
    // The operator's next row stands selected, and the buttons and the pane follow it.
    m_console.Users->removeRowPassingSelection(key);
}

void ConsoleActions::ShowUserScores()
{
    AdminWindows* admin = m_console.AdminWindowsHook();
    if (m_console.Users->selectedRow() && admin)
        admin->ShowUserScores(m_console.Users->selectedKey());
}
