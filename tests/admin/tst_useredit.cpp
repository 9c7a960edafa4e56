/*
 * Drives the UserEdit window, opened through an AdminWindowFactory on a ConsoleFixture's console.
 * It checks what each save leaves in the console's UserData, in the Users table read back with
 * tableRow, and in the console's user list. editUser and addUser open a window through the factory
 * and find it again through the User's UserWnd link, while save clicks Save and waits because
 * password hashing completes through the event loop. A test that expects a message box registers
 * its text with m_boxes first, and cleanup releases the windows and fixture before
 * QUILL_VERIFY_BOXES checks the boxes against what was expected.
 */
#include "admin/AdminWindowFactory.h"
#include "admin/UserEdit.h"
#include "model/Groups.h"
#include "server/console/ServerConsole.h"
#include "storage/QlmDB.h"
#include "storage/TestDBFunctions.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

// Username|Password|Group of the table row, or "<no row>".
QString tableRow(const QString& name)
{
    auto rows = QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Users WHERE Username = ?"), {name});
    // A failed query is reported the same way as a missing row.
    if (!rows || rows->IsEOF())
        return QStringLiteral("<no row>");
    // Columns are read by position from SELECT *, so this relies on Username, Password and Group
    // being the first three columns of Users.
    return rows->Text(0) + u'|' + rows->Text(1) + u'|' + rows->Text(2);
}

} // namespace

class tst_useredit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void addUserStoresCapitalisedNameWithMarker();
    void addUserWithPasswordStoresHashOnly();
    void passwordBoxNeverHoldsStoredForm_data();
    void passwordBoxNeverHoldsStoredForm();
    void saveCompletesAfterWindowCloses();
    void takenNamesAreRefused_data();
    void takenNamesAreRefused();
    void unsafeNamesAreRefused_data();
    void unsafeNamesAreRefused();
    void renameKeepsScoresUnderOldName();
    void renameOfConnectedUserIsRefused();
    void caseOnlyRenameIsAllowed();
    void saveWithoutChangeRewritesRow();
    void saveOfMemoryOnlyDefaultInsertsRow();
    void specialUsersCanBeRenamed_data();
    void specialUsersCanBeRenamed();
    void saveOfDeletedUserWritesNothing();
    void importFillsSessionAndDisablesPassword();
    void infoModeForSpecialUsers();
    void closeUnlinksOnlyItsOwnUser();
    void authLabelFollowsGroup();
    void addLayout();

private:
    QPointer<UserEdit> editUser(const QString& name);
    QPointer<UserEdit> addUser();
    void save(UserEdit* window);

    std::unique_ptr<ConsoleFixture> m_f;
    // Rebuilt in init on the fixture's console and the Groups singleton.
    std::unique_ptr<AdminWindowFactory> m_windows;
    // Kept across tests; the boxes each test expected are checked in cleanup.
    MsgBoxScript m_boxes;
};

void tst_useredit::init()
{
    m_f = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_f->error().isEmpty(), qPrintable(m_f->error()));
    m_windows = std::make_unique<AdminWindowFactory>(m_f->console(), Groups::Instance(), OptionHooks{});
    // Two groups for every test: authLabelFollowsGroup relies on Staff being index 0 and Admins
    // index 1.
    m_f->console().UserGroups = {QStringLiteral("Staff"), QStringLiteral("Admins")};
}

void tst_useredit::cleanup()
{
    // The factory was built from m_f's console, so it is released before the fixture.
    m_windows.reset();
    m_f.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

QPointer<UserEdit> tst_useredit::editUser(const QString& name)
{
    // EditUser links the new window into the User's UserWnd; qobject_cast yields null when no
    // window was linked.
    const UsersClass::UserPtr user = m_f->console().UserData().Item(name);
    m_windows->EditUser(user);
    return qobject_cast<UserEdit*>(user->UserWnd.object());
}

QPointer<UserEdit> tst_useredit::addUser()
{
    // A new User named UserEdit::NewUserName is what AddUser takes to open an empty add form.
    auto placeholder = std::make_shared<User>();
    placeholder->Username = QString::fromLatin1(UserEdit::NewUserName);
    m_windows->AddUser(placeholder);
    return qobject_cast<UserEdit*>(placeholder->UserWnd.object());
}

void tst_useredit::save(UserEdit* window)
{
    // The window may delete itself once the save succeeds, so it is watched through a guard.
    QPointer<UserEdit> guard(window);
    QTest::mouseClick(window->Save, Qt::LeftButton);
    // Hashing runs on a worker; the window closes once the save is through, or stays open
    // with Save enabled again when it was refused.
    QTRY_VERIFY(!guard || !guard->isVisible() || guard->Save->isEnabled());
}

void tst_useredit::addUserStoresCapitalisedNameWithMarker()
{
    QPointer<UserEdit> window = addUser();
    QVERIFY(window);
    // While adding, the title keeps showing NEW USER even after a name is typed, unlike the rename
    // at 516 where the title follows the box.
    QCOMPARE(window->windowTitle(), QStringLiteral("User Properties - NEW USER"));
    QVERIFY(window->Username->text().isEmpty());
    QTest::keyClicks(window->Username, QStringLiteral("bob"));
    QCOMPARE(window->windowTitle(), QStringLiteral("User Properties - NEW USER"));
    window->UserGroup->setEditText(QStringLiteral("Staff"));
    save(window);
    QTRY_VERIFY(!window);
    const UsersClass::UserPtr bob = m_f->console().UserData().Item(QStringLiteral("Bob"));
    QVERIFY(bob);
    // The typed "bob" is stored capitalised as "Bob", and an empty password box stores "*".
    QCOMPARE(bob->Username, QStringLiteral("Bob"));
    QCOMPARE(bob->Password, QStringLiteral("*"));
    QCOMPARE(bob->Group, QStringLiteral("Staff"));
    QVERIFY(!bob->IsEditing);
    QCOMPARE(tableRow(QStringLiteral("Bob")), QStringLiteral("Bob|*|Staff"));
    // A user who has never connected shows "No" in the active column.
    QCOMPARE(m_f->console().Users->cell(QStringLiteral("Bob"), ServerConsole::ColActive),
             QStringLiteral("No"));

    // With "Show only active users" ticked no row is added.
    m_f->console().ShowActiveOnly->setChecked(true);
    window = addUser();
    QTest::keyClicks(window->Username, QStringLiteral("carol"));
    save(window);
    // Carol is still stored; only the console's list leaves her out.
    QTRY_VERIFY(m_f->console().UserData().Item(QStringLiteral("Carol")));
    QVERIFY(!m_f->console().IsUserInList(QStringLiteral("Carol")));
}

void tst_useredit::addUserWithPasswordStoresHashOnly()
{
    QPointer<UserEdit> window = addUser();
    QTest::keyClicks(window->Username, QStringLiteral("dora"));
    QTest::keyClicks(window->Password, QStringLiteral("s3cret"));
    save(window);
    QTRY_VERIFY(!window);
    const UsersClass::UserPtr dora = m_f->console().UserData().Item(QStringLiteral("Dora"));
    QVERIFY(dora);
    // Only the marked hash is kept in memory and in the table. The group was left empty, so the
    // table row ends in a bare "|".
    QVERIFY(dora->Password.startsWith(QLatin1String(TestDBFunctions::PasswordMarker)));
    QVERIFY(TestDBFunctions::PasswordMatches(dora->Password, QStringLiteral("s3cret")));
    QCOMPARE(tableRow(QStringLiteral("Dora")),
             QStringLiteral("Dora|") + dora->Password + QStringLiteral("|"));

    // Reopened, the box holds a masked stand-in for the password; saving it untouched keeps it.
    window = editUser(QStringLiteral("Dora"));
    QVERIFY(window);
    QCOMPARE(window->Password->echoMode(), QLineEdit::Password);
    const QString stored = dora->Password;
    save(window);
    QTRY_VERIFY(!window);
    // Saving the untouched box keeps the exact stored string, so no new hash is made.
    QCOMPARE(dora->Password, stored);
}

void tst_useredit::passwordBoxNeverHoldsStoredForm_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("hashedBefore");
    QTest::addColumn<QString>("typed");
    // Backspaces pressed after typing.
    QTest::addColumn<int>("erased");
    // "=": the stored value is kept; "*": the no-password marker; else the password it must match.
    QTest::addColumn<QString>("expected");
    QTest::newRow("untouched keeps the hash") << "old" << true << QString() << 0 << "=";
    QTest::newRow("typed password") << "old" << true << "n3w" << 0 << "n3w";
    // Text shaped like a stored hash is still treated as a typed password and hashed again, which
    // the check at 421 confirms.
    QTest::newRow("typed text that looks hashed")
        << "old" << true << "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA" << 0
        << "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA";
    QTest::newRow("one character typed and erased") << "old" << true << "x" << 1 << "*";
    QTest::newRow("password erased") << "old" << true << QString() << 1 << "*";
    // A clear-text password from an older file survives an untouched save unchanged.
    QTest::newRow("untouched clear password of an older file")
        << "legacy" << false << QString() << 0 << "legacy";
    QTest::newRow("no password, untouched") << "*" << false << QString() << 0 << "*";
    QTest::newRow("no password, typed and erased") << "*" << false << "ab" << 2 << "*";
}

// The box never holds the stored form. An account with a password shows a masked stand-in that
// keeps it; an empty box, whether it was touched or not, saves no password and says so.
void tst_useredit::passwordBoxNeverHoldsStoredForm()
{
    QFETCH(QString, before);
    QFETCH(bool, hashedBefore);
    QFETCH(QString, typed);
    QFETCH(int, erased);
    QFETCH(QString, expected);
    // Either a hash of before or before itself, kept as clear text.
    const QString stored = hashedBefore ? TestDBFunctions::HashPassword(before) : before;
    m_f->addUser(QStringLiteral("Anna"), stored, QStringLiteral("Staff"));
    QPointer<UserEdit> window = editUser(QStringLiteral("Anna"));
    QVERIFY(window);
    QCOMPARE(window->Password->echoMode(), QLineEdit::Password);
    QVERIFY(!window->Password->text().contains(stored));
    // The box is empty only for an account without a password, marked "*".
    QCOMPARE(window->Password->text().isEmpty(), before == QLatin1String("*"));
    QTest::keyClicks(window->Password, typed);
    for (int i = 0; i < erased; ++i)
        QTest::keyClick(window->Password, Qt::Key_Backspace);
    QCOMPARE(window->Password->placeholderText(), QStringLiteral("(no password)"));
    // An empty box after typing and erasing means no password, even when the account had one
    // before.
    QCOMPARE(window->Password->text().isEmpty(), expected == QLatin1String("*"));
    save(window);
    QTRY_VERIFY(!window);

    const QString saved = m_f->console().UserData().Item(QStringLiteral("Anna"))->Password;
    QCOMPARE(tableRow(QStringLiteral("Anna")), QStringLiteral("Anna|") + saved + QStringLiteral("|Staff"));
    if (expected == QLatin1String("=")) {
        QCOMPARE(saved, stored);
    } else if (expected == QLatin1String("*")) {
        QCOMPARE(saved, QStringLiteral("*"));
    } else {
        QCOMPARE(TestDBFunctions::StoredPasswordKind(saved), TestDBFunctions::PasswordKind::Hashed);
        QVERIFY(saved != expected);
        QVERIFY(TestDBFunctions::PasswordMatches(saved, expected));
        // A new password must no longer match the old one, unless it is the same text.
        QVERIFY(before == expected || !TestDBFunctions::PasswordMatches(saved, before));
    }
}

void tst_useredit::saveCompletesAfterWindowCloses()
{
    QPointer<UserEdit> window = addUser();
    QTest::keyClicks(window->Username, QStringLiteral("erin"));
    QTest::keyClicks(window->Password, QStringLiteral("pa55"));
    window->UserGroup->setEditText(QStringLiteral("Staff"));
    QTest::mouseClick(window->Save, Qt::LeftButton);
    // The hashing resumes only through the event loop: the window is gone before it ends.
    window->close();
    // The close schedules deferred deletion, and sending the posted DeferredDelete events now
    // destroys the window before hashing can finish.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
    // The user appears only once hashing completes through the event loop.
    QTRY_VERIFY(m_f->console().UserData().Item(QStringLiteral("Erin")));
    const UsersClass::UserPtr erin = m_f->console().UserData().Item(QStringLiteral("Erin"));
    QVERIFY(TestDBFunctions::PasswordMatches(erin->Password, QStringLiteral("pa55")));
    QCOMPARE(erin->Group, QStringLiteral("Staff"));
    QVERIFY(!erin->IsEditing);
    QCOMPARE(tableRow(QStringLiteral("Erin")),
             QStringLiteral("Erin|") + erin->Password + QStringLiteral("|Staff"));
    // ShowActiveOnly is off here, so the new user also enters the console's list.
    QVERIFY(m_f->console().IsUserInList(QStringLiteral("Erin")));
}

void tst_useredit::takenNamesAreRefused_data()
{
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QString>("typed");
    QTest::newRow("add, exact") << false << QStringLiteral("Anna");
    // "anna" is capitalised to "Anna" and collides, and "ANNA" collides too, so names are compared
    // regardless of case.
    QTest::newRow("add, first letter small") << false << QStringLiteral("anna");
    QTest::newRow("add, other case") << false << QStringLiteral("ANNA");
    // The rename rows try to rename Ben to a spelling of Anna's name.
    QTest::newRow("rename") << true << QStringLiteral("anna");
    QTest::newRow("rename, other case") << true << QStringLiteral("aNNA");
}

void tst_useredit::takenNamesAreRefused()
{
    QFETCH(bool, rename);
    QFETCH(QString, typed);
    m_f->addUser(QStringLiteral("Anna"), QStringLiteral("*"), QStringLiteral("Staff"));
    m_f->addUser(QStringLiteral("Ben"), QStringLiteral("*"), QStringLiteral("Staff"));
    QPointer<UserEdit> window = rename ? editUser(QStringLiteral("Ben")) : addUser();
    QVERIFY(window);
    window->Username->setText(typed);
    m_boxes.expect(QStringLiteral("User already exists"));
    save(window);
    QVERIFY(window && window->isVisible());
    QCOMPARE(m_boxes.shown().last().title, QStringLiteral("Error"));
    QCOMPARE(m_boxes.shown().last().icon, qm::MsgIcon::Information);
    // Four users means the two accounts the fixture starts with plus Anna and Ben: nothing was
    // added or lost.
    QCOMPARE(m_f->console().UserData().Count(), 4);
    QVERIFY(m_f->console().UserData().Item(QStringLiteral("Ben")));
    QCOMPARE(tableRow(QStringLiteral("Ben")), QStringLiteral("Ben|*|Staff"));
    // A refused save leaves the window open and the user still marked as being edited.
    QVERIFY(window->DialogUser()->IsEditing);
}

void tst_useredit::unsafeNamesAreRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << QString();
    QTest::newRow("path") << QStringLiteral("../etc");
    QTest::newRow("slash") << QStringLiteral("a/b");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("bar") << QStringLiteral("a|b");
    QTest::newRow("comma") << QStringLiteral("a,b");
    QTest::newRow("line break") << QStringLiteral("a\r\nb");
    QTest::newRow("blank around") << QStringLiteral(" Eve");
    QTest::newRow("guest key") << QStringLiteral("guest7");
    QTest::newRow("placeholder") << QStringLiteral("*NEW USER*");
}

void tst_useredit::unsafeNamesAreRefused()
{
    QFETCH(QString, typed);
    QPointer<UserEdit> window = addUser();
    window->Username->setText(typed);
    m_boxes.expect(QStringLiteral("Invalid username"));
    save(window);
    QVERIFY(window && window->isVisible());
    // Only the fixture's two starting accounts remain, and the count below shows that neither of
    // them is stored in the table.
    QCOMPARE(m_f->console().UserData().Count(), 2);
    auto rows = QlmDB::OpenQuery(QStringLiteral("SELECT count(*) FROM Users"));
    QCOMPARE(rows->Number(0), 0);
}

void tst_useredit::renameKeepsScoresUnderOldName()
{
    m_f->addUser(QStringLiteral("Anna"), QStringLiteral("*"), QStringLiteral("Staff"));
    TestDBFunctions::InsertScore(QStringLiteral("Anna"), QStringLiteral("T1"), QStringLiteral("7"),
                                 QStringLiteral("10"));
    const UsersClass::UserPtr anna = m_f->console().UserData().Item(QStringLiteral("Anna"));
    anna->AllowedTests = QStringLiteral("T1");
    QPointer<UserEdit> window = editUser(QStringLiteral("Anna"));
    window->Username->setText(QStringLiteral("Anne"));
    // When an existing user is renamed, the title follows the typed name.
    QCOMPARE(window->windowTitle(), QStringLiteral("User Properties - Anne"));
    window->UserGroup->setEditText(QStringLiteral("Teachers"));
    save(window);
    QTRY_VERIFY(!window);
    QVERIFY(!m_f->console().UserData().Item(QStringLiteral("Anna")));
    const UsersClass::UserPtr anne = m_f->console().UserData().Item(QStringLiteral("Anne"));
    QVERIFY(anne);
    QCOMPARE(anne->Group, QStringLiteral("Teachers"));
    // Allowed tests move with the account to its new name, while its scores stay under the old
    // one.
    QCOMPARE(anne->AllowedTests, QStringLiteral("T1"));
    QVERIFY(!anna->IsEditing);
    QCOMPARE(tableRow(QStringLiteral("Anne")), QStringLiteral("Anne|*|Teachers"));
    QCOMPARE(tableRow(QStringLiteral("Anna")), QStringLiteral("<no row>"));
    auto scores = QlmDB::OpenQuery(QStringLiteral("SELECT [User] FROM Scores"));
    QCOMPARE(scores->Text(0), QStringLiteral("Anna"));
    QVERIFY(!m_f->console().IsUserInList(QStringLiteral("Anna")));
    QCOMPARE(m_f->console().Users->cell(QStringLiteral("Anne"), ServerConsole::ColActive),
             QStringLiteral("No"));
}

void tst_useredit::renameOfConnectedUserIsRefused()
{
    m_f->addUser(QStringLiteral("Anna"), QStringLiteral("*"), QStringLiteral("Staff"));
    const UsersClass::UserPtr anna = m_f->console().UserData().Item(QStringLiteral("Anna"));
    // The rename is refused while the user is connected, and the same User object stays under the
    // old name.
    anna->SetIsConnected(true);
    QPointer<UserEdit> window = editUser(QStringLiteral("Anna"));
    window->Username->setText(QStringLiteral("Anne"));
    m_boxes.expect(QStringLiteral("Cannot rename a user who is logged on"));
    save(window);
    QVERIFY(window && window->isVisible());
    QCOMPARE(m_f->console().UserData().Item(QStringLiteral("Anna")), anna);
    QCOMPARE(tableRow(QStringLiteral("Anna")), QStringLiteral("Anna|*|Staff"));
}

void tst_useredit::caseOnlyRenameIsAllowed()
{
    m_f->addUser(QStringLiteral("Anna"), QStringLiteral("*"), QStringLiteral("Staff"));
    QPointer<UserEdit> window = editUser(QStringLiteral("Anna"));
    window->Username->setText(QStringLiteral("ANNA"));
    save(window);
    QTRY_VERIFY(!window);
    // Lookups ignore case, so "anna" finds the account now spelled ANNA. Since the name belongs to
    // the account itself, the taken-name check does not refuse it.
    QCOMPARE(m_f->console().UserData().Item(QStringLiteral("anna"))->Username, QStringLiteral("ANNA"));
    QCOMPARE(tableRow(QStringLiteral("anna")), QStringLiteral("ANNA|*|Staff"));
    QVERIFY(m_f->console().IsUserInList(QStringLiteral("ANNA")));
}

void tst_useredit::saveWithoutChangeRewritesRow()
{
    // Stored as "alice" in the table, loaded capitalised: the update must still find the row.
    QlmDB::ExecuteSQL(
        QStringLiteral("INSERT INTO Users (Username, Password, [Group]) VALUES ('alice', '*', 'Staff')"));
    TestDBFunctions::LoadUsers(m_f->console());
    m_f->console().UpdateUsersList(QStringLiteral("ForceFullRefresh"));
    QPointer<UserEdit> window = editUser(QStringLiteral("Alice"));
    QVERIFY(window);
    window->UserGroup->setEditText(QStringLiteral("Admins"));
    save(window);
    QTRY_VERIFY(!window);
    auto rows = QlmDB::OpenQuery(QStringLiteral("SELECT count(*) FROM Users"));
    // One row after saving shows that the update found the lower-case row rather than inserting a
    // new one.
    QCOMPARE(rows->Number(0), 1);
    QCOMPARE(tableRow(QStringLiteral("Alice")), QStringLiteral("Alice|*|Admins"));
    QCOMPARE(m_f->console().UserData().Item(QStringLiteral("Alice"))->Group, QStringLiteral("Admins"));
}

void tst_useredit::saveOfMemoryOnlyDefaultInsertsRow()
{
    // Default exists only in memory at the start.
    QCOMPARE(tableRow(QStringLiteral("Default")), QStringLiteral("<no row>"));
    QPointer<UserEdit> window = editUser(QStringLiteral("Default"));
    QVERIFY(window);
    // InfoOk dismisses the info panel, which enables the fields and Save.
    QTest::mouseClick(window->InfoOk, Qt::LeftButton);
    window->UserGroup->setEditText(QStringLiteral("Guests"));
    save(window);
    QTRY_VERIFY(!window);
    QCOMPARE(tableRow(QStringLiteral("Default")), QStringLiteral("Default|*|Guests"));
}

void tst_useredit::specialUsersCanBeRenamed_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Default") << QStringLiteral("Default");
    QTest::newRow("Admin") << QStringLiteral("Admin");
}

void tst_useredit::specialUsersCanBeRenamed()
{
    QFETCH(QString, name);
    QPointer<UserEdit> window = editUser(name);
    QVERIFY(window);
    QTest::mouseClick(window->InfoOk, Qt::LeftButton);
    // End moves the cursor past the name so the "2" is appended: "Admin" becomes "Admin2".
    QTest::keyClick(window->Username, Qt::Key_End);
    QTest::keyClicks(window->Username, QStringLiteral("2"));
    QCOMPARE(window->Username->text(), name + u'2');
    window->UserGroup->setEditText(QStringLiteral("Staff"));
    save(window);
    QTRY_VERIFY(!window);
    QVERIFY(!m_f->console().UserData().Item(name));
    QVERIFY(m_f->console().UserData().Item(name + u'2'));
    // Kept in memory only before, the account is now stored under its new name.
    QVERIFY(tableRow(name + u'2').startsWith(name + QStringLiteral("2|")));
    QVERIFY(tableRow(name + u'2').endsWith(QStringLiteral("|Staff")));
}

void tst_useredit::saveOfDeletedUserWritesNothing()
{
    m_f->addUser(QStringLiteral("Anna"), QStringLiteral("*"), QStringLiteral("Staff"));
    // Runs once as a plain save and once as a rename, removing Anna from UserData while the window
    // is open.
    for (const bool rename : {false, true}) {
        QPointer<UserEdit> window = editUser(QStringLiteral("Anna"));
        m_f->console().UserData().Remove(QStringLiteral("Anna"));
        if (rename)
            window->Username->setText(QStringLiteral("Anne"));
        m_boxes.expect(QStringLiteral("User no longer exists"));
        save(window);
        QVERIFY(window && window->isVisible());
        QVERIFY(!m_f->console().UserData().Item(QStringLiteral("Anne")));
        QCOMPARE(tableRow(QStringLiteral("Anna")), QStringLiteral("Anna|*|Staff"));
        window->close();
        QTRY_VERIFY(!window);
        // Anna is restored in memory so the next pass can open her again; her table row was never
        // touched.
        m_f->console().UserData().Add(QStringLiteral("Anna"), QStringLiteral("*"), 0, QStringLiteral("Anna"));
    }
}

void tst_useredit::importFillsSessionAndDisablesPassword()
{
    m_f->addUser(QStringLiteral("Anna"), QStringLiteral("*"), QStringLiteral("Staff"));
    const UsersClass::UserPtr anna = m_f->console().UserData().Item(QStringLiteral("Anna"));
    anna->CurQuestionStatement = QStringLiteral("<b>What</b> is 2+2?");
    anna->CurQuestionSelOption = QStringLiteral("4");
    anna->CurQuestionWeight = QStringLiteral("3");
    anna->CurQuestionIsCorrect = true;
    anna->CurComputer = QStringLiteral("LAB-7");
    // With NT authentication on, the password box and its label are disabled.
    m_f->console().UseNTAuth = true;
    QPointer<UserEdit> window = editUser(QStringLiteral("Anna"));
    QCOMPARE(window->windowTitle(), QStringLiteral("User Properties - Anna"));
    // A user who is not connected shows "Not Connected!" in place of an address.
    QCOMPARE(window->CurIP->text(), QStringLiteral("Not Connected!"));
    // The question text is shown with its markup as literal characters.
    QCOMPARE(window->CurQ->toPlainText(), QStringLiteral("<b>What</b> is 2+2?"));
    QCOMPARE(window->CurO->text(), QStringLiteral("4"));
    QCOMPARE(window->CurComp->text(), QStringLiteral("LAB-7"));
    QCOMPARE(window->CurCorrect->text(), QStringLiteral("Yes"));
    // The weight box stays empty while the answer is correct; at 663 it shows 3 once the answer is
    // marked wrong.
    QVERIFY(window->CurCorrectWeight->text().isEmpty());
    QVERIFY(!window->Password->isEnabled());
    QVERIFY(!window->PasswordLabel->isEnabled());
    QVERIFY(anna->IsEditing);

    // The console refreshes through the user's window link.
    anna->CurQuestionIsCorrect = false;
    QVERIFY(anna->UserWnd);
    // The console reaches the open window only through UserWnd; UpdateSessionInfo reloads the
    // session fields from the User.
    anna->UserWnd->setCurIP(QStringLiteral("10.0.0.5:4000"));
    anna->UserWnd->UpdateSessionInfo();
    QCOMPARE(window->CurCorrectWeight->text(), QStringLiteral("3"));
    QCOMPARE(window->CurCorrect->text(), QStringLiteral("No"));
    QCOMPARE(window->CurIP->text(), QStringLiteral("10.0.0.5:4000"));
}

void tst_useredit::infoModeForSpecialUsers()
{
    QPointer<UserEdit> window = editUser(QStringLiteral("Admin"));
    QVERIFY(window);
    QVERIFY(window->InfoFrame->isVisible());
    // The info text is compared character for character.
    QCOMPARE(
        window->InfoText->text(),
        QStringLiteral("User 'Admin' is a special user to be used. for testing and troubleshooting purposes "
                       "as this user is always given admin permissions. "));
    // Every editing area and Save stay disabled until InfoOk is clicked.
    for (QWidget* w :
         {static_cast<QWidget*>(window->GeneralFrame), static_cast<QWidget*>(window->AuthorizationsFrame),
          static_cast<QWidget*>(window->SessionFrame), static_cast<QWidget*>(window->Save)})
        QVERIFY(!w->isEnabled());
    QTest::mouseClick(window->InfoOk, Qt::LeftButton);
    QVERIFY(!window->InfoFrame->isVisible());
    QVERIFY(window->GeneralFrame->isEnabled() && window->Save->isEnabled());
}

void tst_useredit::closeUnlinksOnlyItsOwnUser()
{
    m_f->addUser(QStringLiteral("Anna"), QStringLiteral("*"), QStringLiteral("Staff"));
    const UsersClass::UserPtr anna = m_f->console().UserData().Item(QStringLiteral("Anna"));
    QPointer<UserEdit> older = editUser(QStringLiteral("Anna"));
    // A second window for the same user takes over the UserWnd link.
    QPointer<UserEdit> newer = editUser(QStringLiteral("Anna"));
    QVERIFY(older && newer && older != newer);
    older->close();
    // Closing the older window leaves the newer one's link and the editing flag in place.
    QVERIFY(anna->IsEditing);
    QCOMPARE(anna->UserWnd.object(), newer.data());
    newer->close();
    // Closing the window that holds the link clears the editing flag and, once the window is
    // deleted, the link too. Nothing is written to the table.
    QVERIFY(!anna->IsEditing);
    QTRY_VERIFY(!newer);
    QVERIFY(!anna->UserWnd);
    QCOMPARE(tableRow(QStringLiteral("Anna")), QStringLiteral("Anna|*|Staff"));
}

void tst_useredit::authLabelFollowsGroup()
{
    // T1 is limited to Staff, and T2 is given no groups.
    m_f->addTest(QStringLiteral("T1"), QStringLiteral("One"), {QStringLiteral("Staff")});
    m_f->addTest(QStringLiteral("T2"), QStringLiteral("Two"));
    QPointer<UserEdit> window = addUser();
    QCOMPARE(window->UserGroup->count(), 2);
    // Index 1 is Admins, which lists both tests; index 0 is Staff, which lists only T1; a group
    // that is not in the list lists none.
    window->UserGroup->setCurrentIndex(1);
    QCOMPARE(window->AuthLabel->text(), QStringLiteral("T1, T2"));
    window->UserGroup->setCurrentIndex(0);
    QCOMPARE(window->AuthLabel->text(), QStringLiteral("T1"));
    window->UserGroup->setEditText(QStringLiteral("Nobody"));
    QVERIFY(window->AuthLabel->text().isEmpty());
}

void tst_useredit::addLayout()
{
    QPointer<UserEdit> window = addUser();
    // For a new user the session frame stays hidden, and the window takes the fixed height checked
    // below.
    QVERIFY(!window->SessionFrame->isVisible());
    QCOMPARE(window->height(), 4710 / 15);
}

QTEST_MAIN(tst_useredit)
#include "tst_useredit.moc"
