#pragma once

#include "platform/WaitList.h"

#include <QString>
#include <QStringList>

// What the console remembers of one client connection beyond its socket, from its acceptance
// until its close has finished. The console keeps it in place: it neither moves nor is copied.
struct ClientState {
    // The close has begun; a second close of the index does nothing.
    bool Closing = false;
    // Woken when the close has finished and the state goes. A "Login" of the user waits here,
    // the close wait at most, and must hear at once, however much the closing connection's
    // requests still keep the deferred work queue busy.
    qm::WaitList Closed{qm::WaitList::Resumption::Prompt};
    // The user that logged on here through the password check (empty after an any-user logon);
    // only that user may change its password on this connection.
    QString PasswordUser;
    // Password checks of "Login" that failed one after another here; a success resets it.
    int FailedChecks = 0;
    // A "LogOut" of this connection is between its first step and its reply.
    bool LoggingOut = false;
    // Users that logged out here; their sessions are settled when the connection closes.
    QStringList LoggedOutUsers;
};
