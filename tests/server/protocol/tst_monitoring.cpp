/*
 * Exercises the server's test-monitoring protocol through loopback clients against a
 * ConsoleFixture. A user whose group holds the right sends AdminListenTest to watch a test, then
 * gets one UserAdd frame per user already on it, and later UserAdd, UserUpdate and UserRemove
 * pushes as candidates start, answer, score or leave that test. init builds a fresh fixture for
 * every case and cleanup tears it down, then checks the scripted message boxes. The helpers chain
 * login, test fetch and watch start, and each returns null when an expected reply is missing, so
 * callers QVERIFY the pointer. Testwide messages, the watch count, and the operator's Send and
 * Boot buttons are covered too.
 */
#include "server/console/ServerConsole.h"
#include "storage/QlmDB.h"
#include "storage/TestDBFunctions.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"
#include "support/PacedFrames.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Request name carried by every monitoring push. The frame's Arguments give the kind (UserAdd,
// UserUpdate or UserRemove), and the payload is the user's record.
const QString ListenData = QStringLiteral("AdminListenData");

// The monitoring record of a user who has a test but has reported no question yet.
QString freshRecord(const QString& name)
{
    // Seven "||"-separated fields in the same layout as the UserUpdate records below: name,
    // question number, question text, answer, True/False flag, score field and a trailing empty
    // field. Here only the name and a False flag are filled in.
    return name + "||||||||False||||";
}

} // namespace

// Each private slot is a QtTest case, and a slot ending in _data supplies the rows for the case of
// the same name.
class tst_monitoring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void startWithoutTheRightIsIgnored_data();
    void startWithoutTheRightIsIgnored();
    void snapshotListsTheUsersOnTheTest_data();
    void snapshotListsTheUsersOnTheTest();
    void pushesFollowTheWatchedTest();
    void revokedRightStopsThePushes();
    void failingDatabaseShowsNoBoxPerPush();
    void watchSurvivesAReconnect();
    void recipientLeavingDuringTheLoopIsSkipped();
    void stopEndsTheWatch();
    void monitoringCountFollowsStartsStopsAndCloses();
    void leavingPushesUserRemove_data();
    void leavingPushesUserRemove();
    void testwideMessage();
    void operatorSendAndBoot_data();
    void operatorSendAndBoot();

private:
    std::unique_ptr<LoopbackClient> logOn(const QString& name);
    // name logs on and takes the test.
    std::unique_ptr<LoopbackClient> onTest(const QString& name, const QString& testId);
    // Pat logs on and watches the test; the snapshot is left unread.
    std::unique_ptr<LoopbackClient> watcher(const QString& testId);
    // The candidate answers question 1; returns what the watcher hears next, or nothing if the
    // answer is not acknowledged. The candidate's start is pushed after its pause, so a watcher
    // that came back meanwhile may be told of it first: that push is passed over.
    static std::optional<MessageFrame> heardAfterFirstAnswer(LoopbackClient& candidate,
                                                             LoopbackClient& watcher);
    // Looks the user up by name in the console's own user table, so tests can read, and sometimes
    // set, server-side fields such as AdminTestListen.
    UsersClass::UserPtr user(const QString& name) { return m_fixture->console().UserData().Item(name); }

    // Recreated in init for every case, so no watch, user or connection carries over between
    // cases.
    std::unique_ptr<ConsoleFixture> m_fixture;
    // Message boxes scripted for the run; cleanup verifies them.
    MsgBoxScript m_boxes;
};

void tst_monitoring::init()
{
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_fixture->error().isEmpty(), qPrintable(m_fixture->error()));
    m_fixture->console().AllowAnyUser = true;
    // The flag is the monitoring right. Pat's Proctors group has it and the Students group does
    // not. Gus's Ghosts group is never added, so it has no group row.
    m_fixture->addGroup("Proctors", true);
    m_fixture->addGroup("Students", false);
    for (const char* name : {"Ann", "Bob", "Cy", "Sam"})
        m_fixture->addUser(name, "*", "Students");
    m_fixture->addUser("Pat", "*", "Proctors");
    m_fixture->addUser("Gus", "*", "Ghosts");
    m_fixture->addTest("T1", "Test One", {"Students"});
    m_fixture->addTest("T2", "Test Two", {"Students"});
}

void tst_monitoring::cleanup()
{
    // The fixture is destroyed before the box check, so boxes shown during teardown are checked as
    // well.
    m_fixture.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

std::unique_ptr<LoopbackClient> tst_monitoring::logOn(const QString& name)
{
    std::unique_ptr<LoopbackClient> client = m_fixture->guest();
    if (!client)
        return nullptr;
    // Every client logs in with the same "PC1/" prefix followed by the user name.
    client->send("Login", "PC1/" + name);
    // Only a LoginSuccess status counts as a login. Any other reply, or none at all, drops the
    // client and yields null.
    return client->nextRequest() == QStringLiteral("Status->LoginSuccess") ? std::move(client) : nullptr;
}

std::unique_ptr<LoopbackClient> tst_monitoring::onTest(const QString& name, const QString& testId)
{
    std::unique_ptr<LoopbackClient> client = logOn(name);
    if (!client)
        return nullptr;
    client->send("GetTest", testId);
    // Being answered with TestData is what puts the user on the test, and so into a watcher's
    // snapshot and pushes.
    return client->nextRequest() == QStringLiteral("TestData") ? std::move(client) : nullptr;
}

std::unique_ptr<LoopbackClient> tst_monitoring::watcher(const QString& testId)
{
    std::unique_ptr<LoopbackClient> client = logOn("Pat");
    if (!client)
        return nullptr;
    // An empty third argument starts a watch, while "-" stops one (see stopEndsTheWatch).
    client->send("AdminListenTest", testId, "");
    // The start is confirmed by polling the server-side user record rather than by reading a
    // reply, so any snapshot frames stay queued for the caller.
    if (!qm::test::waitFor([&] { return user("Pat")->AdminTestListen == testId; }))
        return nullptr;
    return client;
}

std::optional<MessageFrame> tst_monitoring::heardAfterFirstAnswer(LoopbackClient& candidate,
                                                                  LoopbackClient& watcher)
{
    // Answers question 1 in the same pipe-separated form that the other cases use.
    candidate.send("Question#", "1", "s|a|True|1|Q#1|0|False");
    if (candidate.nextRequest() != QStringLiteral("Status->OK"))
        return std::nullopt;
    std::optional<MessageFrame> frame = watcher.next();
    // Only one leading UserAdd is passed over; any later frame is returned as it is.
    if (frame && frame->Arguments == QStringLiteral("UserAdd"))
        frame = watcher.next();
    return frame;
}

void tst_monitoring::startWithoutTheRightIsIgnored_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("group without the right") << "Sam";
    QTest::newRow("group without a row") << "Gus";
}

// Both a group whose right flag is false and a group with no row at all must leave the request
// without effect.
void tst_monitoring::startWithoutTheRightIsIgnored()
{
    QFETCH(QString, name);
    const auto ann = onTest("Ann", "T1");
    QVERIFY(ann);
    const auto client = logOn(name);
    QVERIFY(client);
    const QStringList row = m_fixture->row(name);
    // Taken before the requests, so it can be compared afterwards to show that neither handler
    // touched the user.
    const QString lastAction = user(name)->LastAction;
    // The server has taken both: their handlers begin as it does.
    QSignalSpy taken(&m_fixture->console().Sockets(), &ServerSockets::clientFrames);
    // Both frames go out in one raw write, so the server may deliver them in a single clientFrames
    // emission.
    client->sendRaw(MessageFrame::encode("AdminListenTest", "T1", "") +
                    MessageFrame::encode("TestwideMessage", "T1", "Hello"));
    // Each emission carries its frames as a list in argument 1. Summing the list sizes counts
    // frames however they were batched: one emission of 2 and two emissions of 1 both give 2.
    const auto framesTaken = [&taken] {
        qsizetype frames = 0;
        for (const QList<QVariant>& arrival : std::as_const(taken))
            frames += arrival.at(1).value<QList<MessageFrame>>().size();
        return frames;
    };
    QTRY_COMPARE(framesTaken(), 2);
    // Neither request brought a reply to the sender, and Ann got no testwide message.
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*client), QStringList());
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*ann), QStringList());
    // No watch was recorded, the last action is unchanged and the console row is identical.
    QCOMPARE(user(name)->AdminTestListen, QString());
    QCOMPARE(user(name)->LastAction, lastAction);
    QCOMPARE(m_fixture->row(name), row);
}

void tst_monitoring::snapshotListsTheUsersOnTheTest_data()
{
    QTest::addColumn<QString>("watched");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("T1") << "T1" << QStringList{"Ann", "Bob"};
    // Test ids are matched with their letter case, so "t1" lists nobody.
    QTest::newRow("other letter case") << "t1" << QStringList{};
    QTest::newRow("no test") << "" << QStringList{};
}

void tst_monitoring::snapshotListsTheUsersOnTheTest()
{
    QFETCH(QString, watched);
    QFETCH(QStringList, listed);
    const auto ann = onTest("Ann", "T1");
    const auto bob = onTest("Bob", "T1");
    const auto cy = onTest("Cy", "T2");
    QVERIFY(ann && bob && cy);
    const auto pat = logOn("Pat");
    QVERIFY(pat);
    // A pause after each record.
    std::optional<PacedFrames> paced;
    // A PacedFrames reader is only built when records are expected. With an empty list the loop
    // below never runs, so the empty optional is never dereferenced.
    if (!listed.isEmpty())
        paced.emplace(*m_fixture, *pat, std::chrono::milliseconds(ServerConsole::ProtocolPause),
                      listed.size() - 1);
    pat->send("AdminListenTest", watched, "");
    for (const QString& name : listed) {
        const std::optional<MessageFrame> frame = paced->next();
        QVERIFY(frame);
        QCOMPARE(*frame, (MessageFrame{ListenData, "UserAdd", freshRecord(name)}));
    }
    if (paced) {
        const QString faults = paced->faults();
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
    }
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*pat), QStringList());
    // Even a wrong-case or empty id is stored as the watch and shown in the Test column, and the
    // last action becomes "Admin Listen".
    QCOMPARE(user("Pat")->AdminTestListen, watched);
    QCOMPARE(m_fixture->row("Pat")[ServerConsole::ColLastAction], QString("Admin Listen"));
    QCOMPARE(m_fixture->row("Pat")[ServerConsole::ColTest], watched);
}

void tst_monitoring::pushesFollowTheWatchedTest()
{
    const auto pat = watcher("T1");
    QVERIFY(pat);
    const auto ann = onTest("Ann", "T1");
    QVERIFY(ann);
    QCOMPARE(*pat->next(), (MessageFrame{ListenData, "UserAdd", freshRecord("Ann")}));

    // Cy is on T2, so his start must not reach a watcher of T1.
    const auto cy = onTest("Cy", "T2");
    QVERIFY(cy);
    ann->send("Question#", "3", "What%CRnow|B%64C|True|2|Q#3|0|False");
    QCOMPARE(ann->nextRequest(), QString("Status->OK"));
    // The question number becomes the second field. The text's %CR arrives as <BR>, and the
    // answer's %64 arrives as "|".
    QCOMPARE(*pat->next(), (MessageFrame{ListenData, "UserUpdate", "Ann||3||What<BR>now||B|C||True||2||"}));
    ann->send("TestScore", "1", "2");
    QCOMPARE(ann->nextRequest(), QString("Status->OK"));
    // Scoring removes Ann, and the record sent with the removal is her last update.
    QCOMPARE(*pat->next(), (MessageFrame{ListenData, "UserRemove", "Ann||3||What<BR>now||B|C||True||2||"}));
    // "TestScoreCustom" pushes nothing.
    ann->send("TestScoreCustom", "", "Pass");
    QCOMPARE(ann->nextRequest(), QString("Status->OK"));
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*pat), QStringList());

    // A new start replaces the old watch.
    pat->send("AdminListenTest", "T2", "");
    // The snapshot for T2 lists only Cy.
    QCOMPARE(*pat->next(), (MessageFrame{ListenData, "UserAdd", freshRecord("Cy")}));
    // Ann's answer on T1 must no longer reach Pat. The next frame being Cy's update shows that it
    // did not.
    ann->send("Question#", "4", "s|a|True|1|Q#4|0|False");
    QCOMPARE(ann->nextRequest(), QString("Status->OK"));
    cy->send("Question#", "1", "s|a|False|1|Q#1|0|False");
    QCOMPARE(cy->nextRequest(), QString("Status->OK"));
    QCOMPARE(*pat->next(), (MessageFrame{ListenData, "UserUpdate", "Cy||1||s||a||False||1||"}));
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*pat), QStringList());
}

void tst_monitoring::revokedRightStopsThePushes()
{
    const auto pat = watcher("T1");
    QVERIFY(pat);
    // Clears the Proctors right while Pat's watch stays recorded.
    TestDBFunctions::UpdateGroup("Proctors", QString(), false);
    const auto ann = onTest("Ann", "T1");
    QVERIFY(ann);
    // Ann's start, which happens while the right is off, is not pushed.
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*pat), QStringList());

    TestDBFunctions::UpdateGroup("Proctors", QString(), true);
    // After the right is restored, Ann's answer is pushed again. The helper passes over one
    // UserAdd in case it arrives first.
    const std::optional<MessageFrame> frame = heardAfterFirstAnswer(*ann, *pat);
    QVERIFY(frame);
    QCOMPARE(frame->Arguments, QString("UserUpdate"));
}

// The right is read from the program's group records at each push, not from the database.
void tst_monitoring::failingDatabaseShowsNoBoxPerPush()
{
    const auto pat = watcher("T1");
    QVERIFY(pat);
    const auto ann = onTest("Ann", "T1");
    QVERIFY(ann);
    QCOMPARE(*pat->next(), (MessageFrame{ListenData, "UserAdd", freshRecord("Ann")}));
    // Removes the group table under the running server. The error flag check shows that the drop
    // itself succeeded.
    QlmDB::ExecuteSQL("DROP TABLE Groups");
    QVERIFY(!QlmDB::TakeErrorFlag());
    // Each of the three answers must still be pushed.
    for (const char* number : {"1", "2", "3"}) {
        ann->send("Question#", number, QStringLiteral("s|a|True|1|Q#%1|0|False").arg(number));
        QCOMPARE(ann->nextRequest(), QString("Status->OK"));
        const std::optional<MessageFrame> frame = pat->next();
        QVERIFY(frame);
        QCOMPARE(frame->Arguments, QString("UserUpdate"));
    }
    // No message box was raised, not even one per push.
    QVERIFY(m_boxes.shown().isEmpty());
}

void tst_monitoring::watchSurvivesAReconnect()
{
    {
        const auto pat = watcher("T1");
        QVERIFY(pat);
        // The block's end also destroys the client once it is closed.
        pat->close();
    }
    // Waits until the server has seen the disconnect, so Ann's start happens while Pat is away.
    QTRY_VERIFY(!user("Pat")->IsConnected());
    const auto ann = onTest("Ann", "T1");
    QVERIFY(ann);
    // Pat logs back in but sends no new AdminListenTest; the old watch must still deliver.
    const auto pat = logOn("Pat");
    QVERIFY(pat);
    const std::optional<MessageFrame> frame = heardAfterFirstAnswer(*ann, *pat);
    QVERIFY(frame);
    QCOMPARE(frame->Arguments, QString("UserUpdate"));
}

// Pushes pause after each send; a watcher that logs out meanwhile is found again at its turn and
// skipped, so its connection, back to its guest, gets nothing.
void tst_monitoring::recipientLeavingDuringTheLoopIsSkipped()
{
    m_fixture->addUser("Pia", "*", "Proctors");
    const auto pat = watcher("T1");
    QVERIFY(pat);
    const auto pia = logOn("Pia");
    QVERIFY(pia);
    pia->send("AdminListenTest", "T1", "");
    QTRY_COMPARE(user("Pia")->AdminTestListen, QString("T1"));

    const auto ann = onTest("Ann", "T1");
    QVERIFY(ann);
    // Ann's start reaches Pat. Pia's logout is then sent while the pushes pause between
    // recipients.
    QCOMPARE(pat->next()->Arguments, QString("UserAdd"));
    pia->send("LogOut", "PC1/Pia");
    const std::optional<MessageFrame> reply = pia->next();
    QVERIFY(reply);
    // Pia's first frame is the logout reply, not a monitoring push.
    QCOMPARE(reply->Request, QString("Status->OK"));
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*pia), QStringList());
}

void tst_monitoring::stopEndsTheWatch()
{
    const auto pat = watcher("T1");
    QVERIFY(pat);
    // "-" stops the watch whatever test id is given.
    pat->send("AdminListenTest", "whatever", "-");
    QTRY_COMPARE(user("Pat")->AdminTestListen, QString());
    // The last action reverts to "Test Select", while the row's Test column keeps T1.
    QCOMPARE(user("Pat")->LastAction, QString("Test Select"));
    QCOMPARE(m_fixture->row("Pat")[ServerConsole::ColLastAction], QString("Test Select"));
    QCOMPARE(m_fixture->row("Pat")[ServerConsole::ColTest], QString("T1"));
    // A later Message->OK is acknowledged and leaves the row's last action as it is.
    pat->send("Message->OK");
    QCOMPARE(pat->nextRequest(), QString("Status->OK"));
    QCOMPARE(m_fixture->row("Pat")[ServerConsole::ColLastAction], QString("Test Select"));

    const auto ann = onTest("Ann", "T1");
    QVERIFY(ann);
    // With the watch stopped, Ann's start is not pushed to Pat.
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*pat), QStringList());

    // Anyone may stop, with the right or without.
    const auto sam = logOn("Sam");
    QVERIFY(sam);
    // Set directly on Sam's record to bypass the right check, so that stopping can be tested for a
    // user who lacks the right.
    user("Sam")->AdminTestListen = "T1";
    sam->send("AdminListenTest", "", "-");
    QTRY_COMPARE(user("Sam")->AdminTestListen, QString());
}

// The count of monitoring users, kept as watches start and stop, is what the users hold: a
// watch that replaces another counts once, and a watch outlives its connection.
void tst_monitoring::monitoringCountFollowsStartsStopsAndCloses()
{
    m_fixture->addUser("Pia", "*", "Proctors");
    const UsersClass& users = m_fixture->console().UserData();
    // Recounts the watches from the users' records, for comparison with the maintained
    // AdminListenCount.
    const auto held = [&users] {
        int watching = 0;
        for (const UsersClass::UserPtr& user : users.NewEnum())
            watching += user->AdminTestListen.isEmpty() ? 0 : 1;
        return watching;
    };
    QCOMPARE(users.AdminListenCount(), qint16(0));
    const auto pat = watcher("T1");
    QVERIFY(pat);
    QCOMPARE(users.AdminListenCount(), qint16(1));
    auto pia = logOn("Pia");
    QVERIFY(pia);
    pia->send("AdminListenTest", "T2", "");
    QTRY_COMPARE(user("Pia")->AdminTestListen, QString("T2"));
    pia->send("AdminListenTest", "T1", "");
    QTRY_COMPARE(user("Pia")->AdminTestListen, QString("T1"));
    // Pia moved from T2 to T1, yet she counts once: the total is 2, not 3.
    QCOMPARE(users.AdminListenCount(), qint16(2));

    pia.reset();
    QTRY_VERIFY(!user("Pia")->IsConnected());
    // Closing Pia's connection keeps her watch, and so keeps the count.
    QCOMPARE(users.AdminListenCount(), qint16(2));
    pat->send("AdminListenTest", "", "-");
    QTRY_COMPARE(user("Pat")->AdminTestListen, QString());
    QCOMPARE(users.AdminListenCount(), qint16(1));
    // After the stop the maintained count and the recount agree.
    QCOMPARE(int(users.AdminListenCount()), held());

    // Pia's watch, kept while she was away, pushes to her again once she is back.
    pia = logOn("Pia");
    QVERIFY(pia);
    const auto ann = onTest("Ann", "T1");
    QVERIFY(ann);
    // Pia sent no new start after logging back in, yet Ann's start reaches her.
    const std::optional<MessageFrame> frame = pia->next();
    QVERIFY(frame);
    QCOMPARE(frame->Request, ListenData);
}

void tst_monitoring::leavingPushesUserRemove_data()
{
    QTest::addColumn<bool>("logOut");
    QTest::addColumn<bool>("onATest");
    QTest::newRow("LogOut") << true << true;
    QTest::newRow("connection closed") << false << true;
    QTest::newRow("LogOut without a test") << true << false;
}

void tst_monitoring::leavingPushesUserRemove()
{
    QFETCH(bool, logOut);
    QFETCH(bool, onATest);
    const auto pat = watcher("T1");
    QVERIFY(pat);
    // In the last row Ann only logs in, so she is never on a test.
    const auto ann = onATest ? onTest("Ann", "T1") : logOn("Ann");
    QVERIFY(ann);
    // Consumes Ann's start so that the next frame can only be the removal.
    if (onATest)
        QCOMPARE(pat->next()->Arguments, QString("UserAdd"));
    if (logOut) {
        ann->send("LogOut", "PC1/Ann");
        QCOMPARE(ann->nextRequest(), QString("Status->OK"));
    } else {
        ann->close();
        // The server has seen the close.
        QTRY_VERIFY(!user("Ann")->IsConnected());
    }
    if (!onATest) {
        // A user who was never on the test causes no UserRemove.
        QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*pat), QStringList());
        return;
    }
    // The removal carries the record as it was at the start, since Ann never answered.
    QCOMPARE(*pat->next(), (MessageFrame{ListenData, "UserRemove", freshRecord("Ann")}));
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*pat), QStringList());
}

void tst_monitoring::testwideMessage()
{
    const auto ann = onTest("Ann", "T1");
    const auto bob = onTest("Bob", "T1");
    const auto cy = onTest("Cy", "T2");
    const auto pat = logOn("Pat");
    QVERIFY(ann && bob && cy && pat);
    pat->send("TestwideMessage", "T1", "Hands up");
    // Users on T1 receive a SysMessage with empty arguments and the text as the payload.
    const MessageFrame expected{"SysMessage", "", "Hands up"};
    QCOMPARE(*ann->next(), expected);
    QCOMPARE(*bob->next(), expected);
    // Cy, on T2, gets nothing, and neither does Pat, the sender.
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*cy), QStringList());
    QCOMPARE(m_fixture->requestsBeforeMarker(*pat), QStringList());
}

void tst_monitoring::operatorSendAndBoot_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("request");
    QTest::newRow("Send") << "SendMessage"
                          << "Ann"
                          << "Hi"
                          << "SysMessage";
    QTest::newRow("Boot") << "BootFromTest"
                          << "Ann"
                          << "Time is up"
                          << "BootFromTest";
    QTest::newRow("Boot with an empty box") << "BootFromTest"
                                            << "Ann"
                                            << ""
                                            << "BootFromTest";
    QTest::newRow("Send to a user not connected") << "SendMessage"
                                                  << "Bob"
                                                  << "Hi"
                                                  << "";
    QTest::newRow("Boot a user not connected") << "BootFromTest"
                                               << "Bob"
                                               << "Go"
                                               << "";
}

void tst_monitoring::operatorSendAndBoot()
{
    QFETCH(QString, button);
    QFETCH(QString, selected);
    QFETCH(QString, text);
    QFETCH(QString, request);
    const auto ann = onTest("Ann", "T1");
    QVERIFY(ann);
    ServerConsole& console = m_fixture->console();
    // The row is selected by user name and the text box is filled before the click.
    console.Users->selectRow(selected);
    console.Message->setText(text);
    // The button is found by its object name, as given in the data column.
    auto* clicked = console.findChild<QPushButton*>(button);
    QVERIFY(clicked);
    // The buttons' enabling follows the row; the action itself must refuse an absent user.
    clicked->setEnabled(true);
    clicked->click();
    // An empty request marks a user who is not connected. Ann then gets nothing, and the text box
    // keeps its text.
    if (request.isEmpty()) {
        QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*ann), QStringList());
        QCOMPARE(console.Message->text(), text);
        return;
    }
    const std::optional<MessageFrame> frame = ann->next();
    QVERIFY(frame);
    // Otherwise Ann gets the request with the text as the payload, even when the text is empty,
    // and the box is cleared.
    QCOMPARE(*frame, (MessageFrame{request, "", text}));
    QCOMPARE(console.Message->text(), QString());
}

QTEST_MAIN(tst_monitoring)
#include "tst_monitoring.moc"
