#pragma once

#include "server/console/TestEditorLink.h"
#include "testedit/TestCatalogue.h"
#include "testedit/TestEditorWindows.h"

class EditorConsole;
class Groups;

// The test editor as the console reaches it: the console's test actions open the editor's
// windows here, and the create-test dialog creates its tests through the console's catalogue.
// It hands itself to the console's actions while it lives, so it must go before the console.
class ConsoleTestEditor : public TestEditorLink, public TestCatalogue {
public:
    ConsoleTestEditor(EditorConsole& console, Groups& groups);
    ~ConsoleTestEditor() override;

    void EditTest(const QString& testId) override;
    void AddTest() override;
    void SelectTestUsers(const QString& testId) override;

    bool TestExists(const QString& testId) const override;
    bool CreateTest(const QString& testId) override;

private:
    EditorConsole& m_console;
    TestEditorWindows m_windows;
};
