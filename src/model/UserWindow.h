#pragma once

#include <QString>

// What the connection code needs of the user properties window that shows a user: the live
// session fields it refreshes while the window is open.
class UserWindow {
public:
    virtual ~UserWindow() = default;

    // The "Current IP/Port:" box.
    virtual void setCurIP(const QString& address) = 0;
    // Re-reads the session fields of the user the window shows.
    virtual void UpdateSessionInfo() = 0;
};
