/*
 * Tests the group editing window against a console fixture's database, seeded per test with three
 * groups: Admins, which can monitor, then Staff and Pupils, which cannot. The same groups are
 * loaded into an in-memory Groups collection, and the window is built from it. Each test clicks
 * rows in the window's list and its Add/Update and Delete buttons. It then compares the Groups
 * table, the collection's names and the list's keys. Message boxes are scripted: a test declares
 * the expected text before the click, and cleanup verifies the script after the window and fixture
 * are destroyed.
 */
#include "admin/GroupEdit.h"
#include "model/Groups.h"
#include "server/console/ReportList.h"
#include "server/console/ServerConsole.h"
#include "storage/QlmDB.h"
#include "storage/TestDBFunctions.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// "Group|Description|CanMonitor" of every Groups row, in table order.
QStringList tableRows()
{
    QStringList rows;
    // Ordering by rowid gives insertion order, so a record updated in place keeps its position
    // while one replaced by a fresh insert moves to the end.
    auto query = QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Groups ORDER BY rowid"));
    // A null query leaves the list empty instead of failing here; the comparisons that follow then
    // fail.
    for (; query && !query->IsEOF(); query->MoveNext())
        rows.append(query->Text(0) + u'|' + query->Text(1) + u'|' + query->Text(2));
    return rows;
}

// Names come in the collection's enumeration order, which shows where the window placed an added
// or updated group.
QStringList groupNames(const Groups& groups)
{
    QStringList names;
    for (const Groups::GroupPtr& group : groups.NewEnum())
        names.append(group->GroupName);
    return names;
}

} // namespace

class tst_groupedit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void opensWithAdminsProtected();
    void placement();
    void addStoresFlag();
    void renameReplacesRecord();
    void updateKeepsNameAndMovesLast();
    void takenOrEmptyNamesAreRefused_data();
    void takenOrEmptyNamesAreRefused();
    void updateAfterDeleteWritesNothing();
    void deleteRemovesGroup();

private:
    void click(const QString& name);
    void seed();

    std::unique_ptr<ConsoleFixture> m_f;
    // The window is built from this collection, and the tests expect its adds, renames and deletes
    // to show up here.
    Groups m_groups;
    std::unique_ptr<GroupEdit> m_window;
    MsgBoxScript m_boxes;
};

void tst_groupedit::init()
{
    m_f = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_f->error().isEmpty(), qPrintable(m_f->error()));
    // The collection is reset first so that groups loaded for the previous test do not add to this
    // test's seed.
    m_groups = Groups();
    seed();
    m_window = std::make_unique<GroupEdit>(m_f->console(), m_groups);
    // With delete-on-close off, the unique_ptr stays the only owner, and resetting it cannot
    // delete a widget that Qt already deleted.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
}

void tst_groupedit::cleanup()
{
    // The window is destroyed before the fixture because it was built on the fixture's console.
    m_window.reset();
    m_f.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

void tst_groupedit::seed()
{
    // Insertion order fixes the rowid order Admins, Staff, Pupils that every expected table list
    // relies on.
    m_f->addGroup(QStringLiteral("Admins"), true);
    m_f->addGroup(QStringLiteral("Staff"), false);
    m_f->addGroup(QStringLiteral("Pupils"), false);
    TestDBFunctions::LoadGroups(m_groups);
}

void tst_groupedit::click(const QString& name)
{
    QTreeWidgetItem* row = m_window->GroupSel->row(name);
    QVERIFY(row);
    const QRect area = m_window->GroupSel->visualItemRect(row);
    m_window->show();
    // The click lands at the centre of the row's rectangle, and the comparison below proves the
    // click really selected that row.
    QTest::mouseClick(m_window->GroupSel->viewport(), Qt::LeftButton, {}, area.center());
    QCOMPARE(m_window->GroupSel->selectedKey(), name);
}

void tst_groupedit::opensWithAdminsProtected()
{
    QCOMPARE(m_window->GroupSel->keys(), (QStringList{"Admins", "Staff", "Pupils"}));
    QCOMPARE(m_window->GroupSel->cell(QStringLiteral("Admins"), GroupEdit::ColCanMonitor),
             QStringLiteral("Yes"));
    // The first row is selected on filling: "Admins", so Delete starts disabled.
    QVERIFY(!m_window->Delete->isEnabled());
    QCOMPARE(m_window->Add->text(), QStringLiteral("&Add"));
    click(QStringLiteral("Admins"));
    // When Admins is selected, the edit frame is disabled. Selecting Staff enables it and Delete,
    // loads its name, and relabels Add as Update.
    QVERIFY(!m_window->Frame1->isEnabled());
    click(QStringLiteral("Staff"));
    QVERIFY(m_window->Frame1->isEnabled());
    QVERIFY(m_window->Delete->isEnabled());
    QCOMPARE(m_window->GName->text(), QStringLiteral("Staff"));
    QCOMPARE(m_window->Add->text(), QStringLiteral("&Update"));
}

void tst_groupedit::placement()
{
    m_f->console().move(80, 60);
    GroupEdit window(m_f->console(), m_groups);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    // The window opens at the console's left edge and 300 / 15 = 20 pixels below its top, which is
    // (80, 80) here.
    QCOMPARE(window.pos(), QPoint(80, 60 + 300 / 15));
}

void tst_groupedit::addStoresFlag()
{
    m_window->GName->setText(QStringLiteral("Teachers"));
    // The apostrophe and double quotes must reach the table unchanged.
    m_window->GDescription->setPlainText(QStringLiteral("It's \"us\""));
    m_window->GCanMonitor->setChecked(true);
    QTest::mouseClick(m_window->Add, Qt::LeftButton);
    QCOMPARE(tableRows().last(), QStringLiteral("Teachers|It's \"us\"|1"));
    QCOMPARE(m_window->GroupSel->cell(QStringLiteral("Teachers"), GroupEdit::ColCanMonitor),
             QStringLiteral("Yes"));
    QCOMPARE(groupNames(m_groups).last(), QStringLiteral("Teachers"));
    // A successful add leaves the name, description and flag cleared for the next entry.
    QVERIFY(m_window->GName->text().isEmpty() && m_window->GDescription->toPlainText().isEmpty());
    QVERIFY(!m_window->GCanMonitor->isChecked());
}

void tst_groupedit::renameReplacesRecord()
{
    // A user in Staff still reads Staff after the rename, so the rename does not rewrite Users.
    QlmDB::ExecuteSQL(
        QStringLiteral("INSERT INTO Users (Username, Password, [Group]) VALUES ('Sam', '*', 'Staff')"));
    click(QStringLiteral("Staff"));
    m_window->GName->setText(QStringLiteral("Teachers"));
    m_window->GDescription->setPlainText(QStringLiteral("New"));
    QTest::mouseClick(m_window->Add, Qt::LeftButton);
    // Staff's record is gone and Teachers is appended last, so a rename deletes the old record and
    // inserts a new one.
    QCOMPARE(tableRows(), (QStringList{"Admins||1", "Pupils||0", "Teachers|New|0"}));
    QCOMPARE(m_window->GroupSel->keys(), (QStringList{"Admins", "Pupils", "Teachers"}));
    QCOMPARE(groupNames(m_groups), (QStringList{"Admins", "Pupils", "Teachers"}));
    auto users = QlmDB::OpenQuery(QStringLiteral("SELECT [Group] FROM Users"));
    QCOMPARE(users->Text(0), QStringLiteral("Staff"));
    QCOMPARE(m_window->Add->text(), QStringLiteral("&Add"));
}

void tst_groupedit::updateKeepsNameAndMovesLast()
{
    click(QStringLiteral("Staff"));
    m_window->GCanMonitor->setChecked(true);
    QTest::mouseClick(m_window->Add, Qt::LeftButton);
    // For an update that keeps the name, the table row stays in place and the list keeps its
    // order, but the collection moves Staff to the end.
    QCOMPARE(tableRows(), (QStringList{"Admins||1", "Staff||1", "Pupils||0"}));
    QCOMPARE(groupNames(m_groups), (QStringList{"Admins", "Pupils", "Staff"}));
    QCOMPARE(m_window->GroupSel->keys(), (QStringList{"Admins", "Staff", "Pupils"}));
    QCOMPARE(m_window->GroupSel->cell(QStringLiteral("Staff"), GroupEdit::ColCanMonitor),
             QStringLiteral("Yes"));
}

void tst_groupedit::takenOrEmptyNamesAreRefused_data()
{
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    const QString program = QStringLiteral("Quillmere");
    const QString taken = QStringLiteral("Group already exists");
    const QString empty = QStringLiteral("Please enter a group name.");
    const QString invalid = QStringLiteral("Invalid group name");
    const QString error = QStringLiteral("Error");
    // "staff" and "PUPILS" are refused against the seeded names regardless of case. A name of one
    // space counts as empty. A '|' is refused under the title "Error", not the program name.
    QTest::newRow("add taken") << false << QStringLiteral("staff") << taken << program;
    QTest::newRow("add empty") << false << QString() << empty << program;
    QTest::newRow("add with separator") << false << QStringLiteral("Evening|Staff") << invalid << error;
    QTest::newRow("rename taken") << true << QStringLiteral("PUPILS") << taken << program;
    QTest::newRow("rename empty") << true << QStringLiteral(" ") << empty << program;
    QTest::newRow("rename with separator") << true << QStringLiteral("Staff|") << invalid << error;
}

void tst_groupedit::takenOrEmptyNamesAreRefused()
{
    QFETCH(bool, rename);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QString, title);
    if (rename)
        click(QStringLiteral("Staff"));
    m_window->GName->setText(name);
    // The expectation must be registered before the click, because the box appears during the
    // click.
    m_boxes.expect(message);
    QTest::mouseClick(m_window->Add, Qt::LeftButton);
    QCOMPARE(m_boxes.shownTexts(), QStringList{message});
    QCOMPARE(m_boxes.shown().last().title, title);
    // Every refusal leaves the table, the collection and the list exactly as seeded.
    QCOMPARE(tableRows(), (QStringList{"Admins||1", "Staff||0", "Pupils||0"}));
    QCOMPARE(groupNames(m_groups), (QStringList{"Admins", "Staff", "Pupils"}));
    QCOMPARE(m_window->GroupSel->rowCount(), 3);
}

void tst_groupedit::updateAfterDeleteWritesNothing()
{
    click(QStringLiteral("Staff"));
    QTest::mouseClick(m_window->Delete, Qt::LeftButton);
    // After Delete, the button still reads Update. Clicking it reports the missing group, writes
    // nothing, and switches the button back to Add.
    QCOMPARE(m_window->Add->text(), QStringLiteral("&Update"));
    m_boxes.expect(QStringLiteral("The group no longer exists."));
    QTest::mouseClick(m_window->Add, Qt::LeftButton);
    QCOMPARE(tableRows(), (QStringList{"Admins||1", "Pupils||0"}));
    QCOMPARE(m_window->Add->text(), QStringLiteral("&Add"));
}

void tst_groupedit::deleteRemovesGroup()
{
    click(QStringLiteral("Pupils"));
    QTest::mouseClick(m_window->Delete, Qt::LeftButton);
    QCOMPARE(tableRows(), (QStringList{"Admins||1", "Staff||0"}));
    QCOMPARE(groupNames(m_groups), (QStringList{"Admins", "Staff"}));
    QVERIFY(!m_window->GroupSel->hasRow(QStringLiteral("Pupils")));
    // Another row is selected now and decides Delete.
    QVERIFY(m_window->GroupSel->selectedRow());
    // Delete is enabled only when the newly selected row is not Admins.
    QCOMPARE(m_window->Delete->isEnabled(), m_window->GroupSel->selectedKey() != QStringLiteral("Admins"));
}

QTEST_MAIN(tst_groupedit)
#include "tst_groupedit.moc"
