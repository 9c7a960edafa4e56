#pragma once

#include "model/UsersClass.h"

#include <QString>

// The administration windows as the console opens them. The console cannot link the windows
// themselves, so the application hands it an implementation of this interface.
class AdminWindows {
public:
    virtual ~AdminWindows() = default;

    // A new user properties window in its add layout on the placeholder user (which is not in
    // the directory), its name box empty.
    virtual void AddUser(const UsersClass::UserPtr& placeholder) = 0;
    // A new user properties window on the user; "Default" and "Admin" open with their
    // information text.
    virtual void EditUser(const UsersClass::UserPtr& user) = 0;
    // A new score window on the user's scores, captioned "Scores for " and the name.
    virtual void ShowUserScores(const QString& userName) = 0;
    // A new survey report window with the report of the test.
    virtual void ShowSurveyResults(const QString& testId) = 0;
    // The one server log window, shown and read anew.
    virtual void LoadLog() = 0;
    // The one group manager window, shown or brought to the front.
    virtual void ShowGroupManager() = 0;
    // The one server options window, shown or brought to the front.
    virtual void ShowServerConfig() = 0;
};
