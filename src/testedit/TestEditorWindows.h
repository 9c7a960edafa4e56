#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class EditorConsole;
class Groups;
class NewTest;
class TestCatalogue;
class TestEdit;
class TriggerDialogFactory;
class UserSelect;

// Opens the test editor's windows for the console, which cannot link them: the editor of a
// test (one per test), the one create-test dialog, and a new authorisation dialog per call.
// It closes the windows still open when it goes, so it must go before the console does.
class TestEditorWindows {
public:
    TestEditorWindows(EditorConsole& console, TestCatalogue& catalogue, Groups& groups,
                      std::shared_ptr<TriggerDialogFactory> dialogs = {});
    ~TestEditorWindows();
    TestEditorWindows(const TestEditorWindows&) = delete;
    TestEditorWindows& operator=(const TestEditorWindows&) = delete;

    // Brings the test's open editor to the front, or opens a new one registered in the
    // open-tests registry, loaded with the console's Tests row and captioned "Test Editor: "
    // and the ID. Null when an editor that is not a test editor window holds the test, or when
    // the test's file cannot be read.
    TestEdit* EditTest(const QString& testId);
    // Shows the create-test dialog, a new one when none is open.
    NewTest* AddTest();
    // A new authorisation dialog, filled for the test and shown.
    UserSelect* SelectTestUsers(const QString& testId);

private:
    template <typename Window> Window* track(Window* window);

    EditorConsole& m_console;
    TestCatalogue& m_catalogue;
    Groups& m_groups;
    std::shared_ptr<TriggerDialogFactory> m_dialogs;
    QPointer<NewTest> m_newTest;
    QList<QPointer<QWidget>> m_windows;
};
