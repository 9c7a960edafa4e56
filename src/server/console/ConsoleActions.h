#pragma once

#include <QString>

class ServerConsole;
class TestEditorLink;

// The console's test catalogue, kept in step across the Tests list, the database and the test
// files, and the actions behind the task pane's links of the "Tests" and "Users" tabs. The
// windows those actions open are reached through hooks the application sets: the test
// editor's here, the administration windows' on the console (SetAdminWindows). Without a
// hook, its actions open nothing.
class ConsoleActions {
public:
    explicit ConsoleActions(ServerConsole& console);

    // Not owned; set back to null before it goes.
    void SetTestEditor(TestEditorLink* editor) { m_editor = editor; }

    // A Tests row has that key / that text (letter case counts).
    bool IsTestExist(const QString& testId) const;
    bool TestExists(const QString& testId) const;
    // Appends the test list line, writes the test file, adds and selects the Tests row,
    // inserts the database row and opens the editor; a step that fails is skipped. Does
    // nothing, and returns false, for an ID that cannot name a test file or that a Tests row
    // holds in another letter case (the file and the database row would be that test's).
    bool CreateTest(const QString& testId);
    // Deletes the database rows, the test file when it is not empty, and the Tests row.
    void DeleteTest(const QString& testId);

    // The actions, each on the row selected when it runs; without one they do nothing.
    void AddTest();
    void EditTest();
    void ConfirmDeleteTest();
    void SelectTestUsers();
    void ShowSurveyResults();
    void AddUser();
    void EditUser();
    void DeleteUser();
    void ShowUserScores();

private:
    ServerConsole& m_console;
    TestEditorLink* m_editor = nullptr;
};
