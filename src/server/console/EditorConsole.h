#pragma once

#include <QString>

class ConsoleLink;
class ReportList;
class TestEditorLink;
class UsersClass;

// What the test editor needs of the console: the data root its test files lie under, the
// Tests list whose row an editor names, the user directory the create-test dialog checks IDs
// against, the test catalogue, and the hook through which the console's test actions reach
// the editor.
class EditorConsole {
public:
    virtual ~EditorConsole() = default;

    // The data root (on-disk path).
    virtual QString ServerRootFolder() const = 0;
    // The console as the database statements that read its Tests list take it.
    virtual ConsoleLink& StorageLink() = 0;
    virtual ReportList* TestsListView() = 0;
    virtual UsersClass& UserData() = 0;
    // A row of the Tests list has that text (letter case counts).
    virtual bool TestExists(const QString& testId) const = 0;
    // Appends the test list line, writes the test file, adds and selects the Tests row,
    // inserts the database row and opens the editor; false for an ID the catalogue refuses.
    virtual bool CreateTest(const QString& testId) = 0;
    // Not owned; set back to null before the editor goes.
    virtual void SetTestEditor(TestEditorLink* editor) = 0;
};
