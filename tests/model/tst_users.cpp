/*
 * Qt Test cases for the user model: a single User's allowed-test list, connection state, session
 * string and window handle, and the UsersClass directory that holds users by shared pointer. The
 * directory is keyed by name without regard to letter case and also answers by 1-based position,
 * by index (NetID), by test field and by guest number. Most tests build a fresh directory, change
 * users through it or through pointers they keep, and compare its answers with the fields.
 * lookupsFollowTheFields runs thousands of seeded random changes and checks after each one that
 * every indexed lookup and count agrees with a plain walk of NewEnum().
 */
#include "model/UsersClass.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

namespace {

// Records the last address given to setCurIP and counts UpdateSessionInfo calls, so a test can see
// that calls made through a User reach the window. It is also a QObject;
// userWindowFollowsTheWindow checks that deleting it leaves user.UserWnd empty.
class FakeUserWindow : public QObject, public UserWindow {
public:
    void setCurIP(const QString& address) override { curIP = address; }
    void UpdateSessionInfo() override { ++updates; }
    QString curIP;
    int updates = 0;
};

} // namespace

class tst_users : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void allowedTests_data();
    void allowedTests();
    void isTestAllowed_data();
    void isTestAllowed();
    void disconnectingClearsOnlyConnectionFields();
    void curSessionString_data();
    void curSessionString();
    void directoryIgnoresCase();
    void itemByPositionOrByNumericKey();
    void connectedUsers();
    void guestRecordsNeedTheGuestFlag_data();
    void guestRecordsNeedTheGuestFlag();
    void guestNames_data();
    void guestNames();
    void removedUserStaysUsable();
    void userWindowFollowsTheWindow();
    void testAuthRaisesEvent();
    void writeUserFile();
    void countsAndIndexes();
    void sharedIndexGoesToTheLaterUser();
    void lookupsFollowTheFields();
};

// AllowedTests is plain comma-joined text. Adding appends ", ID" (or just the ID when the list is
// empty) and keeps duplicates and letter case. Removing drops every whole item equal to the ID
// when case is ignored: "t2" removes both "T2" and "t2", while "T" leaves "T1,T10" alone.
void tst_users::allowedTests_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("add");
    QTest::addColumn<QString>("testId");
    QTest::addColumn<QString>("expected");
    QTest::newRow("add to empty") << "" << true << "T2"
                                  << "T2";
    QTest::newRow("add to one") << "T1" << true << "T2"
                                << "T1,T2";
    QTest::newRow("add twice keeps both") << "T1,T2" << true << "T2"
                                          << "T1,T2,T2";
    QTest::newRow("add keeps case") << "T1" << true << "t1"
                                    << "T1,t1";
    QTest::newRow("remove every case") << "T1,T2,t2,T3" << false << "t2"
                                       << "T1,T3";
    QTest::newRow("remove only item") << "T1" << false << "t1"
                                      << "";
    QTest::newRow("remove absent") << "T1,T10" << false << "T"
                                   << "T1,T10";
    QTest::newRow("remove from empty") << "" << false << "T1"
                                       << "";
}

// Each row presets the raw list, applies exactly one AddTest or RemoveTest, and compares the
// resulting text as it stands.
void tst_users::allowedTests()
{
    QFETCH(QString, list);
    QFETCH(bool, add);
    QFETCH(QString, testId);
    QFETCH(QString, expected);
    User user;
    user.AllowedTests = list;
    if (add)
        user.AddTest(testId);
    else
        user.RemoveTest(testId);
    QCOMPARE(user.AllowedTests, expected);
}

// IsTestAllowed matches whole items, ignoring case but without trimming: in "T1, T2" the second
// item is " T2", so "T2" is refused. An empty list allows nothing, not even the empty ID.
void tst_users::isTestAllowed_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("testId");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("other case") << "T1"
                                << "t1" << true;
    QTest::newRow("whole items only") << "T10"
                                      << "t1" << false;
    QTest::newRow("later item") << "T1,T2"
                                << "t2" << true;
    QTest::newRow("no trimming") << "T1, T2"
                                 << "T2" << false;
    QTest::newRow("empty list") << ""
                                << "" << false;
    QTest::newRow("empty list, ID given") << ""
                                          << "T1" << false;
}

void tst_users::isTestAllowed()
{
    QFETCH(QString, list);
    QFETCH(QString, testId);
    QFETCH(bool, allowed);
    User user;
    user.AllowedTests = list;
    QCOMPARE(user.IsTestAllowed(testId), allowed);
}

// Connecting leaves the fields as they were set. Disconnecting empties LastAction, QNumb and
// CurTest, but CurQuestion, CurQuestionID and CurComputer keep their values.
void tst_users::disconnectingClearsOnlyConnectionFields()
{
    User user;
    user.LastAction = "Test Select";
    user.QNumb = "4";
    user.CurTest = "T1";
    user.CurQuestion = "4";
    user.CurQuestionID = "Q#3";
    user.CurComputer = "PC1";
    user.SetIsConnected(true);
    QVERIFY(user.IsConnected());
    QCOMPARE(user.CurTest, QString("T1"));

    user.SetIsConnected(false);
    QVERIFY(!user.IsConnected());
    QVERIFY(user.LastAction.isEmpty());
    QVERIFY(user.QNumb.isEmpty());
    QVERIFY(user.CurTest.isEmpty());
    QCOMPARE(user.CurQuestion, QString("4"));
    QCOMPARE(user.CurQuestionID, QString("Q#3"));
    QCOMPARE(user.CurComputer, QString("PC1"));
}

// CurSessionString writes six fields, each followed by the delimiter: name, question, statement,
// selected option, correctness as "True" or "False", and weight. A new user therefore gives "Bob",
// four empty fields around "False", and a trailing delimiter.
void tst_users::curSessionString_data()
{
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("expected");
    QTest::newRow("new user") << false << "||"
                              << "Bob||||||||False||||";
    QTest::newRow("live answer") << true << "||"
                                 << "Bob||3||Capital?||Paris||True||2||";
    QTest::newRow("other delimiter") << true << ","
                                     << "Bob,3,Capital?,Paris,True,2,";
}

void tst_users::curSessionString()
{
    QFETCH(bool, filled);
    QFETCH(QString, delimiter);
    QFETCH(QString, expected);
    User user;
    user.Username = "Bob";
    if (filled) {
        user.CurQuestion = "3";
        user.CurQuestionStatement = "Capital?";
        user.CurQuestionSelOption = "Paris";
        user.CurQuestionIsCorrect = true;
        user.CurQuestionWeight = "2";
    }
    QCOMPARE(user.CurSessionString(delimiter), expected);
}

// The directory ignores case both for lookup and for duplicates. Add and AddObj return null for a
// name that differs only in letter case, and Count stays at 1.
void tst_users::directoryIgnoresCase()
{
    UsersClass users;
    // Add's third argument becomes the NetID, as sharedIndexGoesToTheLaterUser shows. The fourth
    // is the key that Item looks up.
    const auto bob = users.Add("Bob", "*", 0, "Bob");
    QVERIFY(bob);
    QVERIFY(users.UserExists("bob"));
    QCOMPARE(users.Item("BOB"), bob);

    QVERIFY(!users.AddObj("BOB"));
    QVERIFY(!users.Add("bOB", "", 0, "bOB"));
    QCOMPARE(users.Count(), 1);

    // A user kept without a key is still known by name, so its name is never reused as a key.
    QVERIFY(users.Add("Ann", "", 0, ""));
    QCOMPARE(users.Count(), 2);
    QVERIFY(!users.Item("Ann"));
    QVERIFY(users.UserExists("ANN"));
    QVERIFY(!users.UserExists("Cid"));

    // Remove by name also ignores case. A second Remove of the same name finds nothing and returns
    // false.
    QVERIFY(users.Remove("bob"));
    QVERIFY(!users.UserExists("Bob"));
    QVERIFY(!users.Remove("bob"));
    QCOMPARE(users.Count(), 1);
}

// Item(int) and Remove(int) count from 1, so 0 and Count()+1 give nothing. Item(QString) looks up
// the key "2". After the first user is removed, the rest shift down, and the user keyed "2" is now
// at position 1.
void tst_users::itemByPositionOrByNumericKey()
{
    UsersClass users;
    const auto first = users.AddObj("Ann");
    const auto numeric = users.AddObj("2");
    const auto third = users.AddObj("Cid");
    QCOMPARE(users.Item(1), first);
    QCOMPARE(users.Item(QStringLiteral("2")), numeric);
    QCOMPARE(users.Item(3), third);
    QVERIFY(!users.Item(0));
    QVERIFY(!users.Item(4));
    QVERIFY(!users.Remove(4));
    QVERIFY(users.Remove(1));
    QCOMPARE(users.Item(1), numeric);
}

// ConnectedUsers joins, in insertion order, the names of connected users only, guests included, so
// "Cid" is skipped. An empty directory gives a null string and a count of 0.
void tst_users::connectedUsers()
{
    UsersClass users;
    QCOMPARE(users.ConnectedUsers(), QString());
    QCOMPARE(users.ConnectedCount(), qint16(0));
    users.AddObj("Ann")->SetIsConnected(true);
    users.AddObj("Cid");
    users.AddObj("Bob")->SetIsConnected(true);
    const auto guest = users.AddObj(UsersClass::GuestKey(7));
    guest->IsGuest = true;
    guest->SetIsConnected(true);
    QCOMPARE(users.ConnectedUsers(), QString("Ann,Bob,Guest7"));
    QCOMPARE(users.ConnectedCount(), qint16(3));
}

void tst_users::guestRecordsNeedTheGuestFlag_data()
{
    QTest::addColumn<bool>("isGuest");
    QTest::newRow("guest record") << true;
    QTest::newRow("real account named like a guest") << false;
}

// GuestOf(3) and RemoveGuest(3) act on the record with the key GuestKey(3) only when its IsGuest
// flag is set. An account that merely carries that name is neither returned nor removed, and Count
// stays at 1.
void tst_users::guestRecordsNeedTheGuestFlag()
{
    QFETCH(bool, isGuest);
    UsersClass users;
    const auto record = users.AddObj("Guest3");
    record->IsGuest = isGuest;
    QCOMPARE(users.GuestOf(3), isGuest ? record : nullptr);
    QCOMPARE(users.RemoveGuest(3), isGuest);
    QCOMPARE(users.Count(), isGuest ? 0 : 1);
    QVERIFY(!users.GuestOf(4));
    QVERIFY(!users.RemoveGuest(4));
}

// A guest name is "Guest" in any letter case followed by digits and nothing else. GuestKey(n)
// builds such a name, as the "Guest7" in connectedUsers shows.
void tst_users::guestNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("guestName");
    QTest::newRow("guest key") << UsersClass::GuestKey(12) << true;
    QTest::newRow("lower case") << "guest5" << true;
    QTest::newRow("no digits") << "Guest" << false;
    QTest::newRow("trailing letter") << "Guest5a" << false;
    QTest::newRow("prefix") << "MyGuest5" << false;
    QTest::newRow("plain name") << "Bob" << false;
}

void tst_users::guestNames()
{
    QFETCH(QString, name);
    QFETCH(bool, guestName);
    QCOMPARE(UsersClass::IsGuestName(name), guestName);
}

// Remove drops only the directory's reference. A holder keeps the user alive and writable, and
// once the last holder leaves scope the weak pointer expires, so the directory keeps no other
// reference.
void tst_users::removedUserStaysUsable()
{
    UsersClass users;
    std::weak_ptr<User> watcher;
    {
        const auto held = users.AddObj("Ann");
        watcher = held;
        QVERIFY(users.Remove("Ann"));
        // A dialog still holding the user may write to it after the removal.
        held->IsEditing = false;
        QCOMPARE(held->Username, QString("Ann"));
    }
    QVERIFY(watcher.expired());
}

// UserWnd starts empty. Calls through it reach the window while the window lives, and after delete
// both the bool test and get() give null.
void tst_users::userWindowFollowsTheWindow()
{
    User user;
    QVERIFY(!user.UserWnd);
    auto* window = new FakeUserWindow;
    user.UserWnd = window;
    user.UserWnd->setCurIP("127.0.0.1:5000");
    user.UserWnd->UpdateSessionInfo();
    QCOMPARE(window->curIP, QString("127.0.0.1:5000"));
    QCOMPARE(window->updates, 1);
    delete window;
    QVERIFY(!user.UserWnd);
    QVERIFY(!user.UserWnd.get());
}

// AddTestAuth and RemoveTestAuth find the user while ignoring case, change AllowedTests, and pass
// that user to UserAuthChanged. An unknown name changes nothing and raises nothing, which leaves
// exactly two events, both for "Admin".
void tst_users::testAuthRaisesEvent()
{
    UsersClass users;
    users.AddObj("Admin");
    QStringList raised;
    users.UserAuthChanged = [&raised](const UsersClass::UserPtr& user) { raised << user->Username; };
    users.AddTestAuth("admin", "T1");
    users.AddTestAuth("Nobody", "T1");
    QCOMPARE(users.Item("Admin")->AllowedTests, QString("T1"));
    users.RemoveTestAuth("ADMIN", "t1");
    users.RemoveTestAuth("Nobody", "T1");
    QCOMPARE(users.Item("Admin")->AllowedTests, QString());
    QCOMPARE(raised, QStringList({"Admin", "Admin"}));
}

// Given an empty file path, WriteUserFile writes Users.txt in the given folder. Each line is
// name|password|tests|group followed by CR LF, and the guest record is left out. Ann, who has no
// group, is written with Default's group "Students" and also keeps it afterwards.
void tst_users::writeUserFile()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    UsersClass users;
    users.AddObj("Default")->Group = "Students";
    const auto ann = users.Add("Ann", "$argon2id$x", 0, "Ann");
    ann->AllowedTests = "T1,T2";
    users.AddObj("Guest1")->IsGuest = true;
    users.Add("Bob", "*", 0, "Bob")->Group = "Admins";

    QVERIFY(users.WriteUserFile({}, root.path()));
    QFile file(root.filePath("Users.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             QByteArray("Default|||Students\r\nAnn|$argon2id$x|T1,T2|Students\r\nBob|*||Admins\r\n"));
    QCOMPARE(ann->Group, QString("Students"));

    // A path whose folder does not exist makes the write fail and return false.
    QVERIFY(!users.WriteUserFile(root.filePath("missing/Users.txt")));
}

// AdminListenCount counts users whose AdminTestListen is not empty. UserKeyByIndex returns the
// index as text when some user holds it, "5" here, and an empty string when no user holds it.
void tst_users::countsAndIndexes()
{
    UsersClass users;
    const auto ann = users.AddObj("Ann");
    ann->NetID = 5;
    ann->AdminTestListen = "T1";
    users.AddObj("Bob")->AdminTestListen = "T2";
    users.AddObj("Cid");
    QCOMPARE(users.AdminListenCount(), qint16(2));
    QCOMPARE(users.UserKeyByIndex(5), QString("5"));
    QCOMPARE(users.UserKeyByIndex(6), QString());
}

// A guest record and a user hold the same index while a connection logs on or off.
void tst_users::sharedIndexGoesToTheLaterUser()
{
    UsersClass users;
    const auto ann = users.AddObj("Ann");
    const auto guest = users.AddObj("Guest3");
    guest->NetID = 3;
    ann->NetID = 3;
    // Both users hold 3. Guest3 comes later in the directory, so it answers even though Ann's
    // NetID was assigned after Guest3's.
    QCOMPARE(users.UserWithNetID(3), guest.get());
    guest->NetID = 0;
    QCOMPARE(users.UserWithNetID(3), ann.get());
    guest->NetID = 3;
    QVERIFY(users.Remove("Guest3"));
    // Guest3 still holds 3 but has been removed, so only Ann is left to answer for index 3.
    QCOMPARE(users.UserWithNetID(3), ann.get());
    // A removed user's field is its own again.
    guest->NetID = 4;
    QCOMPARE(users.UserWithNetID(4), nullptr);
    // Bob, added last with index 3, now comes after Ann and takes the index.
    QCOMPARE(users.Add("Bob", "*", 3, "Bob")->NetID, qint16(3));
    QCOMPARE(users.UserWithNetID(3)->Username, QString("Bob"));
}

// Whatever is added, removed, assigned or moved, the lookups by index, name, key and test and
// the connected and monitoring counts answer what a walk through the directory finds.
void tst_users::lookupsFollowTheFields()
{
    UsersClass users;
    QList<UsersClass::UserPtr> held;
    QRandomGenerator random(11);
    const QStringList tests = {QString(), "T1", "T2", "t1"};
    // check returns an empty string when every answer agrees with a walk of NewEnum(), and
    // otherwise a message naming the step and the first lookup that disagreed. For each index from
    // -1 to 3, the expected answer is the last user in directory order that holds it.
    const auto check = [&users, &tests](int step) {
        int connected = 0;
        for (qint16 index = -1; index <= 3; ++index) {
            User* last = nullptr;
            for (const UsersClass::UserPtr& user : users.NewEnum()) {
                if (user->NetID == index)
                    last = user.get();
            }
            if (users.UserWithNetID(index) != last)
                return QStringLiteral("step %1: index %2").arg(step).arg(index);
        }
        int monitoring = 0;
        for (const UsersClass::UserPtr& user : users.NewEnum()) {
            connected += user->IsConnected() ? 1 : 0;
            monitoring += user->AdminTestListen.isEmpty() ? 0 : 1;
        }
        if (users.ConnectedCount() != connected || users.AdminListenCount() != monitoring)
            return QStringLiteral("step %1: count").arg(step);
        // UsersWith must list, in directory order, the users whose CurTest or AdminTestListen
        // equals the test exactly. "T1" and "t1" count as different tests, and the empty test
        // lists nobody.
        for (const QString& test : tests) {
            for (const auto field : {IndexedText::TakenTest, IndexedText::MonitoredTest}) {
                QList<UsersClass::UserPtr> walked;
                for (const UsersClass::UserPtr& user : users.NewEnum()) {
                    const QString& text =
                        field == IndexedText::TakenTest ? user->CurTest : user->AdminTestListen;
                    if (!test.isEmpty() && text == test)
                        walked.append(user);
                }
                if (users.UsersWith(field, test) != walked)
                    return QStringLiteral("step %1: users with %2 in field %3")
                        .arg(step)
                        .arg(test)
                        .arg(field);
            }
        }
        // Only names made in the last 21 steps are probed, and "U" names are probed as "u" so that
        // case-blind lookup is exercised. A name never made or already removed must be unknown to
        // UserExists and give null from Item.
        for (int n = step - 20; n <= step; ++n) {
            for (const QString& name : {QStringLiteral("u%1").arg(n), QStringLiteral("A%1").arg(n)}) {
                const UsersClass::UserPtr* walked = nullptr;
                const QList<UsersClass::UserPtr> all = users.NewEnum();
                for (const UsersClass::UserPtr& user : all) {
                    if (user->Username.compare(name, Qt::CaseInsensitive) == 0)
                        walked = &user;
                }
                if (users.UserExists(name) != (walked != nullptr) ||
                    users.Item(name) != (walked ? *walked : nullptr))
                    return QStringLiteral("step %1: %2").arg(step).arg(name);
            }
        }
        return QString();
    };
    // The fixed seed 11 makes each run, and each failure, repeat exactly. bounded(-1, 4) gives
    // indexes from -1 to 3. Out of eight choices, two assign NetID, so index changes are the most
    // frequent.
    for (int step = 0; step < 3000; ++step) {
        const qint16 index = qint16(random.bounded(-1, 4));
        switch (random.bounded(8)) {
        case 0:
            if (const auto user = users.AddObj(QStringLiteral("U%1").arg(step))) {
                user->SetIsConnected(random.bounded(2) == 1);
                held.append(user);
            }
            break;
        case 1:
            if (const auto user =
                    users.Add(QStringLiteral("A%1").arg(step), "*", index, QStringLiteral("A%1").arg(step)))
                held.append(user);
            break;
        case 2:
            // Removal picks a random 1-based position. held keeps the removed user, so later steps
            // go on changing fields of users that are no longer in the directory.
            if (users.Count() > 0)
                users.Remove(int(random.bounded(users.Count())) + 1);
            break;
        case 3:
            if (!held.isEmpty())
                held[random.bounded(held.size())]->SetIsConnected(random.bounded(2) == 1);
            break;
        case 4:
            if (!held.isEmpty())
                held[random.bounded(held.size())]->CurTest = tests[random.bounded(tests.size())];
            break;
        case 5:
            if (!held.isEmpty())
                held[random.bounded(held.size())]->AdminTestListen = tests[random.bounded(tests.size())];
            break;
        default:
            // Removed users among them: their fields no longer reach the directory.
            if (!held.isEmpty())
                held[random.bounded(held.size())]->NetID = index;
            break;
        }
        const QString wrong = check(step);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
    // Moving out and moving back must carry the indexes with them. Setting NetID 2 on every held
    // user is then reflected in users, and the moved-from object is left empty and answers nothing
    // for 2.
    UsersClass moved = std::move(users);
    users = std::move(moved);
    for (const UsersClass::UserPtr& user : held)
        user->NetID = 2;
    const QString wrong = check(-1);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(moved.Count(), 0);
    QCOMPARE(moved.UserWithNetID(2), nullptr);
}

QTEST_GUILESS_MAIN(tst_users)
#include "tst_users.moc"
