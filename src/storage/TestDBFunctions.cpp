/*
 * Runs the parameterized statements on the Users, Scores, Tests, TestPermissions and Groups tables
 * through QlmDB, and loads those tables into the console's user directory, its tests list and the
 * groups at start-up. Writes that answer a client return ExecuteWrite's WriteResult; the others
 * call ExecuteSQL and leave a failure to QlmDB's failure path. The group statements change the
 * in-memory groups only after their statement ran, so the records never show a change the table
 * refused. Each loader skips an empty name and a name it already holds, so the first row of a name
 * wins.
 */
#include "storage/TestDBFunctions.h"

#include "model/ArrayFunctions.h"
#include "model/Groups.h"
#include "model/StringFunctions.h"
#include "model/UsersClass.h"
#include "platform/KeyedCollection.h"
#include "storage/ConsoleLink.h"
#include "storage/QlmDB.h"

#include <QLocale>

#include <cmath>

namespace TestDBFunctions {
namespace {

const QString AdminsGroup = QStringLiteral("Admins");
// NoOfScores is a 16-bit count.
constexpr qint64 MaxScoreCount = 32767;

// Parses with the C locale, so "3.5" reads the same whatever the system's locale is, and spaces
// around the number are dropped; text that does not parse, and a value that is not finite, both
// give no number.
std::optional<double> numberOf(const QString& text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Walks from the recordset's current row to its end and collects column 0 as text; a failed query
// or an empty result gives an empty list.
QStringList firstColumn(const std::optional<QlmRecordset>& rows)
{
    QStringList values;
    if (!rows)
        return values;
    for (QlmRecordset rs = *rows; !rs.IsEOF(); rs.MoveNext())
        ArrayFunctions::AppendToArray(values, rs.Text(0));
    return values;
}

// Runs a statement and tells whether it ran. A failure takes the usual failure path, and the
// failure flag stays set for the caller to read.
bool ran(const QString& sql, const QVariantList& params)
{
    return QlmDB::OpenQuery(sql, params).has_value();
}

} // namespace

// The password passes through PasswordStoredForm first, so a clear text is hashed here on the
// calling thread, while a hashed value or the no-password marker is stored as it is.
WriteResult InsertUser(const QString& username, const QString& password, const QString& group)
{
    return QlmDB::ExecuteWrite(
        QStringLiteral("INSERT INTO Users (Username, Password, [Group]) VALUES (?, ?, ?)"),
        {username, PasswordStoredForm(password), group});
}

// Deletes by rowid, so it removes the exact row the insert made, even when another row has the
// same name.
WriteResult DeleteUserRow(qint64 rowId)
{
    return QlmDB::ExecuteWrite(QStringLiteral("DELETE FROM Users WHERE rowid = ?"), {rowId});
}

// Changes every row named oldName; the password is turned into its stored form the same way
// InsertUser does it.
void UpdateUser(const QString& oldName, const QString& newName, const QString& password, const QString& group)
{
    QlmDB::ExecuteSQL(
        QStringLiteral("UPDATE Users SET Username = ?, Password = ?, [Group] = ? WHERE Username = ?"),
        {newName, PasswordStoredForm(password), group, oldName});
}

void DeleteUser(const QString& username)
{
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM Users WHERE Username = ?"), {username});
}

WriteResult UpdateUserPassword(const QString& username, const QString& password)
{
    return QlmDB::ExecuteWrite(QStringLiteral("UPDATE Users SET Password = ? WHERE Username = ?"),
                               {PasswordStoredForm(password), username});
}

WriteResult InsertScore(const QString& username, const QString& testName, const QString& score,
                        const QString& score2)
{
    // SQLite would store a text in a number column without complaint.
    const auto points = numberOf(score);
    const auto possible = numberOf(score2);
    // Both are checked before any statement runs: with score "7" and score2 "ten", the refusal
    // names the database file with system error 0, so DiskRefused is false and ErrorText gives
    // this description.
    if (!points || !possible) {
        const QString description =
            QStringLiteral("Data type mismatch: the score \"%1\" / \"%2\" is not a number.")
                .arg(score, score2);
        QlmDB::ReportFailure(description);
        return WriteResult::Refused(QlmDB::DatabaseFile(), 0, description);
    }
    // The numbers are bound as doubles, so the columns get numbers; the date is SQLite's local
    // time at the moment of the insert.
    return QlmDB::ExecuteWrite(QStringLiteral("INSERT INTO Scores ([Date], [User], TestID, Score, Score2) "
                                              "VALUES (datetime('now','localtime'), ?, ?, ?, ?)"),
                               {username, testName, *points, *possible});
}

WriteResult InsertCustomScore(const QString& username, const QString& testName, const QString& customText)
{
    // Score and Score2 are not set, so the row carries only the custom text.
    return QlmDB::ExecuteWrite(QStringLiteral("INSERT INTO Scores ([Date], [User], TestID, ScoreCustom) "
                                              "VALUES (datetime('now','localtime'), ?, ?, ?)"),
                               {username, testName, customText});
}

WriteResult DeleteScore(qint64 id)
{
    return QlmDB::ExecuteWrite(QStringLiteral("DELETE FROM Scores WHERE ID = ?"), {id});
}

void UpdateTest(ConsoleLink& console, const QString& testId)
{
    // TestID is set to its own value, so only Name changes; it is taken from the console's list
    // row for the ID at the time of the call.
    QlmDB::ExecuteSQL(QStringLiteral("UPDATE Tests SET TestID = ?, Name = ? WHERE TestID = ?"),
                      {testId, console.TestsListName(testId), testId});
}

void DeleteTest(const QString& testId)
{
    // Two separate statements: when the first fails it is reported and the second still runs, so
    // the permissions go even then.
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM Tests WHERE TestID = ?"), {testId});
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM TestPermissions WHERE TestID = ?"), {testId});
}

void InsertTest(const QString& testId)
{
    // A new test starts with an empty Name; UpdateTest fills it in later from the tests list.
    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO Tests (TestID, Name) VALUES (?, ?)"), {testId, QString()});
}

// The three group statements keep the program's group records in step with the table, as the
// loader would read it again: the first row of a name counts.
void UpdateGroup(const QString& groupName, const QString& description, bool canMonitor)
{
    // The same groupName is both the new value and the WHERE key, so the name never changes; when
    // the statement failed, the record is left as it was.
    if (!ran(QStringLiteral(
                 "UPDATE Groups SET [Group] = ?, Description = ?, CanMonitor = ? WHERE [Group] = ?"),
             {groupName, description, BoolToBit(canMonitor), groupName}))
        return;
    if (const Groups::GroupPtr group = Groups::Instance().Item(groupName)) {
        group->GroupName = groupName;
        group->Description = description;
        group->CanMonitor = canMonitor;
    }
}

void InsertGroup(const QString& groupName, const QString& description, bool canMonitor)
{
    // An empty name may reach the table but never Groups, which matches the loader, since it skips
    // empty names too.
    if (ran(QStringLiteral("INSERT INTO Groups ([Group], Description, CanMonitor) VALUES (?, ?, ?)"),
            {groupName, description, BoolToBit(canMonitor)}) &&
        !groupName.isEmpty())
        Groups::Instance().Add(groupName, description, canMonitor, groupName);
}

void DeleteGroup(const QString& groupName)
{
    // Remove follows whenever the statement ran, even if the statement deleted no row.
    if (ran(QStringLiteral("DELETE FROM Groups WHERE [Group] = ?"), {groupName}))
        Groups::Instance().Remove(groupName);
}

void LoadUsers(ConsoleLink& console)
{
    // Replaced first: the checks below must see the new directory.
    UsersClass& users = console.ReplaceUserData();
    if (auto rows = QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Users"))) {
        for (; !rows->IsEOF(); rows->MoveNext()) {
            // The name passes through CapitalizeFirst before the empty check and the duplicate
            // check, so both checks see the form that is stored in the directory.
            const QString name = StringFunctions::CapitalizeFirst(rows->Text(0));
            if (name.isEmpty() || users.UserExists(name))
                continue;
            // Columns 0 to 2 are Username, Password and Group; the password is kept in its stored
            // form, hashed or not.
            if (const auto user = users.Add(name, rows->Text(1), 0, name))
                user->Group = rows->Text(2);
        }
    }
    // Default and Admin exist after every load, with no password, even when the table lacks them
    // or the query failed.
    for (const QString& special : {QStringLiteral("Default"), QStringLiteral("Admin")}) {
        if (!users.UserExists(special))
            users.Add(special, QString(), 0, special);
    }
}

void LoadTestsList(ConsoleLink& console)
{
    auto rows = QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Tests"));
    // A failed query leaves the tests list as it was.
    if (!rows)
        return;
    for (; !rows->IsEOF(); rows->MoveNext()) {
        const QString testId = rows->Text(0);
        if (testId.isEmpty() || console.TestsListHasRow(testId))
            continue;
        console.AddTestsListRow(testId, rows->Text(1));
    }
}

void LoadScoreCounts(ConsoleLink& console)
{
    // Count of Date counts a user's rows whose Date is not NULL.
    auto rows = QlmDB::OpenQuery(QStringLiteral(
        "SELECT Scores.[User], Count(Scores.[Date]) AS TotalScores FROM Scores GROUP BY Scores.[User]"));
    if (!rows)
        return;
    const UsersClass& users = console.UserData();
    for (; !rows->IsEOF(); rows->MoveNext()) {
        // A user missing from the directory is skipped; the count is held at MaxScoreCount before
        // the 16-bit cast, so 40000 scores give 32767.
        if (const auto user = users.Item(rows->Text(0)))
            user->NoOfScores = qint16(qMin(rows->Number(1), MaxScoreCount));
    }
}

QStringList LoadGroups(Groups& groups)
{
    // Holds only the names this call adds, and the returned list is built from them; a name that
    // groups already holds is skipped and left out.
    qm::KeyedCollection<QString> names;
    if (auto rows = QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Groups"))) {
        for (; !rows->IsEOF(); rows->MoveNext()) {
            const QString name = rows->Text(0);
            if (name.isEmpty() || names.contains(name) || groups.Item(name))
                continue;
            names.add(name, name);
            groups.Add(name, rows->Text(1), rows->YesNo(2), name);
        }
    }
    QStringList list;
    for (const auto& entry : names)
        list.append(entry.item);
    return list;
}

bool IsTestPermitted(ConsoleLink& console, const QString& username, const QString& testId)
{
    const auto rows = QlmDB::OpenQuery(
        QStringLiteral("SELECT Users.Username, TestPermissions.TestID FROM Users INNER JOIN TestPermissions "
                       "ON Users.[Group] = TestPermissions.[Group] "
                       "WHERE Users.Username = ? AND TestPermissions.TestID = ?"),
        {username, testId});
    // A row from the join grants the test. Otherwise, and also when the query failed, only a user
    // in the console's directory whose Group equals Admins exactly is permitted.
    if (rows && !rows->IsEOF())
        return true;
    const auto user = console.UserData().Item(username);
    return user && user->Group == AdminsGroup;
}

QString GroupTestList(const QString& groupName)
{
    // The Admins group gets every test in Tests; any other group gets only the TestIDs granted to
    // it.
    const auto rows =
        groupName == AdminsGroup
            ? QlmDB::OpenQuery(QStringLiteral("SELECT Tests.TestID, Tests.Name FROM Tests"))
            : QlmDB::OpenQuery(
                  // In the order they were granted, whichever index finds them.
                  QStringLiteral(
                      "SELECT TestID, [Group] FROM TestPermissions WHERE [Group] = ? ORDER BY rowid"),
                  {groupName});
    return firstColumn(rows).join(QStringLiteral(", "));
}

QString GroupCanMonitor(const QString& groupName)
{
    // Only the first row counts: two rows that differ in case must not answer "11" or "10".
    const auto rows =
        QlmDB::OpenQuery(QStringLiteral("SELECT CanMonitor FROM Groups WHERE [Group] = ?"), {groupName});
    if (!rows || rows->IsEOF())
        return {};
    // Only the first row is read: its flag becomes the text "1" or "0".
    return rows->YesNo(0) ? QStringLiteral("1") : QStringLiteral("0");
}

int BoolToBit(bool value)
{
    return value ? 1 : 0;
}

} // namespace TestDBFunctions
