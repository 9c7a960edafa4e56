/*
 * Registers itself as the console's test editor for as long as it lives. It passes edit requests
 * on to its windows object and sends existence checks and test creation back to the console.
 */
#include "testedit/ConsoleTestEditor.h"

#include "server/console/EditorConsole.h"

ConsoleTestEditor::ConsoleTestEditor(EditorConsole& console, Groups& groups)
    : m_console(console), m_windows(console, *this, groups)
{
    m_console.SetTestEditor(this);
}

ConsoleTestEditor::~ConsoleTestEditor()
{
    // Cleared here so the console keeps no pointer to a destroyed editor.
    m_console.SetTestEditor(nullptr);
}

void ConsoleTestEditor::EditTest(const QString& testId)
{
    m_windows.EditTest(testId);
}

void ConsoleTestEditor::AddTest()
{
    m_windows.AddTest();
}

void ConsoleTestEditor::SelectTestUsers(const QString& testId)
{
    m_windows.SelectTestUsers(testId);
}

bool ConsoleTestEditor::TestExists(const QString& testId) const
{
    return m_console.TestExists(testId);
}

bool ConsoleTestEditor::CreateTest(const QString& testId)
{
    return m_console.CreateTest(testId);
}
