/*
 * Qt Test cases for the server's logon protocol. Loopback clients send framed requests (Init,
 * Login, TestList, ChangePWD, LogOut, TestState, NOOP) to a ServerConsole built by a fresh
 * ConsoleFixture per test. The tests compare the replies, the in-memory user records, the list
 * rows, the log table and the passwords stored in the Users table. init adds Ann (Students) and
 * Root (Admins) with hashed passwords and three tests, two of them permitted to Students. cleanup
 * destroys the fixture before checking the scripted boxes. Several tests assert a request was
 * ignored by requiring the client to stay silent for a fixed time.
 */
#include "server/ServerConsole.h"
#include "storage/QlmDB.h"
#include "storage/TestDBFunctions.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <utility>

namespace {

// Reads the stored Password of the first matching Users row; a failed query or no row yields "<no
// row>", so a comparison fails visibly instead of matching an empty value.
QString storedPassword(const QString& name)
{
    auto rows = QlmDB::OpenQuery(QStringLiteral("SELECT Password FROM Users WHERE Username = ?"), {name});
    return rows && !rows->IsEOF() ? rows->Text(0) : QStringLiteral("<no row>");
}

} // namespace

class TestLogon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void initRegistersGuest();
    void initIsIgnoredOnceTheConnectionHasAUser();
    void passwordRefusals_data();
    void passwordRefusals();
    void passwordLogon();
    void clearPasswordIsReplacedByItsHash();
    void anyUserLogon();
    void anyUserRefusals_data();
    void anyUserRefusals();
    void computerNames_data();
    void computerNames();
    void authorizedTests();
    void authorizedTestsOrder_data();
    void authorizedTestsOrder();
    void testList();
    void changePassword();
    void changePasswordNeedsPasswordLogon();
    void logOut();
    void logOutWithActiveOnly();
    void secondLogOutDuringPauseIsIgnored();
    void logOutSessionIsSettledAtClose();
    void loginReleasesPreviousUser();
    void closeLeavesUserBoundElsewhere();
    void closeResetsUserWithoutRow();
    void smallRequests();
    void noopIsPromptWhileManyLogOn();

private:
    // Held by pointer so init can build a new fixture and cleanup can destroy it before the box
    // check.
    std::unique_ptr<ConsoleFixture> m_f;
    MsgBoxScript m_boxes;
};

void TestLogon::init()
{
    m_f = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_f->error().isEmpty(), qPrintable(m_f->error()));
    m_f->addGroup("Students", false);
    m_f->addGroup("Proctors", true);
    m_f->addUser("Ann", TestDBFunctions::HashPassword("secret"), "Students");
    m_f->addUser("Root", TestDBFunctions::HashPassword("toor"), "Admins");
    // T1 and T2 are permitted to Students and T3 to no group, so Ann sees two tests and only Root,
    // through the Admins group, sees all three.
    m_f->addTest("T1", "First", {"Students"});
    m_f->addTest("T2", "Second", {"Students"});
    m_f->addTest("T3", "Third");
}

void TestLogon::cleanup()
{
    m_f.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

void TestLogon::initRegistersGuest()
{
    // connectClient gives a connection that has not sent Init; guest(), used elsewhere, gives one
    // already registered as a guest.
    auto client = m_f->connectClient();
    QVERIFY(client);
    client->send("Init");
    const auto echo = client->next();
    QVERIFY(echo);
    // The echo carries the UseNTAuth flag and every test ID joined by "|".
    QCOMPARE(*echo, (MessageFrame{"Init->Echo", "UseNTAuth=False", "T1|T2|T3"}));
    QCOMPARE(m_f->row("Guest1"), QStringList({"Guest1", "1", "Yes", "", "", ""}));
    const auto guest = m_f->console().UserData().Item("Guest1");
    QVERIFY(guest && guest->IsGuest && guest->IsConnected());
    QCOMPARE(guest->NetID, qint16(1));
    QCOMPARE(m_f->console().UsernameByNetID(1), QString("Guest1"));
    QTRY_COMPARE(m_f->console().PanelText(2), QString("1 Active User"));

    // A second Init on the same connection gets no reply and adds no record: the count stays at
    // Default, Admin, Ann, Root and Guest1, five in all.
    client->send("Init");
    QVERIFY(client->silentFor(200));
    QCOMPARE(m_f->console().UserData().Count(), 5);
}

// A connection that logged on directly never gets a guest record afterwards.
void TestLogon::initIsIgnoredOnceTheConnectionHasAUser()
{
    auto client = m_f->connectClient();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    client->send("Init");
    QVERIFY(client->silentFor(200));
    // The logon took NetID 1 directly, so no guest record exists to be made.
    QVERIFY(!m_f->console().UserData().Item("Guest1"));
    QCOMPARE(m_f->console().UsernameByNetID(1), QString("Ann"));
}

void TestLogon::passwordRefusals_data()
{
    // Refusals with an empty reason are unknown names, malformed arguments and guest records;
    // password mismatches, including the case-only difference and the account with no password,
    // give "Incorrect Password.".
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown name") << "PC/zed"
                                  << "x"
                                  << "";
    QTest::newRow("wrong password") << "PC/ann"
                                    << "wrong"
                                    << "Incorrect Password.";
    QTest::newRow("password of another case") << "PC/ann"
                                              << "SECRET"
                                              << "Incorrect Password.";
    QTest::newRow("no slash") << "ann"
                              << "secret"
                              << "";
    QTest::newRow("nothing after slash") << "PC/"
                                         << "secret"
                                         << "";
    QTest::newRow("guest record") << "PC/Guest1"
                                  << ""
                                  << "";
    QTest::newRow("no-password account") << "PC/default"
                                         << ""
                                         << "Incorrect Password.";
    QTest::newRow("already logged on") << "PC/root"
                                       << "toor"
                                       << "User is already logged on.";
}

void TestLogon::passwordRefusals()
{
    QFETCH(QString, arguments);
    QFETCH(QString, password);
    QFETCH(QString, reason);
    // Root logs on from a separate connection first so the "already logged on" row can trigger;
    // the guest then holds NetID 2.
    auto root = m_f->connectClient();
    QVERIFY(root);
    auto client = m_f->guest();
    QVERIFY(client);
    root->send("Login", "PC/Root", "toor");
    QCOMPARE(root->nextRequest(), QString("Status->LoginSuccess"));
    const QStringList logBefore = m_f->logRows();
    client->send("Login", arguments, password);
    const auto reply = client->next();
    QVERIFY(reply);
    QCOMPARE(*reply, (MessageFrame{"Error->LoginFailed", reason, ""}));
    // A refusal writes no log row, leaves the connection named Guest2 and leaves Ann disconnected.
    QCOMPARE(m_f->logRows(), logBefore);
    QCOMPARE(m_f->console().UsernameByNetID(2), QString("Guest2"));
    QVERIFY(!m_f->console().UserData().Item("Ann")->IsConnected());
}

void TestLogon::passwordLogon()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    const auto reply = client->next();
    QVERIFY(reply);
    // The success reply lists authorized tests as "ID|Name" pairs joined by "||".
    QCOMPARE(*reply, (MessageFrame{"Status->LoginSuccess", "", "T1|First||T2|Second"}));
    const auto ann = m_f->console().UserData().Item("Ann");
    QCOMPARE(ann->NetID, qint16(1));
    QVERIFY(ann->IsConnected());
    QCOMPARE(ann->CurComputer, QString("PC"));
    // The row shows the index in "Scores" and "Test Select", which LastAction does not hold.
    QCOMPARE(m_f->row("Ann"), QStringList({"Ann", "1", "Yes", "", "", "Test Select"}));
    QVERIFY(ann->LastAction.isEmpty());
    // Logging on replaces the guest: its row goes away and its record stays with NetID reset to 0.
    QVERIFY(!m_f->console().Users->hasRow("Guest1"));
    QCOMPARE(m_f->console().UserData().Item("Guest1")->NetID, qint16(0));
    QTRY_COMPARE(m_f->console().PanelText(2), QString("1 Active User"));
    // Log rows read as user, category and text joined by "|".
    QCOMPARE(m_f->logRows(), QStringList({"Ann|Logon/Logoff|User has logged on."}));
}

void TestLogon::clearPasswordIsReplacedByItsHash()
{
    // This password is stored as plain text; a successful logon rewrites it into the hashed form,
    // asynchronously, and updates the in-memory record to match the table.
    m_f->addUser("Old", "plain", "Students");
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/Old", "plain");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    QTRY_VERIFY(storedPassword("Old").startsWith(TestDBFunctions::PasswordMarker));
    QVERIFY(TestDBFunctions::PasswordMatches(storedPassword("Old"), "plain"));
    QCOMPARE(m_f->console().UserData().Item("Old")->Password, storedPassword("Old"));
}

void TestLogon::anyUserLogon()
{
    // With AllowAnyUser an unknown name logs on without a password check, and the new record takes
    // the group of the Default record.
    m_f->console().AllowAnyUser = true;
    m_f->console().UserData().Item("Default")->Group = "Students";
    auto first = m_f->guest();
    auto second = m_f->guest();
    QVERIFY(first && second);
    first->send("Login", "PC1/newbie", "ignored");
    const auto reply = first->next();
    QVERIFY(reply);
    // For a new account the reply's second field carries group, name and "0" joined by "|".
    QCOMPARE(*reply, (MessageFrame{"Status->LoginSuccess", "Students|newbie|0", "T1|First||T2|Second"}));
    const auto newbie = m_f->console().UserData().Item("newbie");
    QVERIFY(newbie);
    QCOMPARE(newbie->Group, QString("Students"));
    QCOMPARE(storedPassword("newbie"), QString("*"));
    QCOMPARE(m_f->row("newbie"), QStringList({"newbie", "0", "Yes", "", "", "Test Select"}));
    QVERIFY(!m_f->console().Users->hasRow("Guest1"));

    // The same name from another connection is bound to the newest one.
    second->send("Login", "PC2/NEWBIE");
    QCOMPARE(second->nextRequest(), QString("Status->LoginSuccess"));
    QCOMPARE(newbie->NetID, qint16(2));
    QCOMPARE(newbie->CurComputer, QString("PC2"));
    QCOMPARE(m_f->console().UserData().Count(), 7);
}

void TestLogon::anyUserRefusals_data()
{
    QTest::addColumn<QString>("arguments");
    // Names like GuestN in any case, a live guest's name, control characters and an empty name are
    // refused even with AllowAnyUser.
    QTest::newRow("guest pattern") << "PC/Guest7";
    QTest::newRow("guest pattern any case") << "PC/gUEST12";
    QTest::newRow("live guest record") << "PC/Guest2";
    QTest::newRow("control character") << "PC/a\tb";
    QTest::newRow("empty") << "PC/";
}

void TestLogon::anyUserRefusals()
{
    QFETCH(QString, arguments);
    m_f->console().AllowAnyUser = true;
    auto client = m_f->guest();
    auto other = m_f->guest();
    QVERIFY(client && other);
    const int before = m_f->console().UserData().Count();
    client->send("Login", arguments);
    const auto reply = client->next();
    QVERIFY(reply);
    QCOMPARE(*reply, (MessageFrame{"Error->LoginFailed", "", ""}));
    // A refused name adds no record and writes no log row.
    QCOMPARE(m_f->console().UserData().Count(), before);
    QVERIFY(m_f->logRows().isEmpty());
}

void TestLogon::computerNames_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("computer");
    // With UseNTCompName the whole argument, slash included, becomes the user name; the computer
    // is the text before the slash, or "Unknown" without one.
    QTest::newRow("with slash") << "PC1/ann"
                                << "PC1/ann"
                                << "PC1";
    QTest::newRow("without slash") << "zed"
                                   << "zed"
                                   << "Unknown";
}

void TestLogon::computerNames()
{
    QFETCH(QString, arguments);
    QFETCH(QString, name);
    QFETCH(QString, computer);
    m_f->console().AllowAnyUser = true;
    m_f->console().UseNTCompName = true;
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", arguments);
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    const auto user = m_f->console().UserData().Item(name);
    QVERIFY(user);
    QCOMPARE(user->Username, name);
    QCOMPARE(user->CurComputer, computer);
}

void TestLogon::authorizedTests()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/root", "toor");
    const auto reply = client->next();
    QVERIFY(reply);
    // Root's Admins group yields every test, T3 included.
    QCOMPARE(reply->Data, QString("T1|First||T2|Second||T3|Third"));
    QCOMPARE(m_f->console().GetAuthorizedTests("nobody"), QString());
}

void TestLogon::authorizedTestsOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // Dup has a Mixed row and a Students row, and the output is the Mixed list followed by the
    // Students list. Within Mixed, Q9 comes before T1 and q10 after T3, so upper case sorts first,
    // and the two Q9 tests come Alpha then Zeta. T3 is matched through the lower-case "mixed"
    // permission, and the t2 permission brings both T2 and t2.
    QTest::newRow("two stored rows: by test ID, letter case counting, then by name")
        << "Dup"
        << "Q9|Alpha||Q9|Zeta||T1|First||T3|Third||q10|Ten||T2|Second||t2|second lower||"
           "T1|First||T2|Second||t2|second lower";
    // "dup" gives the same list, so the user lookup ignores case.
    QTest::newRow("name in another case") << "dup"
                                          << "Q9|Alpha||Q9|Zeta||T1|First||T3|Third||q10|Ten||T2|Second||"
                                             "t2|second lower||T1|First||T2|Second||t2|second lower";
    QTest::newRow("one stored row") << "Ann"
                                    << "T1|First||T2|Second||t2|second lower";
    // Boss is Admins only in memory and still gets every test, in the order they were inserted.
    // Chief is Admins only in the table and Ghost has no stored row, and both get an empty string.
    QTest::newRow("Admins in memory, every test as stored")
        << "Boss"
        << "T1|First||T2|Second||T3|Third||t2|second lower||Q9|Zeta||Q9|Alpha||q10|Ten";
    QTest::newRow("Admins in the table only") << "Chief"
                                              << "";
    QTest::newRow("no stored row") << "Ghost"
                                   << "";
}

// The list comes in the order the database has always given it, whatever rows it finds.
void TestLogon::authorizedTestsOrder()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    for (const auto& [id, title] :
         {std::pair{"t2", "second lower"}, {"Q9", "Zeta"}, {"Q9", "Alpha"}, {"q10", "Ten"}})
        QlmDB::ExecuteSQL("INSERT INTO Tests (TestID, Name) VALUES (?, ?)", {id, title});
    for (const auto& [id, group] :
         {std::pair{"q10", "Mixed"}, {"Q9", "Mixed"}, {"t2", "Mixed"}, {"T1", "Mixed"}, {"T3", "mixed"}})
        QlmDB::ExecuteSQL("INSERT INTO TestPermissions (TestID, [Group]) VALUES (?, ?)", {id, group});
    // Dup has two rows in the table; Boss and Chief have other groups in memory than stored.
    m_f->addUser("Dup", "*", "Mixed");
    QlmDB::ExecuteSQL("INSERT INTO Users (Username, Password, [Group]) VALUES ('Dup', '*', 'Students')");
    m_f->addUser("Boss", "*", "Students");
    m_f->console().UserData().Item("Boss")->Group = "Admins";
    m_f->addUser("Chief", "*", "Admins");
    m_f->console().UserData().Item("Chief")->Group = "Students";
    m_f->console().UserData().AddObj("Ghost")->Group = "Students";
    // The error flag must be clear, so every insert above took effect before the order is
    // compared.
    QVERIFY(!QlmDB::TakeErrorFlag());
    QCOMPARE(m_f->console().GetAuthorizedTests(name), expected);
}

void TestLogon::testList()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    // A TestList naming another user gets no reply; the own name in another case is answered with
    // a LoginSuccess frame.
    client->send("TestList", "Root");
    QVERIFY(client->silentFor(200));
    client->send("TestList", "ann");
    const auto reply = client->next();
    QVERIFY(reply);
    QCOMPARE(*reply, (MessageFrame{"Status->LoginSuccess", "Students|Ann|0", "T1|First||T2|Second"}));
    // Column 1 now reads "0", where the logon had shown "1".
    QCOMPARE(m_f->row("Ann"), QStringList({"Ann", "0", "Yes", "", "", "Test Select"}));
}

void TestLogon::changePassword()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    // Even a text that looks like a stored form is a new password and is hashed.
    const QString newPassword = QStringLiteral("$argon2id$not-a-hash");
    client->send("ChangePWD", newPassword);
    QCOMPARE(client->nextRequest(), QString("Status->PWDChanged"));
    const QString stored = storedPassword("Ann");
    QVERIFY(stored != newPassword);
    QVERIFY(TestDBFunctions::PasswordMatches(stored, newPassword));
    QCOMPARE(m_f->console().UserData().Item("Ann")->Password, stored);
    // The one log row is the logon, so a password change writes no log row.
    QCOMPARE(m_f->logRows().size(), 1);
}

// After a logon without password check, or as a guest, the password stays as it was.
void TestLogon::changePasswordNeedsPasswordLogon()
{
    const QString before = storedPassword("Root");
    auto guest = m_f->guest();
    QVERIFY(guest);
    // A guest's ChangePWD gets no reply at all.
    guest->send("ChangePWD", "mine");
    QVERIFY(guest->silentFor(300));
    m_f->console().AllowAnyUser = true;
    guest->send("Login", "PC/root");
    QCOMPARE(guest->nextRequest(), QString("Status->LoginSuccess"));
    guest->send("ChangePWD", "mine");
    QVERIFY(guest->silentFor(500));
    QCOMPARE(storedPassword("Root"), before);
    QCOMPARE(m_f->console().UserData().Item("Root")->Password, before);
}

// A LogOut naming another user is ignored; a LogOut naming the connection's own user returns it to
// guest Guest1 with NetID 1, and Ann's row stays with "No".
void TestLogon::logOut()
{
    auto client = m_f->guest();
    auto other = m_f->guest();
    QVERIFY(client && other);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    client->send("LogOut", "PC/root");
    QVERIFY(client->silentFor(200));
    QTRY_COMPARE(m_f->console().PanelText(2), QString("2 Active Users"));
    client->send("LogOut", "PC/ann");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    QTRY_COMPARE(m_f->row("Ann"), QStringList({"Ann", "1", "No", "", "", ""}));
    QCOMPARE(m_f->row("Guest1"), QStringList({"Guest1", "1", "Yes", "", "", ""}));
    const auto ann = m_f->console().UserData().Item("Ann");
    QVERIFY(!ann->IsConnected());
    QCOMPARE(ann->NetID, qint16(0));
    QCOMPARE(m_f->console().UsernameByNetID(1), QString("Guest1"));
    QTRY_COMPARE(m_f->console().PanelText(2), QString("2 Active Users"));
    QCOMPARE(m_f->logRows(),
             QStringList({"Ann|Logon/Logoff|User has logged on.", "Ann|Logon/Logoff|User has logged off."}));
    // Back in guest state it can log on again.
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
}

void TestLogon::logOutWithActiveOnly()
{
    // With active-only on, logging out removes Ann's row instead of showing it as disconnected.
    m_f->console().ShowActiveOnly->setChecked(true);
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    client->send("LogOut", "PC/ann");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    QVERIFY(!m_f->console().Users->hasRow("Ann"));
    QCOMPARE(m_f->row("Guest1"), QStringList({"Guest1", "1", "Yes", "", "", ""}));
}

void TestLogon::secondLogOutDuringPauseIsIgnored()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    // Both LogOut frames arrive in one write; only the first is answered, and the log holds just
    // the logon and the logoff.
    client->sendRaw(MessageFrame::encode("LogOut", "PC/ann", "") +
                    MessageFrame::encode("LogOut", "PC/ann", ""));
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    QVERIFY(client->silentFor(300));
    QCOMPARE(m_f->logRows().size(), 2);
}

// The session of a user who logged out is written when its connection closes.
void TestLogon::logOutSessionIsSettledAtClose()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    const auto ann = m_f->console().UserData().Item("Ann");
    // A current test and one quiz item give the session something to write.
    ann->CurTest = "T1";
    ann->QuizDat->Add("What?", "a", "b", "", "", "", 1, 0);
    client->send("LogOut", "PC/ann");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    const QString session = m_f->root().filePath("Sessions/Ann.txt");
    // LogOut alone does not write the session file; closing the connection does, through the event
    // loop.
    QVERIFY(!QFile::exists(session));
    client->close();
    QTRY_VERIFY(QFile::exists(session));
    QVERIFY(QFile(session).size() > 0);
}

void TestLogon::loginReleasesPreviousUser()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    // Logging on again from the same connection logs Ann off first, with its own log row, and
    // binds NetID 1 to Root.
    client->send("Login", "PC/root", "toor");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    const auto ann = m_f->console().UserData().Item("Ann");
    QVERIFY(!ann->IsConnected());
    QCOMPARE(ann->NetID, qint16(0));
    QCOMPARE(m_f->console().UsernameByNetID(1), QString("Root"));
    QCOMPARE(m_f->logRows(),
             QStringList({"Ann|Logon/Logoff|User has logged on.", "Ann|Logon/Logoff|User has logged off.",
                          "Root|Logon/Logoff|User has logged on."}));
}

// Closing a connection whose user has logged on elsewhere leaves the user to the new one.
void TestLogon::closeLeavesUserBoundElsewhere()
{
    m_f->console().AllowAnyUser = true;
    auto first = m_f->guest();
    auto second = m_f->guest();
    QVERIFY(first && second);
    first->send("Login", "PC/ann");
    QCOMPARE(first->nextRequest(), QString("Status->LoginSuccess"));
    second->send("Login", "PC/ann");
    QCOMPARE(second->nextRequest(), QString("Status->LoginSuccess"));
    first->close();
    // The first connection's leftover guest record is removed on close, while Ann stays connected
    // on NetID 2.
    QTRY_VERIFY(!m_f->console().UserData().Item("Guest1"));
    const auto ann = m_f->console().UserData().Item("Ann");
    QVERIFY(ann->IsConnected());
    QCOMPARE(ann->NetID, qint16(2));
    QCOMPARE(m_f->logRows().size(), 2);
}

void TestLogon::closeResetsUserWithoutRow()
{
    auto client = m_f->guest();
    QVERIFY(client);
    client->send("Login", "PC/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    // With Ann's row already gone, closing the connection must still disconnect Ann, clear its
    // NetID, remove Guest1 and write the logoff row.
    m_f->console().Users->removeRow("Ann");
    client->close();
    QTRY_VERIFY(!m_f->console().UserData().Item("Ann")->IsConnected());
    QCOMPARE(m_f->console().UserData().Item("Ann")->NetID, qint16(0));
    QVERIFY(!m_f->console().UserData().Item("Guest1"));
    QCOMPARE(m_f->logRows().size(), 2);
    auto again = m_f->guest();
    QVERIFY(again);
    again->send("Login", "PC/ann", "secret");
    // The reset leaves Ann free for a new connection to log on.
    QCOMPARE(again->nextRequest(), QString("Status->LoginSuccess"));
}

void TestLogon::smallRequests()
{
    auto client = m_f->guest();
    QVERIFY(client);
    // TestState sets LastAction and column 5; NOOP then resets that column to "Idle".
    client->send("TestState", "Reading");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    QCOMPARE(m_f->console().UserData().Item("Guest1")->LastAction, QString("Reading"));
    QCOMPARE(m_f->row("Guest1")[5], QString("Reading"));
    client->send("NOOP");
    QCOMPARE(client->nextRequest(), QString("NOOP->OK"));
    QCOMPARE(m_f->row("Guest1")[5], QString("Idle"));
    // The socket-state tick would overwrite the panel before it is read.
    m_f->console().findChild<QTimer*>(QStringLiteral("NetState"))->stop();
    client->send("Message->OK");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    QCOMPARE(m_f->console().PanelText(1), QString("Message Sent!"));

    // A connection that never sent Init gets no reply to any of these four requests.
    auto bare = m_f->connectClient();
    QVERIFY(bare);
    bare->send("TestState", "x");
    bare->send("TestList", "");
    bare->send("LogOut", "PC/");
    bare->send("ChangePWD", "x");
    QVERIFY(bare->silentFor(300));
}

// Password checks run off the user-interface thread: while many clients log on, another
// connection's keep-alive is answered at once.
void TestLogon::noopIsPromptWhileManyLogOn()
{
    // The bound is in milliseconds and is the worst of ten keep-alive round trips.
    constexpr int Clients = 100;
#ifdef QUILL_SANITIZED
    // An instrumented build runs every handler several times slower.
    constexpr qint64 Bound = 2500;
#else
    constexpr qint64 Bound = 250;
#endif
    auto watcher = m_f->guest();
    QVERIFY(watcher);
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < Clients; ++i) {
        clients.push_back(m_f->connectClient());
        QVERIFY(clients.back());
    }
    // Every client sends a wrong password, so each logon runs a password check.
    for (auto& client : clients)
        client->send("Login", "PC/ann", "wrong");
    qint64 slowest = 0;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer clock;
        clock.start();
        watcher->send("NOOP");
        QCOMPARE(watcher->nextRequest(), QString("NOOP->OK"));
        slowest = qMax(slowest, clock.elapsed());
        // The short wait spreads the ten keep-alives over the time the checks are running.
        QTest::qWait(20);
    }
    QVERIFY2(slowest < Bound, qPrintable(QString::number(slowest)));
    // Every logon still ends in a refusal, with a generous timeout since the checks run one after
    // another.
    for (auto& client : clients)
        QCOMPARE(client->nextRequest(60000), QString("Error->LoginFailed"));
}

QTEST_MAIN(TestLogon)
#include "tst_logon.moc"
