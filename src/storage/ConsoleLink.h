#pragma once

#include "storage/StorageNotice.h"

#include <QString>

class UsersClass;

// What storage needs of the server console: its user directory, its Tests list, its tray
// balloon, and the open server log viewer it forwards to. The console implements it; tests
// use a stand-in.
class ConsoleLink {
public:
    virtual ~ConsoleLink() = default;

    // The console's user directory (ServerConsole.UserData).
    virtual UsersClass& UserData() = 0;
    // Replaces the directory by a new, empty one and returns it.
    virtual UsersClass& ReplaceUserData() = 0;

    // The Tests list: rows keyed by test ID, with the test's name in column "Test Name".
    virtual bool TestsListHasRow(const QString& testId) const = 0;
    virtual void AddTestsListRow(const QString& testId, const QString& testName) = 0;
    // Empty when the list has no row of that ID.
    virtual QString TestsListName(const QString& testId) const = 0;

    // A tray balloon; icon 1 information, 2 warning, 3 error. Does nothing while the tray
    // icon is not shown, or gone after shutdown.
    virtual void PopupBalloon(const QString& message, const QString& title, int icon) = 0;

    // The log viewer flag: the server log window is open and not reading the log.
    virtual bool LogViewerFlag() const = 0;
    // Shows a new entry in the open log viewer (while its "Live Updates" is ticked).
    virtual void AppendLog(const QString& category, const QString& user, const QString& entry) = 0;

    // What became of a write of the record: the console tells the operator, as long as the disk
    // refuses them, that such records are not being kept.
    virtual void NoteWrite(StorageNotice::Record record, const WriteResult& result)
    {
        (void)record;
        (void)result;
    }
};
