#pragma once

#include "platform/Task.h"
#include "storage/WriteResult.h"

#include <QString>
#include <QStringList>
#include <QThreadPool>

class ConsoleLink;
class Groups;

// The statements on the shared tables, the start-up loaders, and the stored form of passwords.
//
// Tables and columns, in the order readers rely on (fields are read by 0-based ordinal):
//   Users(Username, Password, Group)            Groups(Group, Description, CanMonitor)
//   Tests(TestID, Name)                         TestPermissions(TestID, Group)
//   Scores(ID, Date, User, TestID, Score, Score2, ScoreCustom)
//   ServerLog(ID, Date, User, Catagory, Entry)
// Scores.TestID holds the test's name, not its ID. Names compare without regard to case.
namespace TestDBFunctions {

// Statements. A failure takes the failure path of QlmDB and the call returns normally; the
// writes that answer a client also say what became of them, with the row an insert made.
WriteResult InsertUser(const QString& username, const QString& password, const QString& group);
// The row an insert made, taken back when it could not be made durable.
WriteResult DeleteUserRow(qint64 rowId);
void UpdateUser(const QString& oldName, const QString& newName, const QString& password,
                const QString& group);
void DeleteUser(const QString& username);
WriteResult UpdateUserPassword(const QString& username, const QString& password);
// Both scores must read as numbers; otherwise nothing is stored and the call fails.
WriteResult InsertScore(const QString& username, const QString& testName, const QString& score,
                        const QString& score2);
WriteResult InsertCustomScore(const QString& username, const QString& testName, const QString& customText);
// A score's row by its ID, taken back when it could not be made durable.
WriteResult DeleteScore(qint64 id);
// The name comes from the console's Tests list row of the ID (empty when there is none).
void UpdateTest(ConsoleLink& console, const QString& testId);
void DeleteTest(const QString& testId);
void InsertTest(const QString& testId);
// A group statement that ran also brings the program-wide groups (Groups::Instance()) in line.
void UpdateGroup(const QString& groupName, const QString& description, bool canMonitor);
void InsertGroup(const QString& groupName, const QString& description, bool canMonitor);
void DeleteGroup(const QString& groupName);

// Start-up loaders, run in this order. A duplicate row is skipped; the first one wins.
void LoadUsers(ConsoleLink& console);
void LoadTestsList(ConsoleLink& console);
void LoadScoreCounts(ConsoleLink& console);
// Fills groups (the program-wide Groups::Instance() at start-up) and returns the group names.
QStringList LoadGroups(Groups& groups);

bool IsTestPermitted(ConsoleLink& console, const QString& username, const QString& testId);
// Test IDs joined by ", ".
QString GroupTestList(const QString& groupName);
// "1", "0", or empty when the group has no row.
QString GroupCanMonitor(const QString& groupName);

int BoolToBit(bool value);

// Passwords. A stored value is hashed (it begins with PasswordMarker), the no-password marker
// ("*" or empty, which matches no password) or, from older files, a password in clear.
// Hashing and checking are slow on purpose and touch no database: run them on
// PasswordPool() with qm::offThread, or through the *OffThread awaiters, never on the
// user-interface thread while connections wait. Work a client asks for goes through a
// PasswordQueue on that pool, which keeps one client from holding up the others.
inline constexpr auto PasswordMarker = "$argon2id$";
enum class PasswordKind { Hashed, NoPassword, Clear };

// An Argon2id cost, with parallelism 1.
struct HashSetting {
    size_t memoryMiB;
    unsigned long long passes;
    friend constexpr bool operator==(const HashSetting&, const HashSetting&) = default;
};
// The settings of equal strength that the public password-storage guidance lists, each trading
// memory for passes. New hashes use StoredHashSetting, the one with the best rate when every
// password worker is busy (quillbench --mode hashing measures them all). A stored hash carries
// its own setting, so hashes made with another one still verify.
inline constexpr HashSetting EqualHashSettings[] = {{46, 1}, {19, 2}, {12, 3}, {9, 4}, {7, 5}};
inline constexpr HashSetting StoredHashSetting = EqualHashSettings[4];

PasswordKind StoredPasswordKind(const QString& stored);
// Hashed and no-password values come back unchanged; anything else is hashed with a new salt.
QString PasswordStoredForm(const QString& value);
// Always hashes, whatever the text looks like: for passwords that come from a client.
QString HashPassword(const QString& clear, HashSetting setting = StoredHashSetting);
bool PasswordMatches(const QString& stored, const QString& given);
// True for a stored form that a logon with its password replaces by a new hash: a password in
// clear, or a hash made with another setting than StoredHashSetting.
bool PasswordNeedsUpgrade(const QString& stored);

// One worker per core the process may use. Each runs below the user-interface thread's
// priority, so hashing takes every core that replies leave free and gives way to a reply.
QThreadPool* PasswordPool();
// Called first by each piece of password work: sets the calling worker thread's scheduling
// priority below the user-interface thread's, as far as the lowest priority allows.
void LowerWorkerPriority();

// co_await OnPasswordWorker(work): work runs on PasswordPool() at the workers' priority and the
// coroutine resumes on the user-interface thread with its result.
template <typename Work> auto OnPasswordWorker(Work work)
{
    return qm::offThread(PasswordPool(), [work = std::move(work)]() mutable {
        LowerWorkerPriority();
        return work();
    });
}

// co_await PasswordMatchesOffThread(stored, given) and so on. Plain functions returning the
// awaiter, so the texts are held in the awaiter and not in a frame of their own.
inline auto PasswordStoredFormOffThread(QString value)
{
    return OnPasswordWorker([value = std::move(value)] { return PasswordStoredForm(value); });
}
inline auto HashPasswordOffThread(QString clear)
{
    return OnPasswordWorker([clear = std::move(clear)] { return HashPassword(clear); });
}
inline auto PasswordMatchesOffThread(QString stored, QString given)
{
    return OnPasswordWorker(
        [stored = std::move(stored), given = std::move(given)] { return PasswordMatches(stored, given); });
}

} // namespace TestDBFunctions
