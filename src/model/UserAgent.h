#pragma once

#include <QString>

// An agent program on a client computer, connected on the agent port.
class UserAgent {
public:
    qint16 IdleCount = 0;
    QString Version;
    QString AVersion;
    QString CurrentUser;
    // The agent's connection index.
    qint16 Id = 0;
    QString ComputerName;
};
