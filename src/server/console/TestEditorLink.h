#pragma once

#include <QString>

// The test editor's windows as the console opens them. The console cannot link the editor, so
// the application hands it an implementation of this interface.
class TestEditorLink {
public:
    virtual ~TestEditorLink() = default;

    // Brings the open editor of the test to the front, or opens a new one: registered in the
    // open-tests registry under the ID, loaded with the test and its Tests row, captioned
    // "Test Editor: " and the ID, shown modeless.
    virtual void EditTest(const QString& testId) = 0;
    // Shows the create-test dialog, the open one when there is one.
    virtual void AddTest() = 0;
    // A new group authorisation dialog for the test, filled and shown.
    virtual void SelectTestUsers(const QString& testId) = 0;
};
