/*
 * Tests the TestDBFunctions statements on the Users, Tests, TestPermissions, Groups and Scores
 * tables, and the loaders that fill a FakeConsole or a Groups list from them. Each test works on a
 * new TempDataRoot database. init discards any QlmDB error flag left over and resets the console;
 * cleanup checks the message boxes recorded by MsgBoxScript. Rows a test needs are written with
 * plain SQL through exec and read back as text through rows. A failing statement shows up as a "DB
 * Query Error! " box together with the flag that QlmDB::TakeErrorFlag hands back and clears.
 */
#include "FakeConsole.h"

#include "model/Groups.h"
#include "storage/LogFunctions.h"
#include "storage/QlmDB.h"
#include "storage/TestDBFunctions.h"
#include "support/MsgBoxScript.h"
#include "support/TempDataRoot.h"

#include <QTest>

#include <memory>

using namespace TestDBFunctions;

class tst_testdbfunctions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void userStatementsMatchAnyCase();
    void passwordsAreNeverStoredInClear();
    void scoresTakeTheirDefaults();
    void scoreThatIsNoNumberIsRefused_data();
    void scoreThatIsNoNumberIsRefused();
    void testStatements();
    void groupStatements();
    void groupStatementsKeepTheProgramGroupsInStep();

    void emptyTableLoadsTheSpecialUsers();
    void loadUsersCapitalisesAndSkipsDuplicates();
    void loadTestsListSkipsDuplicates();
    void loadScoreCountsIgnoresCaseAndSaturates();
    void loadGroupsSkipsDuplicates();

    void isTestPermitted_data();
    void isTestPermitted();
    void groupTestList();
    void groupCanMonitor_data();
    void groupCanMonitor();
    void failedQueriesCountAsEmpty();

private:
    // Runs setup SQL and fails the test if QlmDB raised its error flag; a QVERIFY failure returns
    // only from this helper, but QTest still records the test as failed.
    static void exec(const QString& sql, const QVariantList& params = {});
    // Reads a query back as text for comparison; a query that could not be opened gives an empty
    // list.
    static QList<QStringList> rows(const QString& sql, const QVariantList& params = {});

    // Records the message boxes the code under test shows; tests clear it after boxes they expect,
    // so anything left is what cleanup checks.
    MsgBoxScript m_boxes;
    std::unique_ptr<TempDataRoot> m_root;
    FakeConsole m_console;
};

void tst_testdbfunctions::init()
{
    // Takes any flag left by an earlier test, so later TakeErrorFlag checks see only this test's
    // failures.
    QlmDB::TakeErrorFlag();
    m_root = std::make_unique<TempDataRoot>();
    QVERIFY2(m_root->isValid(), qPrintable(m_root->error()));
    QVERIFY2(m_root->openDatabase(), qPrintable(m_root->error()));
    m_console = FakeConsole();
}

void tst_testdbfunctions::cleanup()
{
    m_root.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

void tst_testdbfunctions::exec(const QString& sql, const QVariantList& params)
{
    QlmDB::ExecuteSQL(sql, params);
    QVERIFY(!QlmDB::TakeErrorFlag());
}

QList<QStringList> tst_testdbfunctions::rows(const QString& sql, const QVariantList& params)
{
    QList<QStringList> result;
    auto rs = QlmDB::OpenQuery(sql, params);
    for (; rs && !rs->IsEOF(); rs->MoveNext()) {
        QStringList row;
        // At most eight columns are read, and a row stops at the first column whose Field is not
        // valid.
        for (int i = 0; i < 8 && rs->Field(i).isValid(); ++i)
            row.append(rs->Text(i));
        result.append(row);
    }
    return result;
}

void tst_testdbfunctions::userStatementsMatchAnyCase()
{
    // A row of an older file, written in lower case, is found by the capitalised name.
    exec(QStringLiteral("INSERT INTO Users VALUES ('alice', '*', 'staff')"));
    // The stored row is 'alice', so finding it by "Alice" shows the match ignores case; the new
    // group holds an apostrophe that must survive the statement.
    UpdateUser(QStringLiteral("Alice"), QStringLiteral("Alicia"), QStringLiteral("*"),
               QStringLiteral("O'Neil's"));
    // The password "*" comes back exactly as written, not in the PasswordMarker form that other
    // passwords get.
    QCOMPARE(
        rows(QStringLiteral("SELECT * FROM Users")),
        (QList<QStringList>{{QStringLiteral("Alicia"), QStringLiteral("*"), QStringLiteral("O'Neil's")}}));

    InsertUser(QStringLiteral("O'Brien"), QStringLiteral("*"), QStringLiteral("staff"));
    // "ALICIA" removes the row stored as "Alicia", while the row just inserted for O'Brien stays.
    DeleteUser(QStringLiteral("ALICIA"));
    QCOMPARE(rows(QStringLiteral("SELECT Username FROM Users")),
             (QList<QStringList>{{QStringLiteral("O'Brien")}}));
    QVERIFY(!QlmDB::TakeErrorFlag());
}

void tst_testdbfunctions::passwordsAreNeverStoredInClear()
{
    InsertUser(QStringLiteral("Ann"), QStringLiteral("secret"), QStringLiteral("staff"));
    InsertUser(QStringLiteral("Bob"), QStringLiteral("*"), QStringLiteral("staff"));
    UpdateUser(QStringLiteral("Bob"), QStringLiteral("Bob"), QStringLiteral("hunter2"),
               QStringLiteral("staff"));
    // A legacy row in lower case, reached below by UpdateUserPassword through its capitalised
    // name.
    exec(QStringLiteral("INSERT INTO Users VALUES ('carl', 'legacy', 'staff')"));
    UpdateUserPassword(QStringLiteral("Carl"), QStringLiteral("fresh"));

    const QList<QStringList> stored = rows(QStringLiteral("SELECT Username, Password FROM Users"));
    // Rows come back in insertion order Ann, Bob, Carl, which is the order of the clear passwords
    // each is checked against by index.
    QCOMPARE(stored.size(), 3);
    const QStringList clear = {QStringLiteral("secret"), QStringLiteral("hunter2"), QStringLiteral("fresh")};
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(stored[i][1].startsWith(QLatin1String(PasswordMarker)), qPrintable(stored[i][1]));
        QVERIFY(PasswordMatches(stored[i][1], clear[i]));
    }
    // A stored form handed back unchanged stays as it was.
    UpdateUser(QStringLiteral("Ann"), QStringLiteral("Ann"), stored[0][1], QStringLiteral("staff"));
    QCOMPARE(rows(QStringLiteral("SELECT Password FROM Users WHERE Username = 'Ann'")),
             (QList<QStringList>{{stored[0][1]}}));
}

void tst_testdbfunctions::scoresTakeTheirDefaults()
{
    // Two seconds either side of the inserts bound the stored date, which is compared as text in
    // the same format.
    const QString before =
        QDateTime::currentDateTime().addSecs(-2).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    InsertScore(QStringLiteral("Ann"), QStringLiteral("Algebra 'one'"), QStringLiteral("7"),
                QStringLiteral("9.5"));
    InsertCustomScore(QStringLiteral("Ann"), QStringLiteral("Algebra 'one'"), QStringLiteral("Pass"));
    const QString after =
        QDateTime::currentDateTime().addSecs(2).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(!QlmDB::TakeErrorFlag());

    const QList<QStringList> stored = rows(QStringLiteral("SELECT * FROM Scores ORDER BY ID"));
    QCOMPARE(stored.size(), 2);
    // IDs start at 1 because every test gets a new database.
    QCOMPARE(stored[0][0], QStringLiteral("1"));
    QCOMPARE(stored[1][0], QStringLiteral("2"));
    for (const QStringList& row : stored) {
        // Local time, in the text form that sorts and compares with bound search bounds.
        QVERIFY2(row[1] >= before && row[1] <= after, qPrintable(row[1] + u' ' + before));
        QCOMPARE(row[2], QStringLiteral("Ann"));
        QCOMPARE(row[3], QStringLiteral("Algebra 'one'"));
    }
    // Columns four to six are Score, Score2 and the custom column; a plain score stores "UNUSED"
    // there.
    QCOMPARE(stored[0].mid(4),
             (QStringList{QStringLiteral("7"), QStringLiteral("9.5"), QStringLiteral("UNUSED")}));
    // A custom score leaves both number columns null, which read back as empty strings.
    QCOMPARE(stored[1].mid(4), (QStringList{QString(), QString(), QStringLiteral("Pass")}));
}

void tst_testdbfunctions::scoreThatIsNoNumberIsRefused_data()
{
    QTest::addColumn<QString>("score");
    QTest::addColumn<QString>("score2");
    // In every row exactly one of the two scores is not a finite number: a word, a number followed
    // by a word, an empty string, or infinity.
    QTest::newRow("text score") << "seven"
                                << "10";
    QTest::newRow("text possible") << "7"
                                   << "10 points";
    QTest::newRow("empty") << ""
                           << "10";
    QTest::newRow("not finite") << "7"
                                << "inf";
}

void tst_testdbfunctions::scoreThatIsNoNumberIsRefused()
{
    QFETCH(QString, score);
    QFETCH(QString, score2);
    InsertScore(QStringLiteral("Ann"), QStringLiteral("T"), score, score2);
    // The refused insert shows one box whose text starts with "DB Query Error! ".
    QCOMPARE(m_boxes.shown().size(), 1);
    QVERIFY(m_boxes.shown()[0].text.startsWith(QStringLiteral("DB Query Error! ")));
    m_boxes.clear();
    QVERIFY(QlmDB::TakeErrorFlag());

    // Suppression hides the box of the next failing call, but that call still sets the flag and
    // stores no row.
    LogFunctions::SuppressDBErrorBox();
    InsertScore(QStringLiteral("Ann"), QStringLiteral("T"), score, score2);
    QVERIFY(m_boxes.shown().isEmpty());
    QVERIFY(QlmDB::TakeErrorFlag());
    QVERIFY(rows(QStringLiteral("SELECT * FROM Scores")).isEmpty());

    // The suppression went with the refused call.
    InsertScore(QStringLiteral("Ann"), QStringLiteral("T"), score, score2);
    QCOMPARE(m_boxes.shown().size(), 1);
    m_boxes.clear();
    QVERIFY(QlmDB::TakeErrorFlag());
}

void tst_testdbfunctions::testStatements()
{
    // A new test row has only its ID; its name column reads back empty.
    InsertTest(QStringLiteral("T1"));
    InsertTest(QStringLiteral("T2"));
    QCOMPARE(rows(QStringLiteral("SELECT * FROM Tests WHERE TestID = 'T1'")),
             (QList<QStringList>{{QStringLiteral("T1"), QString()}}));

    // UpdateTest takes the name from the console's tests list, so T1 gets "Algebra" and T2, which
    // has no row there, keeps an empty name.
    m_console.AddTestsListRow(QStringLiteral("T1"), QStringLiteral("Algebra"));
    UpdateTest(m_console, QStringLiteral("T1"));
    UpdateTest(m_console, QStringLiteral("T2"));
    QCOMPARE(rows(QStringLiteral("SELECT * FROM Tests")),
             (QList<QStringList>{{QStringLiteral("T1"), QStringLiteral("Algebra")},
                                 {QStringLiteral("T2"), QString()}}));

    exec(QStringLiteral(
        "INSERT INTO TestPermissions VALUES ('T1', 'staff'), ('T2', 'staff'), ('T1', 'pupils')"));
    // Deleting T1 also removes both of its permission rows, whatever their group, while T2's row
    // stays.
    DeleteTest(QStringLiteral("T1"));
    QCOMPARE(rows(QStringLiteral("SELECT * FROM Tests")),
             (QList<QStringList>{{QStringLiteral("T2"), QString()}}));
    QCOMPARE(rows(QStringLiteral("SELECT * FROM TestPermissions")),
             (QList<QStringList>{{QStringLiteral("T2"), QStringLiteral("staff")}}));
    QVERIFY(!QlmDB::TakeErrorFlag());
}

void tst_testdbfunctions::groupStatements()
{
    // The bool is stored as 1 or 0, as BoolToBit at the end confirms; the description with an
    // apostrophe is kept whole.
    InsertGroup(QStringLiteral("Staff"), QStringLiteral("Teachers' room"), true);
    InsertGroup(QStringLiteral("Pupils"), QString(), false);
    QCOMPARE(
        rows(QStringLiteral("SELECT * FROM Groups")),
        (QList<QStringList>{{QStringLiteral("Staff"), QStringLiteral("Teachers' room"), QStringLiteral("1")},
                            {QStringLiteral("Pupils"), QString(), QStringLiteral("0")}}));

    // "staff" finds "Staff" regardless of case, sets CanMonitor to 0, and stores the spelling it
    // was given, which the query after the delete reads back.
    UpdateGroup(QStringLiteral("staff"), QStringLiteral("All staff"), false);
    QCOMPARE(rows(QStringLiteral("SELECT * FROM Groups WHERE CanMonitor = 0")).size(), 2);
    QCOMPARE(rows(QStringLiteral("SELECT Description FROM Groups WHERE [Group] = 'Staff'")),
             (QList<QStringList>{{QStringLiteral("All staff")}}));

    exec(QStringLiteral("INSERT INTO TestPermissions VALUES ('T1', 'Pupils')"));
    exec(QStringLiteral("INSERT INTO Users VALUES ('Ann', '*', 'Pupils')"));
    // Only the Groups row goes: the permission row and the user's group still read "Pupils"
    // afterwards.
    DeleteGroup(QStringLiteral("PUPILS"));
    QCOMPARE(rows(QStringLiteral("SELECT [Group] FROM Groups")),
             (QList<QStringList>{{QStringLiteral("staff")}}));
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM TestPermissions")),
             (QList<QStringList>{{QStringLiteral("1")}}));
    QCOMPARE(rows(QStringLiteral("SELECT [Group] FROM Users")),
             (QList<QStringList>{{QStringLiteral("Pupils")}}));
    QCOMPARE(BoolToBit(true), 1);
    QCOMPARE(BoolToBit(false), 0);
}

// A group statement that ran leaves the program-wide groups as the loader would read the table
// now; one that failed leaves them as they were, and its failure flag for the caller.
void tst_testdbfunctions::groupStatementsKeepTheProgramGroupsInStep()
{
    Groups& groups = Groups::Instance();
    // Remove(1) returns false once the program-wide list is empty, so this loop clears it; the
    // same loop at the end leaves it empty for later tests.
    while (groups.Remove(1)) {
    }
    InsertGroup(QStringLiteral("Staff"), QStringLiteral("Teachers"), true);
    InsertGroup(QStringLiteral("Pupils"), QString(), false);
    // A second row of a name: the first one still counts.
    InsertGroup(QStringLiteral("STAFF"), QStringLiteral("Again"), false);
    // The match ignores case and the stored name becomes "pupils", as checked by GroupName below.
    UpdateGroup(QStringLiteral("pupils"), QStringLiteral("Class 4"), true);
    InsertGroup(QStringLiteral("Guests"), QString(), true);
    DeleteGroup(QStringLiteral("GUESTS"));
    QVERIFY(!QlmDB::TakeErrorFlag());

    Groups loaded;
    // A fresh load of the table is the expected state, compared field by field with the
    // program-wide list.
    LoadGroups(loaded);
    QCOMPARE(groups.Count(), loaded.Count());
    for (const Groups::GroupPtr& expected : loaded.NewEnum()) {
        const Groups::GroupPtr group = groups.Item(expected->GroupName);
        QVERIFY2(group, qPrintable(expected->GroupName));
        QCOMPARE(group->GroupName, expected->GroupName);
        QCOMPARE(group->Description, expected->Description);
        QCOMPARE(group->CanMonitor, expected->CanMonitor);
    }
    QCOMPARE(groups.Item(QStringLiteral("Pupils"))->GroupName, QStringLiteral("pupils"));
    QVERIFY(groups.Item(QStringLiteral("Pupils"))->CanMonitor);
    QVERIFY(groups.Item(QStringLiteral("staff"))->CanMonitor);

    // With the table gone all three statements below fail, each showing one box, and the
    // program-wide list must keep its earlier values.
    exec(QStringLiteral("DROP TABLE Groups"));
    m_boxes.clear();
    UpdateGroup(QStringLiteral("Pupils"), QString(), false);
    InsertGroup(QStringLiteral("Visitors"), QString(), true);
    DeleteGroup(QStringLiteral("Staff"));
    QCOMPARE(m_boxes.shown().size(), 3);
    m_boxes.clear();
    QVERIFY(QlmDB::TakeErrorFlag());
    QVERIFY(groups.Item(QStringLiteral("Pupils"))->CanMonitor);
    QVERIFY(!groups.Item(QStringLiteral("Visitors")));
    QVERIFY(groups.Item(QStringLiteral("Staff")));
    while (groups.Remove(1)) {
    }
}

void tst_testdbfunctions::emptyTableLoadsTheSpecialUsers()
{
    // A stale entry checks that LoadUsers replaces the list rather than adding to it; replacements
    // counts the replacements.
    m_console.users.Add(QStringLiteral("Stale"), QString(), 0, QStringLiteral("Stale"));
    LoadUsers(m_console);
    // An empty Users table gives just Default and Admin, both with an empty password and group.
    QCOMPARE(m_console.replacements, 1);
    QCOMPARE(m_console.users.Count(), 2);
    for (int i = 1; i <= 2; ++i) {
        const auto user = m_console.users.Item(i);
        QCOMPARE(user->Username, i == 1 ? QStringLiteral("Default") : QStringLiteral("Admin"));
        QCOMPARE(user->Password, QString());
        QCOMPARE(user->Group, QString());
        // An empty stored password does not match an empty attempt.
        QVERIFY(!PasswordMatches(user->Password, QString()));
    }
    // The two special users exist only in memory; nothing is written to the table.
    QVERIFY(rows(QStringLiteral("SELECT * FROM Users")).isEmpty());
}

void tst_testdbfunctions::loadUsersCapitalisesAndSkipsDuplicates()
{
    // The rows cover a lower-case name, a case duplicate, empty and NULL names, a NULL password
    // and a NULL group.
    exec(QStringLiteral("INSERT INTO Users VALUES ('alice', 'pw1', 'staff'), ('ALICE', 'pw2', 'other'), "
                        "('', 'x', 'x'), (NULL, 'x', 'x'), ('admin', NULL, 'Admins'), ('bob', '*', NULL)"));
    LoadUsers(m_console);
    QStringList names;
    for (const auto& user : m_console.users.NewEnum())
        names.append(user->Username + u'|' + user->Password + u'|' + user->Group);
    // Names are capitalised, the first of a case duplicate wins, empty and NULL names are skipped,
    // NULLs read as empty, and Default is appended; the table's admin row stands in for the
    // special Admin.
    QCOMPARE(names, (QStringList{QStringLiteral("Alice|pw1|staff"), QStringLiteral("Admin||Admins"),
                                 QStringLiteral("Bob|*|"), QStringLiteral("Default||")}));
    QCOMPARE(m_console.users.Item(QStringLiteral("alice"))->Username, QStringLiteral("Alice"));
    QVERIFY(m_boxes.shown().isEmpty());
}

void tst_testdbfunctions::loadTestsListSkipsDuplicates()
{
    // T0 is already listed with the name "Kept", which the table's row for T0 must not overwrite.
    m_console.AddTestsListRow(QStringLiteral("T0"), QStringLiteral("Kept"));
    exec(QStringLiteral(
        "INSERT INTO Tests VALUES ('T1', 'One'), ('T2', NULL), ('T1', 'Again'), ('', 'Blank'), "
        "('T0', 'Zero')"));
    LoadTestsList(m_console);
    // Existing ids come first, then the table in order; the second T1 and the blank id are
    // skipped.
    QCOMPARE(m_console.testIds,
             (QStringList{QStringLiteral("T0"), QStringLiteral("T1"), QStringLiteral("T2")}));
    QCOMPARE(m_console.testNames.value(QStringLiteral("T0")), QStringLiteral("Kept"));
    QCOMPARE(m_console.testNames.value(QStringLiteral("T1")), QStringLiteral("One"));
    QCOMPARE(m_console.testNames.value(QStringLiteral("T2")), QString());
}

void tst_testdbfunctions::loadScoreCountsIgnoresCaseAndSaturates()
{
    exec(QStringLiteral("INSERT INTO Users VALUES ('alice', '*', ''), ('Bob', '*', ''), ('Carl', '*', '')"));
    exec(QStringLiteral(
        "INSERT INTO Scores ([User], TestID, Score, Score2) VALUES "
        "('alice', 'A', 1, 2), ('ALICE', 'A', 1, 2), ('Alice', 'B', 1, 2), ('Ghost', 'A', 1, 2)"));
    // A row without a date does not count.
    exec(QStringLiteral("INSERT INTO Scores ([Date], [User], TestID) VALUES (NULL, 'Alice', 'A')"));
    // The recursive query inserts 40000 scores for Bob, more than a qint16 can hold.
    exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
                        "INSERT INTO Scores ([User], TestID, Score, Score2) SELECT 'Bob', 'A', 1, 1 FROM n"));
    LoadUsers(m_console);
    LoadScoreCounts(m_console);
    // Alice's three dated rows count whatever the case of the stored name.
    QCOMPARE(m_console.users.Item(QStringLiteral("Alice"))->NoOfScores, qint16(3));
    // 40000 saturates at 32767, the largest qint16, instead of wrapping.
    QCOMPARE(m_console.users.Item(QStringLiteral("Bob"))->NoOfScores, qint16(32767));
    QCOMPARE(m_console.users.Item(QStringLiteral("Carl"))->NoOfScores, qint16(0));
    // Scores for a name not in Users do not create a user.
    QVERIFY(!m_console.users.UserExists(QStringLiteral("Ghost")));
}

void tst_testdbfunctions::loadGroupsSkipsDuplicates()
{
    // 'Old' holds -1, the value Access stores for true, and is already in the list with another
    // description.
    exec(QStringLiteral("INSERT INTO Groups VALUES ('Staff', 'Teachers', 1), ('Pupils', NULL, 0), "
                        "('STAFF', 'Again', 0), ('Old', 'From Access', -1)"));
    Groups groups;
    groups.Add(QStringLiteral("Old"), QStringLiteral("Loaded before"), false, QStringLiteral("Old"));
    // The returned names are only those added: the STAFF duplicate and the already present Old are
    // skipped, leaving three groups.
    const QStringList names = LoadGroups(groups);
    QCOMPARE(names, (QStringList{QStringLiteral("Staff"), QStringLiteral("Pupils")}));
    QCOMPARE(groups.Count(), 3);
    const auto staff = groups.Item(QStringLiteral("staff"));
    QCOMPARE(staff->GroupName, QStringLiteral("Staff"));
    QCOMPARE(staff->Description, QStringLiteral("Teachers"));
    QVERIFY(staff->CanMonitor);
    QVERIFY(!groups.Item(QStringLiteral("Pupils"))->CanMonitor);
    QCOMPARE(groups.Item(QStringLiteral("Old"))->Description, QStringLiteral("Loaded before"));
}

void tst_testdbfunctions::isTestPermitted_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("testId");
    QTest::addColumn<bool>("permitted");
    QTest::newRow("group granted") << "Alice"
                                   << "T1" << true;
    // User name and test id match regardless of case, and the permission row's group STAFF matches
    // Alice's group staff.
    QTest::newRow("group granted, other case") << "ALICE"
                                               << "t1" << true;
    QTest::newRow("group not granted") << "Alice"
                                       << "T2" << false;
    // Root's group is exactly "Admins", which permits every test even without a permission row.
    QTest::newRow("Admins in memory") << "Root"
                                      << "T2" << true;
    QTest::newRow("admins only in the table") << "Carl"
                                              << "T2" << false;
    QTest::newRow("unknown name") << "Nobody"
                                  << "T1" << false;
    // Apostrophes in the user name, group and test id are matched as written.
    QTest::newRow("apostrophe") << "O'Brien"
                                << "T'3" << true;
}

void tst_testdbfunctions::isTestPermitted()
{
    QFETCH(QString, user);
    QFETCH(QString, testId);
    QFETCH(bool, permitted);
    exec(QStringLiteral("INSERT INTO Users VALUES ('alice', '*', 'staff'), ('Root', '*', 'Admins'), "
                        "('Carl', '*', 'admins'), ('O''Brien', '*', 'it''s')"));
    exec(QStringLiteral("INSERT INTO TestPermissions VALUES ('T1', 'STAFF'), ('T''3', 'it''s')"));
    LoadUsers(m_console);
    // "Admins" is exact in memory: Carl's group reads "admins".
    QCOMPARE(IsTestPermitted(m_console, user, testId), permitted);
}

void tst_testdbfunctions::groupTestList()
{
    exec(QStringLiteral("INSERT INTO Tests VALUES ('T1', 'One'), ('T2', 'Two'), ('T3', 'Three')"));
    exec(QStringLiteral(
        "INSERT INTO TestPermissions VALUES ('T3', 'staff'), ('T1', 'Staff'), ('T2', 'pupils')"));
    // Admins lists every test in table order; STAFF gathers the staff and Staff permission rows in
    // their own order, T3 then T1.
    QCOMPARE(GroupTestList(QStringLiteral("Admins")), QStringLiteral("T1, T2, T3"));
    QCOMPARE(GroupTestList(QStringLiteral("STAFF")), QStringLiteral("T3, T1"));
    QCOMPARE(GroupTestList(QStringLiteral("Nobody")), QString());
    // Only the exact name means every test.
    QCOMPARE(GroupTestList(QStringLiteral("admins")), QString());
}

void tst_testdbfunctions::groupCanMonitor_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("flag");
    QTest::newRow("yes") << "Staff"
                         << "1";
    QTest::newRow("no") << "Pupils"
                        << "0";
    QTest::newRow("no row") << "Nobody"
                            << "";
    // Monitors and MONITORS are one name; the first row, with 0, wins.
    QTest::newRow("two rows, first wins") << "monitors"
                                          << "0";
    // The -1 that Access stores for true reads back as "1".
    QTest::newRow("yes as stored by Access") << "Old"
                                             << "1";
}

void tst_testdbfunctions::groupCanMonitor()
{
    QFETCH(QString, group);
    QFETCH(QString, flag);
    exec(QStringLiteral("INSERT INTO Groups VALUES ('Staff', '', 1), ('Pupils', '', 0), ('Monitors', '', 0), "
                        "('MONITORS', '', 1), ('Old', '', -1)"));
    QCOMPARE(GroupCanMonitor(group), flag);
}

void tst_testdbfunctions::failedQueriesCountAsEmpty()
{
    // Root is loaded into memory as an Admins member before the tables are dropped.
    exec(QStringLiteral("INSERT INTO Users VALUES ('Root', '*', 'Admins')"));
    LoadUsers(m_console);
    exec(QStringLiteral("DROP TABLE TestPermissions"));
    exec(QStringLiteral("DROP TABLE Groups"));
    exec(QStringLiteral("DROP TABLE Users"));

    m_boxes.clear();
    // Root is still permitted although the tables are gone, while each failed query answers empty;
    // the four calls show four boxes in all.
    QVERIFY(IsTestPermitted(m_console, QStringLiteral("Root"), QStringLiteral("T1")));
    QCOMPARE(GroupCanMonitor(QStringLiteral("Staff")), QString());
    QCOMPARE(GroupTestList(QStringLiteral("Staff")), QString());
    LoadUsers(m_console);
    // LoadUsers on a missing table still leaves the two special users.
    QCOMPARE(m_console.users.Count(), 2);
    QCOMPARE(m_boxes.shown().size(), 4);
    m_boxes.clear();
    QVERIFY(QlmDB::TakeErrorFlag());
}

QTEST_MAIN(tst_testdbfunctions)
#include "tst_testdbfunctions.moc"
