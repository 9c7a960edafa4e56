#pragma once

#include "model/UsersClass.h"
#include "server/protocol/ConsoleView.h"

#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QWidget;

// What the user properties and score windows need of the console: its user directory and
// groups, the Users list they keep in step with it, and the address of a user's connection.
class UserDirectoryLink {
public:
    virtual ~UserDirectoryLink() = default;

    // The console's own object: a save that pauses watches it, since the console may be gone
    // when it resumes.
    virtual QObject& ConsoleObject() = 0;
    virtual UsersClass& UserData() = 0;
    // The groups a user may be put in.
    virtual QStringList GroupNames() const = 0;
    virtual KeyedRows& UsersList() = 0;
    virtual bool IsUserInList(const QString& name) const = 0;
    // "User=" and a name: that user's row is written anew.
    virtual void UpdateUsersList(const QString& options) = 0;
    // The Users tab's "Show only active users" is ticked.
    virtual bool ShowsActiveOnly() const = 0;
    virtual bool OptionSet(ConsoleOption option) const = 0;
    // The remote address and port of a client connection, "" when it is gone.
    virtual QString PeerText(qint16 index) const = 0;
};

// What the options dialog needs of the console: the option flags and the client build
// location, read and set in place, and the window the dialog opens beside.
class OptionsLink {
public:
    virtual ~OptionsLink() = default;

    virtual bool OptionSet(ConsoleOption option) const = 0;
    virtual void SetOption(ConsoleOption option, bool set) = 0;
    virtual QString ClientBuildLocation() const = 0;
    virtual void SetClientBuildLocation(const QString& location) = 0;
    virtual QWidget& ConsoleWindow() = 0;
};

// What the server log window needs of the console: the flag that has the log writer hand the
// console every new entry, those entries, and the Tests list whose IDs it offers.
class LogViewerLink {
public:
    using LogEntry = std::function<void(const QString& category, const QString& user, const QString& entry)>;

    virtual ~LogViewerLink() = default;

    virtual void SetLogViewerFlag(bool set) = 0;
    // Hands each new entry to entry, on the receiver, until the receiver goes.
    virtual void FollowLogEntries(QObject* receiver, LogEntry entry) = 0;
    virtual KeyedRows& TestsList() = 0;
};

// All that the administration windows need of the console, for the factory that opens them;
// the survey report reads under the data root, and the group manager opens beside the
// console's window.
class AdminConsole : public UserDirectoryLink, public OptionsLink, public LogViewerLink {
public:
    // The data root (on-disk path).
    virtual QString ServerRootFolder() const = 0;
};
