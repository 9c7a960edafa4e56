#pragma once

#include "platform/Task.h"

#include <QString>

// One area of the client protocol (logon, tests, monitoring, chat). An area registers its
// requests in the console's dispatcher when it is made, and takes part in a user's leaving
// through these steps, which may pause.
class ProtocolArea {
public:
    virtual ~ProtocolArea() = default;

    // The close of a client connection begins, before its requests under way are through; it
    // must not pause.
    virtual void ConnectionCloseBegins(qint16 index) { (void)index; }

    // A client connection closes while its user is still known: runs first, before the
    // monitors are told and the session is settled.
    virtual qm::Task<void> ConnectionClosing(qint16 index, QString userName)
    {
        (void)index;
        (void)userName;
        co_return;
    }
    // The user leaves: at "LogOut" and at the close of its connection.
    virtual qm::Task<void> UserLeaving(qint16 index, QString userName)
    {
        (void)index;
        (void)userName;
        co_return;
    }
};
