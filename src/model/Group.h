#pragma once

#include <QString>

// A user group.
class Group {
public:
    bool CanMonitor = false;
    QString Description;
    QString GroupName;
};
