#pragma once

#include "platform/Task.h"
#include "storage/WriteResult.h"

#include <QString>
#include <QStringList>

class ProtocolHost;
class Questions;
class User;

// The files a test session leaves under the data root: the saved session of each user in
// "Sessions", and what the journals have in common. Client-supplied user names and test IDs
// become file names here, so each is checked before it reaches a path. Paths are on-disk
// paths ("/"); root is the data root.
namespace SessionFiles {

// A user name names a session file only when it is not empty, holds no control character and
// no "..", and every "/"-separated part is neither empty nor ".".
bool IsSafeUserName(const QString& userName);
// A test ID names a test file only when it holds no ".." and no control character (NUL included).
bool IsSafeTestID(const QString& testID);

// folder + "/" + relativePath, each part of relativePath matched to an existing entry whatever
// its letter case and written as that entry's own name; parts that do not exist stay as given.
// The folders' names are kept by qm::FolderNames, so a lookup seldom lists a folder.
QString FindPath(const QString& folder, const QString& relativePath);
// The test file of a safe test ID; empty for an unsafe one.
QString TestFilePath(const QString& root, const QString& testID);
// The session file of a safe user name; empty for an unsafe one. A "/" in the name makes the
// parts before it folders; a folder part ending in ".txt" (any letter case) gets ".." added, so
// that no folder takes the name of a session file. No user name holds "..", so such a folder is
// no other user's either.
QString SessionFilePath(const QString& root, const QString& userName);

// The session file's text for the user's current position and the given set.
QString SessionText(const User& user, const Questions& set);
// Rewrites the user's session file, creating "Sessions" and the sub-folder a "/" in the name
// points to. The text goes to a staging file of its own beside it, whose name no user's path can
// take (it begins with ".."); the sync worker makes it durable, moves it over the old file and
// makes the folder durable, so a reader finds the old file or the new one, whole, and after a
// power cut too. The functions below read the new text at once. Resumes with what became of it:
// when nothing could be written or the disk refused, the file or folder refused and the error;
// the old file is then as it was. A session still in the file of the earlier folder layout is
// removed from there once the new file is durably in place, which the task, awaited or spawned,
// waits for.
qm::Task<WriteResult> SaveSession(const QString& root, const User& user, const Questions& set);
// Waits for a save and tells the console what became of it, should it still be there; one that
// failed is shown to the operator in a tray balloon too. True when the session is kept.
qm::Task<bool> KeepSession(ProtocolHost& console, qm::Task<WriteResult> save, QString userName);
// Puts in place the saves a crash left in their staging files alone (the disk or a share that
// removed the old file and did not move the new one): of a session file that is missing or empty,
// the newest staging file that holds something becomes it. Every other staging file goes: the
// session file there is the last one whose save was confirmed. Run at start-up, before any save.
// The number of session files put in place.
int RecoverStagedSessions(const QString& root);
// Deletes the user's session file when it exists and is not empty, after the saves before it.
bool DeleteSession(const QString& root, const QString& userName);
// True when the user's session file is not empty and its first line ends in ";Test=" followed
// by exactly this test ID.
bool HasSavedSession(const QString& root, const QString& userName, const QString& testID);
// The session file's text, each line ended by CR LF, restoring every line after the first into
// the set: variables from the "{VARIABLES}" line, and statement, answer, ID and skipped flag of
// each question line. Empty when there is no session (missing or empty file, unsafe name).
QString RestoreSession(const QString& root, const QString& userName, Questions& set);

// One journal line: the fields joined by "|", with CR and LF inside a field written as a blank
// so that no field can start a line of its own.
QString JournalLine(const QStringList& fields);

} // namespace SessionFiles
