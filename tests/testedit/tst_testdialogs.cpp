/*
 * Tests two dialogs of the test editor against a temporary data root with a fresh database per
 * test function. UserSelect moves groups between an available and a selected list and writes each
 * move straight into the TestPermissions table; NewTest checks a typed test ID, asks a
 * TestCatalogue whether it exists and has it created. A fake Catalogue stands in for the real list
 * of tests, so the NewTest cases can preset existing IDs and read back what was created. Dialogs
 * made here are tracked through QPointer in m_windows, so cleanup deletes those still alive before
 * the data root goes away.
 */
#include "model/Groups.h"
#include "model/UsersClass.h"
#include "server/console/ReportList.h"
#include "storage/QlmDB.h"
#include "support/MsgBoxScript.h"
#include "support/TempDataRoot.h"
#include "testedit/NewTest.h"
#include "testedit/TestCatalogue.h"
#include "testedit/UserSelect.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// TestExists compares with existing case-sensitively, as QStringList::contains does by default,
// and CreateTest records the ID and reports success without making anything.
class Catalogue : public TestCatalogue {
public:
    bool TestExists(const QString& testId) const override { return existing.contains(testId); }
    bool CreateTest(const QString& testId) override
    {
        created.append(testId);
        return true;
    }
    QStringList existing;
    QStringList created;
};

} // namespace

class tst_testdialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void listsEveryGroupButAdmins();
    void movesWriteAtOnce();
    void dialogsOnOneTestShareTheTable();
    void listsOddPermissionRows();
    void moveNeedsASelectedRow();

    void refusesAnExistingID();
    void refusesUnusableIDs_data();
    void refusesUnusableIDs();
    void createsAndGrantsToAdmin();

private:
    QStringList permissions(const QString& testId) const;
    UserSelect* dialog(const QString& testId);

    std::unique_ptr<TempDataRoot> m_root;
    std::unique_ptr<Groups> m_groups;
    QList<QPointer<QWidget>> m_windows;
    MsgBoxScript m_boxes;
};

void tst_testdialogs::init()
{
    // A new root and database per test function, so no permission row carries over; QVERIFY2
    // prints the root's error if either step fails.
    m_root = std::make_unique<TempDataRoot>();
    QVERIFY2(m_root->isValid() && m_root->openDatabase(), qPrintable(m_root->error()));
    m_groups = std::make_unique<Groups>();
    // Four groups in this order; the expected lists below keep it, minus Admins.
    for (const char* name : {"Staff", "Admins", "Pupils", "Visitors"})
        m_groups->Add(QLatin1String(name), QString(), false, QLatin1String(name));
}

void tst_testdialogs::cleanup()
{
    // Dialogs that already closed and deleted themselves leave a null QPointer, and deleting null
    // does nothing.
    for (const QPointer<QWidget>& window : std::as_const(m_windows))
        delete window.data();
    m_windows.clear();
    // The root goes after the windows, so no dialog outlives the database it was opened on.
    m_root.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

QStringList tst_testdialogs::permissions(const QString& testId) const
{
    QStringList groups;
    // ORDER BY rowid returns the rows in insertion order, which the list comparisons below depend
    // on.
    auto rows = QlmDB::OpenQuery(
        QStringLiteral("SELECT [Group] FROM TestPermissions WHERE TestID = ? ORDER BY rowid"), {testId});
    // A failed query leaves rows null and gives an empty list.
    for (; rows && !rows->IsEOF(); rows->MoveNext())
        groups.append(rows->Text(0));
    return groups;
}

UserSelect* tst_testdialogs::dialog(const QString& testId)
{
    auto* select = new UserSelect(*m_groups);
    // Tracked before SelectUsers shows it, so cleanup reaches the dialog even if a later check
    // fails.
    m_windows.append(select);
    select->SelectUsers(testId);
    return select;
}

void tst_testdialogs::listsEveryGroupButAdmins()
{
    UserSelect* select = dialog(QStringLiteral("T1"));
    QCOMPARE(select->objectName(), QStringLiteral("UserSelect"));
    QCOMPARE(select->windowTitle(), QStringLiteral("Test Authorizations: T1"));
    QVERIFY(select->isVisible());
    // Admins is not offered, and a test with no rows has nothing selected.
    QCOMPARE(select->AvailableGroups->keys(), (QStringList{"Staff", "Pupils", "Visitors"}));
    QCOMPARE(select->SelectedGroups->rowCount(), 0);
    QCOMPARE(select->AvailableGroups->headerItem()->text(0), QStringLiteral("Test"));
}

void tst_testdialogs::movesWriteAtOnce()
{
    UserSelect* select = dialog(QStringLiteral("T1"));
    select->AvailableGroups->selectRow(QStringLiteral("Pupils"));
    select->MoveRight->click();
    // The grant is in the table at once, with no Ok, and only for T1.
    QCOMPARE(permissions(QStringLiteral("T1")), QStringList{"Pupils"});
    QCOMPARE(select->AvailableGroups->keys(), (QStringList{"Staff", "Visitors"}));
    QCOMPARE(select->SelectedGroups->keys(), QStringList{"Pupils"});
    QVERIFY(permissions(QStringLiteral("T2")).isEmpty());

    select->SelectedGroups->selectRow(QStringLiteral("Pupils"));
    select->MoveLeft->click();
    QVERIFY(permissions(QStringLiteral("T1")).isEmpty());
    // A group moved back goes to the end of the available list, not to its old place.
    QCOMPARE(select->AvailableGroups->keys(), (QStringList{"Staff", "Visitors", "Pupils"}));
    QCOMPARE(select->SelectedGroups->rowCount(), 0);
}

void tst_testdialogs::dialogsOnOneTestShareTheTable()
{
    UserSelect* first = dialog(QStringLiteral("T1"));
    UserSelect* second = dialog(QStringLiteral("T1"));
    first->AvailableGroups->selectRow(QStringLiteral("Staff"));
    first->MoveRight->click();
    UserSelect* third = dialog(QStringLiteral("T1"));
    QCOMPARE(third->SelectedGroups->keys(), QStringList{"Staff"});
    QCOMPARE(third->AvailableGroups->keys(), (QStringList{"Pupils", "Visitors"}));

    // The second dialog still offers Staff; granting it again adds no second row.
    second->AvailableGroups->selectRow(QStringLiteral("Staff"));
    second->MoveRight->click();
    // Both dialogs granted Staff, yet T1 has a single Staff row.
    QCOMPARE(permissions(QStringLiteral("T1")), QStringList{"Staff"});
}

void tst_testdialogs::listsOddPermissionRows()
{
    // Rows written directly: Admins, which the dialog does not offer; "Gone", which matches no
    // group and appears twice; and Staff.
    for (const char* group : {"Admins", "Gone", "Gone", "Staff"})
        QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO TestPermissions (TestID, [Group]) VALUES (?, ?)"),
                          {QStringLiteral("T1"), QLatin1String(group)});
    UserSelect* select = dialog(QStringLiteral("T1"));
    // Each group is listed once among the selected, even one absent from Groups and one the table
    // holds twice.
    QCOMPARE(select->SelectedGroups->keys(), (QStringList{"Admins", "Gone", "Staff"}));
    QCOMPARE(select->AvailableGroups->keys(), (QStringList{"Pupils", "Visitors"}));
    select->SelectedGroups->selectRow(QStringLiteral("Gone"));
    select->MoveLeft->click();
    // Moving "Gone" back deletes both of its rows and keeps the others in order.
    QCOMPARE(permissions(QStringLiteral("T1")), (QStringList{"Admins", "Staff"}));
}

void tst_testdialogs::moveNeedsASelectedRow()
{
    UserSelect* select = dialog(QStringLiteral("T1"));
    // With no row selected in either list, neither move button changes anything.
    select->AvailableGroups->clearSelection();
    select->MoveRight->click();
    select->MoveLeft->click();
    QVERIFY(permissions(QStringLiteral("T1")).isEmpty());
    QCOMPARE(select->AvailableGroups->rowCount(), 3);
    QPointer<UserSelect> closing = select;
    select->Ok->click();
    // Ok closes the dialog, which is destroyed once events run.
    QTRY_VERIFY(closing.isNull());
}

void tst_testdialogs::refusesAnExistingID()
{
    Catalogue catalogue;
    catalogue.existing = {QStringLiteral("T1")};
    UsersClass users;
    // The dialog has no parent, so m_windows keeps it for cleanup.
    auto* create = new NewTest(catalogue, users);
    m_windows.append(create);
    create->show();
    QCOMPARE(create->windowTitle(), QStringLiteral("Create Test"));
    create->newID->setText(QStringLiteral("T1"));
    // Queued before the click that shows the box.
    m_boxes.expect(QStringLiteral("Error: TestID already exists"));
    create->Create->click();
    QVERIFY(catalogue.created.isEmpty());
    // A refused ID leaves the dialog open with the typed text in place, ready to be corrected.
    QVERIFY(create->isVisible());
    QCOMPARE(create->newID->text(), QStringLiteral("T1"));
}

void tst_testdialogs::refusesUnusableIDs_data()
{
    QTest::addColumn<QString>("testId");
    // Each row's name gives what its ID would clash with: nothing typed, a path out of the tests
    // folder, the test list file, or characters used as separators.
    QTest::newRow("empty") << "";
    QTest::newRow("outside the folder") << "../Scores";
    QTest::newRow("test list file") << "tests";
    QTest::newRow("control character") << "T\r\n1";
    QTest::newRow("list separator") << "T|1";
    QTest::newRow("allowed-tests separator") << "T,1";
    QTest::newRow("session separators") << "T;Test=1";
}

void tst_testdialogs::refusesUnusableIDs()
{
    QFETCH(QString, testId);
    Catalogue catalogue;
    UsersClass users;
    auto* create = new NewTest(catalogue, users);
    m_windows.append(create);
    create->newID->setText(testId);
    m_boxes.expect(QStringLiteral("Error: Invalid TestID"));
    // Every row expects the same box and no call to CreateTest.
    create->Create->click();
    QVERIFY(catalogue.created.isEmpty());
}

void tst_testdialogs::createsAndGrantsToAdmin()
{
    Catalogue catalogue;
    // "t1" is taken, yet "T1" is created: the case-sensitive fake reports T1 as new, so NewTest
    // leaves letter case to the catalogue.
    catalogue.existing = {QStringLiteral("t1")};
    UsersClass users;
    const UsersClass::UserPtr admin =
        users.Add(QStringLiteral("Admin"), QString(), 0, QStringLiteral("Admin"));
    // Admin starts with one allowed test, "A".
    admin->AllowedTests = QStringLiteral("A");
    QPointer<NewTest> create = new NewTest(catalogue, users);
    create->show();
    create->newID->setText(QStringLiteral("T1"));
    create->Create->click();
    QCOMPARE(catalogue.created, QStringList{"T1"});
    // The new ID is appended, after a comma, to the allowed tests of the user named Admin.
    QCOMPARE(admin->AllowedTests, QStringLiteral("A,T1"));
    // A successful create closes the dialog, which is destroyed once events run.
    QTRY_VERIFY(create.isNull());

    // Without "Admin" the test is created all the same.
    UsersClass nobody;
    QPointer<NewTest> again = new NewTest(catalogue, nobody);
    again->newID->setText(QStringLiteral("T2"));
    again->Create->click();
    QCOMPARE(catalogue.created, (QStringList{"T1", "T2"}));
    QTRY_VERIFY(again.isNull());
}

QTEST_MAIN(tst_testdialogs)
#include "tst_testdialogs.moc"
