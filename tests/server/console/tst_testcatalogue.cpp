/*
 * Checks the console's test and user catalogue: the file-exists rule, exact test lookups, and
 * creating and deleting tests across the list file, the per-test file, the table view and the
 * database, along with the user actions. Each test builds a Catalogue, calls ServerConsole or
 * ConsoleActions directly, then reads the files back with fileText and the tables with tableRows,
 * and compares the calls recorded by RecordingWindows. Message boxes are scripted in m_boxes and
 * checked after each test in cleanup.
 */
#include "platform/AnsiText.h"
#include "server/console/ConsoleActions.h"
#include "server/console/ServerConsole.h"
#include "server/console/TaskPane.h"
#include "storage/QlmDB.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"
#include "support/RecordingWindows.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Joins the first two columns of each row with '|'. A null query result gives an empty list,
// because the loop never runs.
QStringList tableRows(const QString& sql)
{
    QStringList rows;
    auto result = QlmDB::OpenQuery(sql);
    for (; result && !result->IsEOF(); result->MoveNext())
        rows.append(result->Text(0) + u'|' + result->Text(1));
    return rows;
}

QStringList testRows()
{
    // Rows are ordered by rowid, so the expected lists are written in that order.
    return tableRows(QStringLiteral("SELECT TestID, Name FROM Tests ORDER BY rowid"));
}

QStringList permissionRows()
{
    return tableRows(QStringLiteral("SELECT TestID, [Group] FROM TestPermissions ORDER BY rowid"));
}

// The file's bytes as text, or "(missing)".
QString fileText(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as "(missing)". That keeps it apart from an empty file,
    // which reads as "".
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(missing)");
    return qm::fromAnsi(file.readAll());
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // On failure, QVERIFY returns only from this helper, and the calling test goes on running.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A console with its window hooks recording.
struct Catalogue {
    ConsoleFixture f;
    RecordingWindows windows;
    Catalogue()
    {
        // Both hooks go to one recorder, so every action lands in the same ordered calls list.
        f.console().Actions().SetTestEditor(&windows);
        f.console().SetAdminWindows(&windows);
    }
    ServerConsole& console() { return f.console(); }
    QString path(const QString& relative) { return f.root().filePath(relative); }
};

} // namespace

class tst_testcatalogue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { QUILL_VERIFY_BOXES(m_boxes); }
    void fileExists_data();
    void fileExists();
    void lookupsAreExact();
    void createWritesEveryPlace();
    void createAgainAppendsSecondLine();
    void createRefusesIdsThatNameNoTestFile_data();
    void createRefusesIdsThatNameNoTestFile();
    void createRefusesOtherCaseOfExistingTest();
    void confirmDelete_data();
    void confirmDelete();
    void testActionsNeedSelectedRow();
    void testActionsOpenForSelectedRow();
    void addUserOpensPlaceholder();
    void editUser_data();
    void editUser();
    void deleteUserRemovesAccountAndMovesSelection();

private:
    MsgBoxScript m_boxes;
};

void tst_testcatalogue::fileExists_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    // Only a non-empty regular file counts as existing. An empty file, a missing file, a directory
    // and an empty path all give false.
    QTest::newRow("non-empty file") << "full.txt" << true;
    QTest::newRow("empty file") << "empty.txt" << false;
    QTest::newRow("missing") << "none.txt" << false;
    QTest::newRow("directory") << "Tests" << false;
    QTest::newRow("empty path") << "" << false;
}

void tst_testcatalogue::fileExists()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    TempDataRoot root;
    QVERIFY2(root.isValid(), qPrintable(root.error()));
    writeFile(root.filePath("full.txt"), "x");
    writeFile(root.filePath("empty.txt"), "");
    // An empty name passes a null QString rather than the root path itself.
    QCOMPARE(ServerConsole::FileExists(name.isEmpty() ? QString() : root.filePath(name)), exists);
}

void tst_testcatalogue::lookupsAreExact()
{
    Catalogue c;
    QVERIFY2(c.f.error().isEmpty(), qPrintable(c.f.error()));
    c.f.addTest("T1", "Final Exam");
    // Both lookups match the ID exactly: a different case or the test's name finds nothing.
    QVERIFY(c.console().IsTestExist("T1"));
    QVERIFY(c.console().TestExists("T1"));
    QVERIFY(!c.console().IsTestExist("t1"));
    QVERIFY(!c.console().TestExists("t1"));
    QVERIFY(!c.console().TestExists("Final Exam"));
}

void tst_testcatalogue::createWritesEveryPlace()
{
    Catalogue c;
    QVERIFY2(c.f.error().isEmpty(), qPrintable(c.f.error()));
    c.f.addTest("A1", "Algebra");
    // addTest leaves its new row selected, which the last check of this test relies on.
    QCOMPARE(c.console().Tests->selectedKey(), QString("A1"));

    // Creating T1 writes a "T1|" line to Tests.txt and a header-only T1.txt. It also appends a
    // view row and a database row, both with an empty name, and selects the new row.
    QVERIFY(c.console().CreateTest("T1"));
    QCOMPARE(fileText(c.path("Tests/Tests.txt")), QString("T1|\r\n"));
    QCOMPARE(fileText(c.path("Tests/T1.txt")), QString("{HEADER}\r\n"));
    QCOMPARE(c.console().Tests->keys(), QStringList({"A1", "T1"}));
    QCOMPARE(c.console().Tests->cell("T1", ServerConsole::ColTestName), QString());
    QCOMPARE(c.console().Tests->selectedKey(), QString("T1"));
    QCOMPARE(testRows(), QStringList({"A1|Algebra", "T1|"}));
    // The editor opens on the new row, not on the one selected before.
    QCOMPARE(c.windows.calls, QStringList({"EditTest T1"}));
}

void tst_testcatalogue::createAgainAppendsSecondLine()
{
    Catalogue c;
    QVERIFY2(c.f.error().isEmpty(), qPrintable(c.f.error()));
    writeFile(c.path("Tests/T1.txt"), "old text\r\n");
    QVERIFY(c.console().CreateTest("T1"));
    // An existing T1.txt is overwritten with the header line.
    QCOMPARE(fileText(c.path("Tests/T1.txt")), QString("{HEADER}\r\n"));
    m_boxes.expect("Are you sure you want to delete this test?", qm::MsgResult::Yes);
    c.console().Actions().ConfirmDeleteTest();
    QVERIFY(!c.console().IsTestExist("T1"));
    QVERIFY(c.console().CreateTest("T1"));
    // Deleting the test left its line in Tests.txt, so creating it again appends a second line,
    // while the database holds only one row.
    QCOMPARE(fileText(c.path("Tests/Tests.txt")), QString("T1|\r\nT1|\r\n"));
    QCOMPARE(testRows(), QStringList({"T1|"}));
}

void tst_testcatalogue::createRefusesIdsThatNameNoTestFile_data()
{
    QTest::addColumn<QString>("testId");
    // Every ID here must be refused: an empty ID, path parts, the list's own name in any case,
    // record separators, a drive prefix and a control character.
    QTest::newRow("empty") << "";
    QTest::newRow("parent folder") << "../Users";
    QTest::newRow("dots only") << "..";
    QTest::newRow("sub-folder") << "a/b";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("the test list") << "Tests";
    QTest::newRow("the test list, other case") << "tESTS";
    QTest::newRow("record separator |") << "x|y";
    QTest::newRow("record separator ,") << "x,y";
    QTest::newRow("session separator =") << "x=y";
    QTest::newRow("drive") << "C:x";
    QTest::newRow("control character") << QString("T\x01");
}

void tst_testcatalogue::createRefusesIdsThatNameNoTestFile()
{
    QFETCH(QString, testId);
    Catalogue c;
    QVERIFY2(c.f.error().isEmpty(), qPrintable(c.f.error()));
    // A refusal changes nothing: Users.txt is the same, the Tests folder and the folder above the
    // root hold no entries, and no row, database row or call appears.
    const QString users = fileText(c.path("Users.txt"));
    QVERIFY(!c.console().CreateTest(testId));
    QCOMPARE(fileText(c.path("Users.txt")), users);
    QCOMPARE(QDir(c.path("Tests")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(QDir(c.f.root().path() + "/..").entryList(QDir::Files), QStringList());
    QCOMPARE(c.console().Tests->rowCount(), 0);
    QCOMPARE(testRows(), QStringList());
    QCOMPARE(c.windows.calls, QStringList());
}

void tst_testcatalogue::createRefusesOtherCaseOfExistingTest()
{
    Catalogue c;
    QVERIFY2(c.f.error().isEmpty(), qPrintable(c.f.error()));
    c.f.addTest("T1", "Final Exam");
    writeFile(c.path("Tests/T1.txt"), "{HEADER}|Final Exam\r\nQ1\r\n");
    // Its file and database row would be those of T1.
    QVERIFY(!c.console().CreateTest("t1"));
    // The refusal leaves T1's file, view row and database row as they were.
    QCOMPARE(fileText(c.path("Tests/T1.txt")), QString("{HEADER}|Final Exam\r\nQ1\r\n"));
    QCOMPARE(c.console().Tests->keys(), QStringList({"T1"}));
    QCOMPARE(testRows(), QStringList({"T1|Final Exam"}));
}

void tst_testcatalogue::confirmDelete_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QString>("fileAfter");
    // Yes removes the test file and No keeps it. An empty file stays even after Yes, and a missing
    // file stays missing.
    QTest::newRow("yes") << QByteArray("{HEADER}\r\n") << true << "(missing)";
    QTest::newRow("no") << QByteArray("{HEADER}\r\n") << false << "{HEADER}\r\n";
    QTest::newRow("yes, no file") << QByteArray() << true << "(missing)";
    QTest::newRow("yes, empty file stays") << QByteArray("") << true << "";
}

void tst_testcatalogue::confirmDelete()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, answerYes);
    QFETCH(QString, fileAfter);
    Catalogue c;
    QVERIFY2(c.f.error().isEmpty(), qPrintable(c.f.error()));
    c.f.addTest("T1", "Final Exam", {"Students", "Admins"});
    c.f.addTest("T2", "Quiz", {"Students"});
    // An extra line is added so the check after the delete can show that Tests.txt is left
    // untouched.
    qm::appendAnsiLine(c.path("Tests/Tests.txt"), "T1|");
    if (!file.isNull())
        writeFile(c.path("Tests/T1.txt"), file);
    QCOMPARE(c.console().Tests->selectedKey(), QString("T1"));

    m_boxes.expect("Are you sure you want to delete this test?",
                   answerYes ? qm::MsgResult::Yes : qm::MsgResult::No);
    c.console().Actions().ConfirmDeleteTest();
    // Exactly one box is shown, with that title, Yes and No buttons and a critical icon.
    QCOMPARE(m_boxes.shown().size(), 1);
    QCOMPARE(m_boxes.shown()[0].title, QString("Delete Test"));
    QCOMPARE(m_boxes.shown()[0].buttons, qm::MsgButtons::YesNo);
    QCOMPARE(m_boxes.shown()[0].icon, qm::MsgIcon::Critical);

    QCOMPARE(fileText(c.path("Tests/T1.txt")), fileAfter);
    QCOMPARE(fileText(c.path("Tests/Tests.txt")), QString("T1|\r\n"));
    if (answerYes) {
        // Yes removes T1's view row, its database row and both of its permission rows, leaving
        // T2's. No keeps all three permission rows.
        QCOMPARE(c.console().Tests->keys(), QStringList({"T2"}));
        QCOMPARE(testRows(), QStringList({"T2|Quiz"}));
        QCOMPARE(permissionRows(), QStringList({"T2|Students"}));
    } else {
        QCOMPARE(c.console().Tests->keys(), QStringList({"T1", "T2"}));
        QCOMPARE(testRows(), QStringList({"T1|Final Exam", "T2|Quiz"}));
        QCOMPARE(permissionRows().size(), 3);
    }
}

void tst_testcatalogue::testActionsNeedSelectedRow()
{
    Catalogue c;
    QVERIFY2(c.f.error().isEmpty(), qPrintable(c.f.error()));
    c.f.addTest("T1", "Final Exam");
    c.console().Tests->clearSelection();
    c.console().Users->clearSelection();
    ConsoleActions& actions = c.console().Actions();
    // With neither list selected, every action that needs a row records nothing. No test is
    // deleted, and the two user rows present from the start remain.
    actions.EditTest();
    actions.ConfirmDeleteTest();
    actions.SelectTestUsers();
    actions.ShowSurveyResults();
    actions.EditUser();
    actions.DeleteUser();
    actions.ShowUserScores();
    QCOMPARE(c.windows.calls, QStringList());
    QCOMPARE(c.console().Tests->rowCount(), 1);
    QCOMPARE(c.console().Users->rowCount(), 2);
}

void tst_testcatalogue::testActionsOpenForSelectedRow()
{
    Catalogue c;
    QVERIFY2(c.f.error().isEmpty(), qPrintable(c.f.error()));
    c.f.addTest("T1", "Final Exam");
    c.f.addTest("T2", "Quiz");
    c.console().Tests->selectRow("T2");
    ConsoleActions& actions = c.console().Actions();
    // AddTest records no key, even with T2 selected.
    actions.AddTest();
    actions.EditTest();
    actions.SelectTestUsers();
    actions.ShowSurveyResults();
    c.f.addUser("Ann", "*", "Students");
    c.console().Users->selectRow("Ann");
    actions.ShowUserScores();
    QCOMPARE(c.windows.calls, QStringList({"AddTest", "EditTest T2", "SelectTestUsers T2",
                                           "ShowSurveyResults T2", "ShowUserScores Ann"}));
}

void tst_testcatalogue::addUserOpensPlaceholder()
{
    Catalogue c;
    QVERIFY2(c.f.error().isEmpty(), qPrintable(c.f.error()));
    // The placeholder call carries Default's allowed tests, and no record named "*NEW USER*" is
    // added, so the count stays the same.
    c.console().UserData().Item("Default")->AllowedTests = "T1,T2";
    const int users = c.console().UserData().Count();
    c.console().Actions().AddUser();
    QCOMPARE(c.windows.calls, QStringList({"AddUser *NEW USER* T1,T2"}));
    QCOMPARE(c.console().UserData().Count(), users);
    QVERIFY(!c.console().UserData().Item("*NEW USER*"));
}

void tst_testcatalogue::editUser_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("box");
    // Only the guest is refused, with an exclamation box. Default and Admin both open in the
    // editor.
    QTest::newRow("plain user") << "Ann" << QStringList{"EditUser Ann"} << "";
    QTest::newRow("Default") << "Default" << QStringList{"EditUser Default"} << "";
    QTest::newRow("Admin") << "Admin" << QStringList{"EditUser Admin"} << "";
    QTest::newRow("guest") << "Guest1" << QStringList() << "Cannot edit a 'Guest' account";
}

void tst_testcatalogue::editUser()
{
    QFETCH(QString, row);
    QFETCH(QStringList, calls);
    QFETCH(QString, box);
    Catalogue c;
    QVERIFY2(c.f.error().isEmpty(), qPrintable(c.f.error()));
    c.f.addUser("Ann", "*", "Students");
    auto guest = c.f.guest();
    QVERIFY(guest);
    c.console().Users->selectRow(row);
    if (!box.isEmpty())
        m_boxes.expect(box);
    c.console().Actions().EditUser();
    QCOMPARE(c.windows.calls, calls);
    if (!box.isEmpty()) {
        QCOMPARE(m_boxes.shown()[0].icon, qm::MsgIcon::Exclamation);
        QCOMPARE(m_boxes.shown()[0].title, QString("Quillmere"));
    }
}

void tst_testcatalogue::deleteUserRemovesAccountAndMovesSelection()
{
    Catalogue c;
    QVERIFY2(c.f.error().isEmpty(), qPrintable(c.f.error()));
    c.f.addUser("Ann", "*", "Students");
    c.f.addUser("Bob", "*", "Students");
    c.console().Users->selectRow("Ann");
    // The delete removes Ann's record, view row and database row without showing any box, and
    // Bob's database row is left intact.
    c.console().Actions().DeleteUser();
    QVERIFY(!c.console().UserData().Item("Ann"));
    QVERIFY(!c.console().Users->hasRow("Ann"));
    QCOMPARE(tableRows("SELECT Username, [Group] FROM Users WHERE Username = 'Ann'"), QStringList());
    QCOMPARE(tableRows("SELECT Username, [Group] FROM Users WHERE Username = 'Bob'"),
             QStringList({"Bob|Students"}));
    QCOMPARE(m_boxes.shown().size(), 0);
    // Whatever row is selected now decides the pane.
    QVERIFY(c.console().Users->selectedRow());
    // Switching tabs rebuilds the pane for the row now selected. Its Delete User line links only
    // when that row is neither Default nor Admin.
    c.console().Tabs->setCurrentIndex(2);
    const QString selected = c.console().Users->selectedKey();
    QTRY_VERIFY(c.console().Pane().CurrentPage().contains("Delete User"));
    QCOMPARE(c.console().Pane().CurrentPage().contains("<a href=code:DeleteUser>"),
             selected != "Default" && selected != "Admin");
}

QTEST_MAIN(tst_testcatalogue)
#include "tst_testcatalogue.moc"
