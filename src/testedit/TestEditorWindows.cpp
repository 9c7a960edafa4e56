/*
 * Creates the console's test editor windows and keeps track of them. Every window made here passes
 * through track, which holds a guarded pointer to it, so the destructor deletes only the windows
 * still alive. EditTest asks the open-tests registry first, so that a test has one editor. AddTest
 * reuses the single create-test dialog for as long as it exists.
 */
#include "testedit/TestEditorWindows.h"

#include "model/Tests.h"
#include "server/console/EditorConsole.h"
#include "testedit/NewTest.h"
#include "testedit/TestEdit.h"
#include "testedit/UserSelect.h"

TestEditorWindows::TestEditorWindows(EditorConsole& console, TestCatalogue& catalogue, Groups& groups,
                                     std::shared_ptr<TriggerDialogFactory> dialogs)
    : m_console(console), m_catalogue(catalogue), m_groups(groups), m_dialogs(std::move(dialogs))
{
}

TestEditorWindows::~TestEditorWindows()
{
    for (const QPointer<QWidget>& window : m_windows) {
        if (window)
            delete window.data();
    }
}

template <typename Window> Window* TestEditorWindows::track(Window* window)
{
    // Pointers to windows already destroyed are dropped before the new one is added, so the list
    // does not grow with dead entries across many opens.
    m_windows.removeIf([](const QPointer<QWidget>& w) { return w.isNull(); });
    m_windows.append(window);
    return window;
}

TestEdit* TestEditorWindows::EditTest(const QString& testId)
{
    Tests& registry = Tests::Instance();
    if (TestEditorWindow* open = registry.TestForm(testId)) {
        open->BringToFront();
        // When the registry holds a window that is not a TestEdit, dynamic_cast gives null, and
        // that window is still brought to the front.
        return dynamic_cast<TestEdit*>(open);
    }
    auto* editor = track(new TestEdit(m_console, m_groups, m_dialogs));
    // The editor is registered under the ID before it loads the file.
    registry.Add2(editor, testId);
    // The pointer is guarded because a failed load can leave the window already destroyed when
    // LoadTest returns, and close must not reach a deleted object.
    const QPointer<TestEdit> loading = editor;
    if (!editor->LoadTest(testId, m_console.TestsListView())) {
        // The box that said why may have outlived the window.
        if (loading)
            loading->close();
        return nullptr;
    }
    editor->setWindowTitle(QStringLiteral("Test Editor: ") + testId);
    editor->show();
    return editor;
}

NewTest* TestEditorWindows::AddTest()
{
    if (!m_newTest)
        m_newTest = track(new NewTest(m_catalogue, m_console.UserData()));
    m_newTest->show();
    m_newTest->raise();
    m_newTest->activateWindow();
    return m_newTest;
}

UserSelect* TestEditorWindows::SelectTestUsers(const QString& testId)
{
    auto* dialog = track(new UserSelect(m_groups));
    dialog->SelectUsers(testId);
    return dialog;
}
