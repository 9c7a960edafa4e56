#include "platform/ScreenUpdate.h"
#include "platform/TimerQueue.h"
#include "server/console/ChatChannels.h"
#include "server/console/ChatFrm.h"
#include "server/console/ServerConsole.h"
#include "server/console/TaskPane.h"
#include "storage/TestDBFunctions.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"
#include "support/OperatorView.h"
#include "support/ProgramOrder.h"
#include "support/WindowChecks.h"

#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <memory>
#include <optional>

namespace {

QString frameText(const std::optional<MessageFrame>& frame)
{
    return frame ? frame->Request + " ; " + frame->Arguments + " ; " + frame->Data
                 : QStringLiteral("(nothing)");
}

QString expected(const QString& request, const QString& arguments, const QString& data)
{
    return request + " ; " + arguments + " ; " + data;
}

// Holds every pause of the chat's notices and replies, in the order they began, until the test
// ends them; the step behind a pause goes on inside the call that ends it.
class HeldPauses {
public:
    explicit HeldPauses(ChatChannels& chat) : m_chat(&chat)
    {
        chat.SetPauseStarter([this](std::function<void()> end) { m_held.append(std::move(end)); });
    }
    ~HeldPauses()
    {
        if (m_chat)
            m_chat->SetPauseStarter({});
        endAll();
    }
    HeldPauses(const HeldPauses&) = delete;
    HeldPauses& operator=(const HeldPauses&) = delete;

    qsizetype held() const { return m_held.size(); }
    void endOldest() { m_held.takeFirst()(); }
    void endNewest() { m_held.takeLast()(); }
    // Ends pauses, those that begin meanwhile too, until none is held.
    void endAll()
    {
        while (!m_held.isEmpty())
            endOldest();
    }

private:
    QPointer<ChatChannels> m_chat;
    QList<std::function<void()>> m_held;
};

// What a client has been told of one channel: its members and ops holder, by the frames it read.
struct ChannelView {
    QString channel;
    QSet<QString> members;
    QString ops;
    // The frames of the channel that came, one line each.
    QStringList heard;

    void read(const MessageFrame& frame)
    {
        const QStringList parts = frame.Arguments.split('.');
        if (parts.value(0) != channel)
            return;
        heard.append(frameText(frame));
        if (frame.Request == "Chat->UserList") {
            const QStringList roster = frame.Data.split(',');
            ops = roster.value(0);
            members.clear();
            for (const QString& member : roster.mid(1))
                members.insert(member.section('|', 0, 0));
        } else if (frame.Request == "Chat->AddUser") {
            members.insert(parts.value(1));
        } else if (frame.Request == "Chat->RemoveUser") {
            members.remove(parts.value(1));
        } else if (frame.Request == "Chat->SetOps") {
            ops = parts.value(1);
        }
    }
    // Reads what the client is sent until a pause of the server's goes by without a frame for it.
    void readAll(ConsoleFixture& fixture, LoopbackClient& client) { readAll(fixture, {{this, &client}}); }
    // Reads what each client is sent until a pause of the server's goes by without a frame for any
    // of them: a run of notices sends somebody a frame after each of its pauses.
    static void readAll(ConsoleFixture& fixture,
                        const QList<std::pair<ChannelView*, LoopbackClient*>>& readers)
    {
        for (bool heardMore = true; heardMore;) {
            heardMore = false;
            for (const auto& [view, client] : readers) {
                QList<MessageFrame> frames;
                if (!fixture.framesBeforeMarkerAfterAPause(*client, frames))
                    view->heard.append(QStringLiteral("(no marker)"));
                for (const MessageFrame& frame : std::as_const(frames))
                    view->read(frame);
                heardMore = heardMore || !frames.isEmpty();
            }
        }
    }
    // The members and ops holder as "ops: member, member...", members sorted.
    static QString text(const QString& ops, QSet<QString> members)
    {
        QStringList sorted(members.begin(), members.end());
        sorted.sort();
        return ops + ": " + sorted.join(", ");
    }
    QString text() const { return text(ops, members); }
};

// The window's own view of the channel, as ChannelView::text gives it.
QString rosterText(const ChatFrm& window)
{
    QSet<QString> members;
    const QStringList rows = window.GetUserList().split(',').mid(1);
    for (const QString& row : rows)
        members.insert(row.section('|', 0, 0));
    return ChannelView::text(window.UserWithOps(), members);
}

// Where a shown window differs from its channel, one line each: the roster's rows (name and
// index, in order) against the channel's members, and the chat text against the channel's.
QStringList screenFaults(ChatFrm& window)
{
    QStringList rows;
    for (const QString& key : window.UsersList->keys())
        rows.append(key + '|' + window.UsersList->cell(key, ChatFrm::ColIndex));
    const QStringList members = window.GetUserList().split(',').mid(1);
    QStringList faults;
    if (rows != members)
        faults.append("roster shows " + rows.join(',') + " of " + members.join(','));
    const QString shown = window.ChatArea->toPlainText();
    if (shown != window.ChatText())
        faults.append("text shows ..." + shown.right(60) + " of ..." + window.ChatText().right(60));
    return faults;
}

// The task pane's chat lines as the operator sees them: "label link" or "label grey".
QStringList chatPane(const QString& page)
{
    QStringList lines;
    for (const QString label : {"Monitor", "Join Channel", "Create Channel"}) {
        if (page.contains('>' + label + "</a>"))
            lines.append(label + " link");
        else if (page.contains("#AAAAAA>" + label + "</font>"))
            lines.append(label + " grey");
    }
    return lines;
}

} // namespace

class tst_chat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void firstJoinerGetsOpsAndTheList();
    void secondJoinerHearsItselfBeforeTheList();
    void rejoinKeepsOneRow();
    void channelsOwnUserJoins();
    void refusedJoins_data();
    void refusedJoins();
    void leavingAndOpsPassing();
    void lastLeaveClosesButDisconnectDoesNot();
    void closeLeavesItsChannelsInTheirOrder();
    void kicks_data();
    void kicks();
    void chatLines();
    void speakerMayNotBeSomebodyElse_data();
    void speakerMayNotBeSomebodyElse();
    void operatorMonitorAndPrivateJoin();
    void privateJoinWithNobodySelected();
    void windowSendAndCommands();
    void windowClosing();
    void channelsListAfterABurst_data();
    void channelsListAfterABurst();
    void hiddenChannelMakesItsControlsWhenShown();
    void neverShownChannelMakesNoControls_data();
    void neverShownChannelMakesNoControls();
    void shownWindowTakesABurstInOneUpdate();
    void rosterShowsTheIndexWhole_data();
    void rosterShowsTheIndexWhole();
    void closeDoesNotWaitForChatNotices_data();
    void closeDoesNotWaitForChatNotices();
    void closingConnectionsChatRequestsDoNothing();
    void joinerThatLeavesDuringItsJoinChangesNothing_data();
    void joinerThatLeavesDuringItsJoinChangesNothing();
    void rejoinDuringDepartureNoticesKeepsViewsTrue_data();
    void rejoinDuringDepartureNoticesKeepsViewsTrue();
    void joinAgainOverAnotherConnectionEndsTheFirst();
    void kickedMemberThatJoinsAgainStays_data();
    void kickedMemberThatJoinsAgainStays();
    void noticesSkipGoneMembersWithoutPause_data();
    void noticesSkipGoneMembersWithoutPause();
    void rosterShowsNamesWhole_data();
    void rosterShowsNamesWhole();
    void windowShowsItsChannelWithinTheBound_data();
    void windowShowsItsChannelWithinTheBound();
    void chatBoxKeepsWhatTheOperatorTypes_data();
    void chatBoxKeepsWhatTheOperatorTypes();
    void paneFollowsTheChannelsOpen_data();
    void paneFollowsTheChannelsOpen();

private:
    std::unique_ptr<LoopbackClient> logOn(const QString& name);
    qint16 index(const QString& name) { return m_fixture->console().UserData().Item(name)->NetID; }
    ChatChannels& chat() { return m_fixture->console().Chat(); }
    QString idx(const QString& name) { return QString::number(index(name)); }
    // Ann and Bob on channel Room, in that order, every frame read.
    void annAndBobInRoom();
    static void expectFrame(LoopbackClient& client, const QString& frame);
    // The client joins the channel, whose members hear of it first; every frame read.
    static void join(LoopbackClient& client, const QString& channel, const QList<LoopbackClient*>& members);
    // The font sizes the roster is checked at, as rows "points".
    static void fontSizeRows();
    // Members named Listener1... on the connection of `name`: every notice loop of the
    // channel then reaches that connection `count` more times, 40 ms apart.
    void addListeners(ChatFrm& window, const QString& name, int count);
    // Closes the client and waits until its close is through.
    void closeAndWait(std::unique_ptr<LoopbackClient>& client, const QString& name);
    // A connection without a user, and its index.
    std::pair<std::unique_ptr<LoopbackClient>, qint16> bareConnection();

    std::unique_ptr<ConsoleFixture> m_fixture;
    std::unique_ptr<LoopbackClient> m_ann;
    std::unique_ptr<LoopbackClient> m_bob;
    MsgBoxScript m_boxes;
};

void tst_chat::init()
{
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_fixture->error().isEmpty(), qPrintable(m_fixture->error()));
    m_fixture->console().AllowAnyUser = true;
    for (const char* name : {"Ann", "Bob", "Cy"})
        m_fixture->addUser(name, "*", "Students");
}

void tst_chat::cleanup()
{
    m_ann.reset();
    m_bob.reset();
    m_fixture.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

std::unique_ptr<LoopbackClient> tst_chat::logOn(const QString& name)
{
    std::unique_ptr<LoopbackClient> client = m_fixture->guest();
    if (!client)
        return nullptr;
    client->send("Login", "PC1/" + name);
    return client->nextRequest() == QStringLiteral("Status->LoginSuccess") ? std::move(client) : nullptr;
}

void tst_chat::expectFrame(LoopbackClient& client, const QString& frame)
{
    QCOMPARE(frameText(client.next()), frame);
}

void tst_chat::addListeners(ChatFrm& window, const QString& name, int count)
{
    for (int i = 1; i <= count; ++i)
        window.AddUser("Listener" + QString::number(i), index(name));
}

void tst_chat::closeAndWait(std::unique_ptr<LoopbackClient>& client, const QString& name)
{
    const UsersClass::UserPtr user = m_fixture->console().UserData().Item(name);
    QVERIFY(user && user->NetID != 0);
    client->close();
    QTRY_COMPARE(user->NetID, 0);
    client.reset();
}

std::pair<std::unique_ptr<LoopbackClient>, qint16> tst_chat::bareConnection()
{
    const QList<qint16> before = m_fixture->console().Sockets().clientIndexes();
    std::unique_ptr<LoopbackClient> client = m_fixture->connectClient();
    qint16 index = 0;
    const bool found = qm::test::waitFor([&] {
        for (const qint16 candidate : m_fixture->console().Sockets().clientIndexes())
            index = before.contains(candidate) ? index : candidate;
        return index != 0;
    });
    return {std::move(client), found ? index : qint16(0)};
}

void tst_chat::join(LoopbackClient& client, const QString& channel, const QList<LoopbackClient*>& members)
{
    client.send("Chat->GetUserList", channel);
    for (LoopbackClient* member : members)
        QCOMPARE(member->nextRequest(), "Chat->AddUser");
    QCOMPARE(client.nextRequest(), "Chat->AddUser");
    QCOMPARE(client.nextRequest(), "Chat->UserList");
}

void tst_chat::annAndBobInRoom()
{
    m_ann = logOn("Ann");
    m_bob = logOn("Bob");
    QVERIFY(m_ann && m_bob);
    join(*m_ann, "Room", {});
    join(*m_bob, "Room", {m_ann.get()});
}

void tst_chat::firstJoinerGetsOpsAndTheList()
{
    ServerConsole& console = m_fixture->console();
    QCOMPARE(console.PanelText(3), "0 Chat Channels");
    m_ann = logOn("Ann");
    QVERIFY(m_ann);
    m_ann->send("Chat->GetUserList", "Room");
    expectFrame(*m_ann, expected("Chat->AddUser", "Room.Ann.Ann", idx("Ann")));
    expectFrame(*m_ann, expected("Chat->UserList", "Room", "Ann,Ann|" + idx("Ann")));
    QTRY_COMPARE(console.OpenChannels->cell("Room", 1), "1");
    QTRY_COMPARE(console.OpenChannels->cell("Room", 2), "Ann");
    QTRY_COMPARE(console.PanelText(3), "1 Open Channel");
    ChatFrm* window = chat().Item("Room");
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    QCOMPARE(window->ChatText(),
             "\nSysAdmin Has entered the chat!\nSysAdmin Has left the chat!\nAnn Has entered the chat!");
    // Channel names keep their letter case: "room" is another channel.
    QVERIFY(!chat().IsChannelOpen("room"));
}

void tst_chat::secondJoinerHearsItselfBeforeTheList()
{
    m_ann = logOn("Ann");
    m_bob = logOn("Bob");
    QVERIFY(m_ann && m_bob);
    m_ann->send("Chat->GetUserList", "Room");
    QCOMPARE(m_ann->nextRequest(), "Chat->AddUser");
    QCOMPARE(m_ann->nextRequest(), "Chat->UserList");

    // One pause after each of the two notices before the reply: nothing more goes out while
    // the pause after a frame lasts.
    HeldPauses pauses(chat());
    m_bob->send("Chat->GetUserList", "Room");
    expectFrame(*m_ann, expected("Chat->AddUser", "Room.Bob.Bob", idx("Bob")));
    QCOMPARE(pauses.held(), 1);
    QCOMPARE(m_fixture->requestsBeforeMarker(*m_bob), QStringList());
    pauses.endOldest();
    expectFrame(*m_bob, expected("Chat->AddUser", "Room.Bob.Bob", idx("Bob")));
    QCOMPARE(pauses.held(), 1);
    QCOMPARE(m_fixture->requestsBeforeMarker(*m_bob), QStringList());
    pauses.endOldest();
    expectFrame(*m_bob, expected("Chat->UserList", "Room", "Ann,Ann|" + idx("Ann") + ",Bob|" + idx("Bob")));
    QTRY_COMPARE(m_fixture->console().OpenChannels->cell("Room", 1), "2");
}

void tst_chat::rejoinKeepsOneRow()
{
    annAndBobInRoom();
    auto again = logOn("Ann");
    QVERIFY(again);
    const QString newIndex = idx("Ann");
    again->send("Chat->GetUserList", "Room");
    expectFrame(*again, expected("Chat->AddUser", "Room.Ann.Ann", newIndex));
    QCOMPARE(again->nextRequest(), "Chat->UserList");
    ChatFrm* window = chat().Item("Room");
    QCOMPARE(window->UsersInChannel(), 2);
    QCOMPARE(window->UserIndex("Ann"), newIndex);
    QCOMPARE(window->ChatText().count("Ann Has entered the chat!"), 1);
}

// A line for a channel that is not open makes its third part the channel's own user; that user
// may join like anyone, hears no notice, and gets the list.
void tst_chat::channelsOwnUserJoins()
{
    m_ann = logOn("Ann");
    m_bob = logOn("Bob");
    auto cy = logOn("Cy");
    QVERIFY(m_ann && m_bob && cy);
    m_bob->send("ChatData", "Lobby.Bob.Ann", "hello");
    QTRY_VERIFY(chat().IsChannelOpen("Lobby"));
    cy->send("Chat->GetUserList", "Lobby");
    QCOMPARE(cy->nextRequest(), "Chat->AddUser");
    expectFrame(*cy, expected("Chat->UserList", "Lobby", "Ann,Ann|0,Cy|" + idx("Cy")));

    m_ann->send("Chat->GetUserList", "Lobby");
    expectFrame(*cy, expected("Chat->AddUser", "Lobby.Ann.Ann", idx("Ann")));
    expectFrame(*m_ann, expected("Chat->UserList", "Lobby", "Ann,Ann|" + idx("Ann") + ",Cy|" + idx("Cy")));
    ChatFrm* lobby = chat().Item("Lobby");
    QCOMPARE(lobby->UsersInChannel(), 2);
    QCOMPARE(lobby->MeUser(), "Ann");
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_ann), QStringList());
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_bob), QStringList());
}

void tst_chat::refusedJoins_data()
{
    QTest::addColumn<bool>("loggedOn");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("channel");
    QTest::newRow("no user") << false << ""
                             << "Room";
    QTest::newRow("empty channel") << true << "Ann"
                                   << "";
    QTest::newRow("operator's name") << true << "SysAdmin"
                                     << "Room";
}

void tst_chat::refusedJoins()
{
    QFETCH(bool, loggedOn);
    QFETCH(QString, name);
    QFETCH(QString, channel);
    std::unique_ptr<LoopbackClient> client = loggedOn ? logOn(name) : m_fixture->connectClient();
    QVERIFY(client);
    client->send("Chat->GetUserList", channel);
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*client), QStringList());
    QCOMPARE(chat().Count(), 0);
}

void tst_chat::leavingAndOpsPassing()
{
    annAndBobInRoom();
    auto cy = logOn("Cy");
    QVERIFY(cy);
    cy->send("Chat->GetUserList", "Room");
    QCOMPARE(m_ann->nextRequest(), "Chat->AddUser");
    QCOMPARE(m_bob->nextRequest(), "Chat->AddUser");
    QCOMPARE(cy->nextRequest(), "Chat->AddUser");
    QCOMPARE(cy->nextRequest(), "Chat->UserList");

    // A connection that is not on the roster changes nothing.
    auto stranger = logOn("Gus");
    QVERIFY(stranger);
    stranger->send("Chat->RemoveUser", "Room");
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_bob), QStringList());

    // The ops holder leaves: no reply to her; the first remaining member takes ops.
    m_ann->send("Chat->RemoveUser", "Room");
    for (LoopbackClient* member : {m_bob.get(), cy.get()})
        expectFrame(*member, expected("Chat->RemoveUser", "Room.Ann", idx("Ann")));
    for (LoopbackClient* member : {m_bob.get(), cy.get()})
        expectFrame(*member, expected("Chat->SetOps", "Room.Bob", ""));
    expectFrame(*m_bob, expected("ChatData", "Room..Bob", "Bob now has ops!"));
    expectFrame(*cy, expected("ChatData", "Room..Cy", "Bob now has ops!"));
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_ann), QStringList());
    QTRY_COMPARE(m_fixture->console().OpenChannels->cell("Room", 2), "Bob");
}

void tst_chat::lastLeaveClosesButDisconnectDoesNot()
{
    ServerConsole& console = m_fixture->console();
    m_ann = logOn("Ann");
    m_bob = logOn("Bob");
    QVERIFY(m_ann && m_bob);
    for (const char* channel : {"One", "Two"}) {
        m_ann->send("Chat->GetUserList", channel);
        QCOMPARE(m_ann->nextRequest(), "Chat->AddUser");
        QCOMPARE(m_ann->nextRequest(), "Chat->UserList");
    }
    m_bob->send("Chat->GetUserList", "Two");
    QCOMPARE(m_bob->nextRequest(), "Chat->AddUser");
    QCOMPARE(m_bob->nextRequest(), "Chat->UserList");
    QCOMPARE(m_ann->nextRequest(), "Chat->AddUser");
    QTRY_COMPARE(console.PanelText(3), "2 Open Channels");

    m_ann->send("Chat->RemoveUser", "One");
    QTRY_VERIFY(!chat().IsChannelOpen("One"));
    QTRY_COMPARE(console.PanelText(3), "1 Open Channel");

    // Ann's connection closes: Bob hears of it, the channels stay, an emptied one included.
    const QString annIndex = idx("Ann");
    m_ann->close();
    expectFrame(*m_bob, expected("Chat->RemoveUser", "Two.Ann", annIndex));
    m_bob->close();
    QTRY_COMPARE(console.OpenChannels->cell("Two", 1), "0");
    QVERIFY(chat().IsChannelOpen("Two"));
}

// A closing connection leaves the channels where it has a member, in the order in which they
// opened, and no other; a member that joined again over a newer connection leaves with that one.
void tst_chat::closeLeavesItsChannelsInTheirOrder()
{
    m_ann = logOn("Ann");
    m_bob = logOn("Bob");
    auto cy = logOn("Cy");
    QVERIFY(m_ann && m_bob && cy);
    for (const char* channel : {"Three", "One", "Two", "Four"})
        join(*m_bob, channel, {});
    for (const char* channel : {"Four", "One", "Three"})
        join(*m_ann, channel, {m_bob.get()});
    join(*cy, "Two", {m_bob.get()});
    auto cyAgain = logOn("Cy");
    QVERIFY(cyAgain);
    join(*cyAgain, "Two", {m_bob.get()});
    const QString cyIndex = idx("Cy");

    const QString annIndex = idx("Ann");
    m_ann->close();
    for (const char* channel : {"Three", "One", "Four"})
        expectFrame(*m_bob, expected("Chat->RemoveUser", channel + QStringLiteral(".Ann"), annIndex));
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_bob), QStringList());
    QVERIFY(chat().Item("Two")->HasMember("Cy"));
    cyAgain->close();
    expectFrame(*m_bob, expected("Chat->RemoveUser", "Two.Cy", cyIndex));
    QVERIFY(!chat().Item("Two")->HasMember("Cy"));
}

void tst_chat::kicks_data()
{
    QTest::addColumn<QString>("kicker");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("sentIndex");
    QTest::addColumn<bool>("carriedOut");
    QTest::newRow("by the ops holder") << "Ann"
                                       << "Bob"
                                       << "bob" << true;
    QTest::newRow("index from the roster, not the frame") << "Ann"
                                                          << "Bob"
                                                          << "1" << true;
    QTest::newRow("by a member without ops") << "Bob"
                                             << "Ann"
                                             << "ann" << false;
    QTest::newRow("of a name not in the channel") << "Ann"
                                                  << "Cy"
                                                  << "cy" << false;
}

void tst_chat::kicks()
{
    QFETCH(QString, kicker);
    QFETCH(QString, target);
    QFETCH(QString, sentIndex);
    QFETCH(bool, carriedOut);
    annAndBobInRoom();
    auto cy = logOn("Cy");
    QVERIFY(cy);
    const QString indexText = sentIndex == "bob"   ? idx("Bob")
                              : sentIndex == "ann" ? idx("Ann")
                              : sentIndex == "cy"  ? idx("Cy")
                                                   : sentIndex;
    LoopbackClient& from = kicker == "Ann" ? *m_ann : *m_bob;
    from.send("Chat->KickUser", "Room." + target + "." + indexText);
    if (!carriedOut) {
        QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_ann), QStringList());
        QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_bob), QStringList());
        QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*cy), QStringList());
        QCOMPARE(chat().Item("Room")->UsersInChannel(), 2);
        return;
    }
    expectFrame(*m_ann, expected("Chat->RemoveUser", "Room.Bob", idx("Bob")));
    expectFrame(*m_bob, expected("Chat->RemoveUser", "Room.Bob", idx("Bob")));
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*cy), QStringList());
    QVERIFY(!chat().Item("Room")->HasMember("Bob"));
    QTRY_COMPARE(m_fixture->console().OpenChannels->cell("Room", 1), "1");
}

void tst_chat::chatLines()
{
    annAndBobInRoom();
    ChatFrm* room = chat().Item("Room");
    m_bob->send("ChatData", "Room.Bob.x", "hi<BR>there");
    expectFrame(*m_ann, expected("ChatData", "Room.Bob.Ann", "hi<BR>there"));
    expectFrame(*m_bob, expected("ChatData", "Room.Bob.Bob", "hi<BR>there"));
    // The hidden window relays but does not show the line.
    QVERIFY(!room->ChatText().contains("Bob> hi"));

    m_bob->send("ChatDataSilent", "Room.Bob.x", "quiet");
    QTRY_VERIFY(room->ChatText().endsWith("\nBob> quiet"));
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_ann), QStringList());

    // A line for a channel that is not open opens a shown window with t as its own user.
    m_ann->send("ChatData", "Lobby.Ann.Host", "hello");
    QTRY_VERIFY(chat().IsChannelOpen("Lobby"));
    ChatFrm* lobby = chat().Item("Lobby");
    QVERIFY(lobby->isVisible());
    QCOMPARE(lobby->MeUser(), "Host");
    QCOMPARE(lobby->UserWithOps(), "Host");
    QCOMPARE(lobby->ChatText(), "\nHost Has entered the chat!\nAnn> hello");
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_ann), QStringList());
}

void tst_chat::speakerMayNotBeSomebodyElse_data()
{
    QTest::addColumn<QString>("speaker");
    QTest::addColumn<bool>("relayed");
    QTest::newRow("own name") << "Bob" << true;
    QTest::newRow("free label") << "Quiz Bot" << true;
    QTest::newRow("no speaker") << "" << true;
    QTest::newRow("another user") << "Ann" << false;
    QTest::newRow("another user, other case") << "ann" << false;
    QTest::newRow("the operator") << "SysAdmin" << false;
}

void tst_chat::speakerMayNotBeSomebodyElse()
{
    QFETCH(QString, speaker);
    QFETCH(bool, relayed);
    annAndBobInRoom();
    m_bob->send("ChatData", "Room." + speaker + ".x", "line");
    if (relayed)
        expectFrame(*m_ann, expected("ChatData", "Room." + speaker + ".Ann", "line"));
    else
        QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_ann), QStringList());

    // A connection without a user can neither speak nor open windows.
    auto anonymous = m_fixture->connectClient();
    QVERIFY(anonymous);
    anonymous->send("ChatData", "Elsewhere.Zed.Zed", "spam");
    anonymous->send("ChatDataSilent", "Room.Zed.Zed", "spam");
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_ann), QStringList());
    QVERIFY(!chat().IsChannelOpen("Elsewhere"));
    QVERIFY(!chat().Item("Room")->ChatText().contains("spam"));
}

void tst_chat::operatorMonitorAndPrivateJoin()
{
    ServerConsole& console = m_fixture->console();
    annAndBobInRoom();
    console.ChatChannel->setText("Room");
    chat().ChatMonitor();
    QCOMPARE(console.ChatChannel->text(), QString());
    expectFrame(*m_ann, expected("Chat->SetOps", "Room.SysAdmin", ""));
    expectFrame(*m_bob, expected("Chat->SetOps", "Room.SysAdmin", ""));
    QTRY_COMPARE(console.OpenChannels->cell("Room", 2), "SysAdmin");
    QCOMPARE(console.OpenChannels->cell("Room", 1), "2");
    QVERIFY(chat().Item("Room")->isVisible());

    // A private channel: the selected user is put on the roster without being told.
    console.Users->selectRow("Bob");
    console.ChatChannel->setText("Private-Bob");
    chat().ChatJoin();
    QTRY_VERIFY(chat().IsChannelOpen("Private-Bob"));
    ChatFrm* privateRoom = chat().Item("Private-Bob");
    QTRY_VERIFY(privateRoom->isVisible());
    QCOMPARE(privateRoom->GetUserList(), "SysAdmin,SysAdmin|0,Bob|" + idx("Bob"));
    QVERIFY(!privateRoom->ChannelIsActive);
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_bob), QStringList());
    // Closing it sends nothing and removes the channel.
    privateRoom->close();
    QTRY_VERIFY(!chat().IsChannelOpen("Private-Bob"));
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_bob), QStringList());

    // Joining an open channel tells its members, then takes ops with a line.
    console.ChatChannel->setText("Room");
    chat().ChatJoin();
    expectFrame(*m_ann, expected("Chat->AddUser", "Room.SysAdmin.SysAdmin", "0"));
    expectFrame(*m_bob, expected("Chat->AddUser", "Room.SysAdmin.SysAdmin", "0"));
    QTRY_VERIFY(chat().Item("Room")->HasMember("SysAdmin"));
}

// A private channel is marked inactive even when no user was selected to put on it, so closing
// its window later removes it without telling the members.
void tst_chat::privateJoinWithNobodySelected()
{
    ServerConsole& console = m_fixture->console();
    m_ann = logOn("Ann");
    QVERIFY(m_ann);
    m_ann->send("Chat->GetUserList", "Private-Desk");
    QCOMPARE(m_ann->nextRequest(), "Chat->AddUser");
    QCOMPARE(m_ann->nextRequest(), "Chat->UserList");

    console.Users->clearSelection();
    QVERIFY(console.Users->selectedKey().isEmpty());
    console.ChatChannel->setText("Private-Desk");
    chat().ChatJoin();
    for (const char* request : {"Chat->AddUser", "Chat->SetOps", "ChatData"})
        QCOMPARE(m_ann->nextRequest(), request);
    ChatFrm* window = chat().Item("Private-Desk");
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(window->GetUserList(), "SysAdmin,Ann|" + idx("Ann") + ",SysAdmin|0");
    QVERIFY(!window->ChannelIsActive);

    window->close();
    QTRY_VERIFY(!chat().IsChannelOpen("Private-Desk"));
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_ann), QStringList());
}

void tst_chat::windowSendAndCommands()
{
    annAndBobInRoom();
    ServerConsole& console = m_fixture->console();
    console.ChatChannel->setText("Room");
    chat().ChatJoin();
    for (LoopbackClient* member : {m_ann.get(), m_bob.get()})
        QCOMPARE(member->nextRequest(), "Chat->AddUser");
    for (LoopbackClient* member : {m_ann.get(), m_bob.get()})
        QCOMPARE(member->nextRequest(), "Chat->SetOps");
    for (LoopbackClient* member : {m_ann.get(), m_bob.get()})
        QCOMPARE(member->nextRequest(), "ChatData");
    ChatFrm* window = chat().Item("Room");
    QTRY_VERIFY(window->isVisible());

    // A pause after each member's line.
    std::optional<HeldPauses> pauses(std::in_place, chat());
    window->Message->setText("hello all");
    QTest::mouseClick(window->SendMessage, Qt::LeftButton);
    QCOMPARE(window->Message->text(), QString());
    expectFrame(*m_ann, expected("ChatData", "Room.SysAdmin.Ann", "hello all"));
    QCOMPARE(pauses->held(), 1);
    QCOMPARE(m_fixture->requestsBeforeMarker(*m_bob), QStringList());
    pauses->endOldest();
    expectFrame(*m_bob, expected("ChatData", "Room.SysAdmin.Bob", "hello all"));
    pauses.reset();
    QVERIFY(window->ChatText().endsWith("\nSysAdmin> hello all"));

    window->Message->setText("/kick Nobody");
    QTest::keyClick(window->Message, Qt::Key_Return);
    QTRY_VERIFY(window->ChatText().endsWith("\nUser Nobody is not in this channel!"));
    QCOMPARE(window->Message->text(), QString());

    // The kicked member hears it first, then the others hear the kicked line and the leave.
    const QString bob = idx("Bob");
    window->Message->setText("/kick Bob");
    QTest::mouseClick(window->SendMessage, Qt::LeftButton);
    expectFrame(*m_bob, expected("Chat->RemoveUser", "Room.Bob", bob));
    expectFrame(*m_ann, expected("ChatData", "Room..Ann", "Bob has been kicked from the channel."));
    expectFrame(*m_ann, expected("Chat->RemoveUser", "Room.Bob", bob));
    QVERIFY(window->ChatText().endsWith("\nBob Has left the chat!\nBob has been kicked from the channel."));

    window->Message->setText("/JOIN Side");
    QTest::mouseClick(window->SendMessage, Qt::LeftButton);
    QTRY_VERIFY(chat().IsChannelOpen("Side"));
    QCOMPARE(chat().Item("Side")->MeUser(), "SysAdmin");
    QCOMPARE(chat().Item("Side")->UserWithOps(), "SysAdmin");
    QVERIFY(chat().Item("Side")->isVisible());

    // Without ops the command only says so.
    window->SetUserWithOps("Ann");
    window->Message->setText("/kick Ann");
    QTest::mouseClick(window->SendMessage, Qt::LeftButton);
    QTRY_VERIFY(window->ChatText().endsWith("\nYou do not have ops permission to do that!"));
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_ann), QStringList());
}

void tst_chat::windowClosing()
{
    annAndBobInRoom();
    ServerConsole& console = m_fixture->console();
    console.ChatChannel->setText("Room");
    chat().ChatMonitor();
    QCOMPARE(m_ann->nextRequest(), "Chat->SetOps");
    QCOMPARE(m_bob->nextRequest(), "Chat->SetOps");
    ChatFrm* window = chat().Item("Room");
    QTRY_VERIFY(window->isVisible());
    // Members remain: they hear the operator leave, and the window only hides.
    window->close();
    expectFrame(*m_ann, expected("Chat->RemoveUser", "Room.SysAdmin", "0"));
    expectFrame(*m_bob, expected("Chat->RemoveUser", "Room.SysAdmin", "0"));
    // The operator held ops: they pass to the first member.
    for (LoopbackClient* member : {m_ann.get(), m_bob.get()})
        expectFrame(*member, expected("Chat->SetOps", "Room.Ann", ""));
    expectFrame(*m_ann, expected("ChatData", "Room..Ann", "Ann now has ops!"));
    expectFrame(*m_bob, expected("ChatData", "Room..Bob", "Ann now has ops!"));
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(chat().IsChannelOpen("Room"));

    // At shutdown every channel goes without notices.
    console.CloseAllChatChannels();
    QCOMPARE(chat().Count(), 0);
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*m_ann), QStringList());
}

void tst_chat::channelsListAfterABurst_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("burst");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("box");
    // A, B and C are open and listed before each burst.
    QTest::newRow("selected channel closes") << "B" << QStringList{"close B"} << QStringList{"A", "C"} << ""
                                             << "B";
    QTest::newRow("selected channel closes and opens again")
        << "B" << QStringList{"close B", "open B", "open D"} << QStringList{"A", "C", "B", "D"} << "B"
        << "B";
    QTest::newRow("nothing selected")
        << "" << QStringList{"close A", "open E"} << QStringList{"B", "C", "E"} << ""
        << "";
    QTest::newRow("members and ops change")
        << "C" << QStringList{"join C Zed", "ops C Zed", "join A Yan", "close A", "join B Xia"}
        << QStringList{"B", "C"} << "C"
        << "C";
}

// However many changes a burst makes, the list shows afterwards what a list built anew from
// the open channels would show.
void tst_chat::channelsListAfterABurst()
{
    QFETCH(QString, selected);
    QFETCH(QStringList, burst);
    QFETCH(QStringList, rows);
    QFETCH(QString, selection);
    QFETCH(QString, box);
    ServerConsole& console = m_fixture->console();
    for (const char* name : {"A", "B", "C"})
        chat().OpenHiddenChatChannel(name, "SysAdmin");
    QTRY_COMPARE(console.OpenChannels->keys(), QStringList({"A", "B", "C"}));
    if (selected.isEmpty())
        console.OpenChannels->clearSelection();
    else
        console.OpenChannels->selectRow(selected);

    for (const QString& step : burst) {
        const QStringList words = step.split(' ');
        if (words[0] == "open")
            chat().OpenHiddenChatChannel(words[1], "SysAdmin");
        else if (words[0] == "close")
            chat().CloseChatChannel(words[1]);
        else if (words[0] == "join")
            chat().Item(words[1])->AddUser(words[2], 0);
        else
            chat().Item(words[1])->SetUserWithOps(words[2]);
        chat().UpdateChannelsList();
    }
    QTRY_COMPARE(console.OpenChannels->keys(), rows);
    QCOMPARE(chat().ChannelNames(), rows);
    for (const QString& name : rows) {
        const ChatFrm* window = chat().Item(name);
        QCOMPARE(console.OpenChannels->cell(name, 1), QString::number(window->UsersInChannel()));
        QCOMPARE(console.OpenChannels->cell(name, 2), window->UserWithOps());
    }
    QCOMPARE(console.OpenChannels->selectedKey(), selection);
    QCOMPARE(console.ChatChannel->text(), box);
    QCOMPARE(console.PanelText(3), QString::number(rows.size()) + " Open Channels");
}

// A channel that is never shown has no controls; shown, it has the text and roster it
// gathered meanwhile, and its controls follow from then on.
void tst_chat::hiddenChannelMakesItsControlsWhenShown()
{
    ServerConsole& console = m_fixture->console();
    annAndBobInRoom();
    m_bob->send("ChatDataSilent", "Room.Bob.x", "quiet");
    ChatFrm* room = chat().Item("Room");
    QTRY_VERIFY(room->ChatText().endsWith("\nBob> quiet"));
    QVERIFY(room->findChildren<QWidget*>().isEmpty());
    const QString gathered = room->ChatText();

    console.ChatChannel->setText("Room");
    chat().ChatMonitor();
    QTRY_VERIFY(room->isVisible());
    QVERIFY(room->ChatArea && room->UsersList && room->Message && room->SendMessage && room->Invite);
    QCOMPARE(room->ChatArea->toPlainText(), gathered);
    QCOMPARE(room->UsersList->keys(), QStringList({"Ann", "Bob"}));
    QCOMPARE(room->UsersList->cell("Bob", ChatFrm::ColIndex), idx("Bob"));

    auto cy = logOn("Cy");
    QVERIFY(cy);
    cy->send("Chat->GetUserList", "Room");
    QTRY_COMPARE(room->UsersList->keys(), QStringList({"Ann", "Bob", "Cy"}));
    QCOMPARE(room->UsersList->cell("Cy", ChatFrm::ColIndex), idx("Cy"));
    m_bob->send("Chat->RemoveUser", "Room");
    QTRY_COMPARE(room->UsersList->keys(), QStringList({"Ann", "Cy"}));
    QCOMPARE(room->ChatText(), room->ChatArea->toPlainText());
    QVERIFY(room->ChatText().endsWith("\nCy Has entered the chat!\nBob Has left the chat!"));
}

void tst_chat::neverShownChannelMakesNoControls_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("one line") << 1;
    QTest::newRow("20,000 lines") << 20000;
}

// However many lines and members a channel carries, its window makes no controls while it is
// never shown, and costs its text and roster alone.
void tst_chat::neverShownChannelMakesNoControls()
{
    QFETCH(int, lines);
    annAndBobInRoom();
    ChatFrm* room = chat().Item("Room");
    for (int i = 0; i < 50; ++i)
        room->AddUser("Member" + QString::number(i), 0);
    for (int i = 0; i < lines; ++i)
        room->AddChat("Bob", "line " + QString::number(i));
    m_bob->send("ChatDataSilent", "Room.Bob.x", "quiet");
    QTRY_VERIFY(room->ChatText().endsWith("\nBob> quiet"));
    m_bob->send("Chat->RemoveUser", "Room");
    QTRY_VERIFY(!room->HasMember("Bob"));
    QVERIFY(room->findChildren<QWidget*>().isEmpty());
    QVERIFY(!room->ChatArea && !room->UsersList);
    QCOMPARE(room->ChatText().count(u'\n'), lines + 56);
}

// A burst of changes to a shown channel reaches its window in one update: each new row is added
// once, whatever came and went meanwhile, the new lines are appended at once, and the window then
// shows the roster in its order and the whole text.
void tst_chat::shownWindowTakesABurstInOneUpdate()
{
    ChatFrm* window = chat().OpenChatChannel("Busy", "SysAdmin");
    window->AddUser("Ann", 3);
    window->AddUser("Bob", 4);
    QVERIFY(QTest::qWaitForWindowExposed(window, qm::test::EventWaitMs));
    QTRY_COMPARE(window->UsersList->rowCount(), 3);
    const QString before = window->ChatArea->toPlainText();
    const QSignalSpy rows(window->UsersList->model(), &QAbstractItemModel::rowsInserted);
    const QSignalSpy text(window->ChatArea->document(), &QTextDocument::contentsChange);

    // In one pass of the event loop: members come, go and come back, and lines are said.
    for (int i = 0; i < 200; ++i)
        window->AddUser("M" + QString::number(i), qint16(100 + i));
    for (int i = 0; i < 200; i += 2)
        window->RemoveUser("M" + QString::number(i));
    window->RemoveUser("Ann");
    window->AddUser("Ann", 7);
    window->AddUser("Bob", 8);
    for (int i = 0; i < 500; ++i)
        window->AddChat("Bob", "line " + QString::number(i));
    QCOMPARE(window->UsersList->rowCount(), 3);
    QCOMPARE(window->ChatArea->toPlainText(), before);

    QTRY_COMPARE(window->UsersList->rowCount(), window->UsersInChannel());
    QStringList roster;
    for (const QString& member : window->GetUserList().split(',').mid(1))
        roster.append(member.section('|', 0, 0));
    QCOMPARE(window->UsersList->keys(), roster);
    QCOMPARE(window->UsersList->keys().last(), "Ann");
    QCOMPARE(window->UsersList->cell("Ann", ChatFrm::ColIndex), "7");
    QCOMPARE(window->UsersList->cell("Bob", ChatFrm::ColIndex), "8");
    // The 100 members who stayed, and Ann back at the end.
    QCOMPARE(rows.count(), 101);
    QCOMPARE(text.count(), 1);
    QCOMPARE(window->ChatArea->toPlainText(), window->ChatText());
    QVERIFY(window->ChatText().endsWith("\nBob> line 499"));
}

void tst_chat::fontSizeRows()
{
    QTest::addColumn<double>("points");
    QTest::newRow("9 pt") << 9.0;
    QTest::newRow("12 pt") << 12.0;
}

void tst_chat::rosterShowsTheIndexWhole_data()
{
    fontSizeRows();
}

void tst_chat::rosterShowsTheIndexWhole()
{
    QFETCH(double, points);
    const ScopedFontSize size(points);

    ChatFrm* window = chat().OpenChatChannel("Wide", "SysAdmin");
    window->AddUser("Bartholomew-Fitzgerald", 32767);
    // Enough members for a vertical scroll bar.
    for (int i = 1; i <= 30; ++i)
        window->AddUser("Member" + QString::number(i), qint16(i));
    ReportList& list = *window->UsersList;
    const QHeaderView& header = *list.header();
    QTRY_VERIFY(list.verticalScrollBar()->isVisible());
    QCOMPARE(list.horizontalScrollBar()->maximum(), 0);
    const int indexWidth = header.sectionSize(ChatFrm::ColIndex);
    QVERIFY2(indexWidth >= header.sectionSizeHint(ChatFrm::ColIndex),
             qPrintable(QString::number(indexWidth)));
    QVERIFY2(indexWidth > list.fontMetrics().horizontalAdvance("32767"),
             qPrintable(QString::number(indexWidth)));
    // The names take the rest of the list's width, at least what their caption needs, and the
    // index lies within it.
    QVERIFY(header.sectionSize(ChatFrm::ColUser) >= header.sectionSizeHint(ChatFrm::ColUser));
    QCOMPARE(header.sectionSize(ChatFrm::ColUser) + indexWidth, list.viewport()->width());
    QCOMPARE(header.sectionViewportPosition(ChatFrm::ColIndex) + indexWidth, list.viewport()->width());
}

void tst_chat::closeDoesNotWaitForChatNotices_data()
{
    QTest::addColumn<bool>("lineUnderWay");
    QTest::newRow("a line of the user under way") << true;
    QTest::newRow("the notices of its leave") << false;
}

// A closed connection's close finishes however long the notices of its chat take: its user can
// log on again at once, with a password check that refuses a user still bound to a connection.
void tst_chat::closeDoesNotWaitForChatNotices()
{
    QFETCH(bool, lineUnderWay);
    ServerConsole& console = m_fixture->console();
    m_fixture->addUser("Eve", TestDBFunctions::HashPassword("pw"), "Students");
    auto eve = logOn("Eve");
    m_bob = logOn("Bob");
    QVERIFY(eve && m_bob);
    join(*eve, "Room", {});
    join(*m_bob, "Room", {eve.get()});
    ChatFrm* room = chat().Item("Room");
    // Each notice loop of the channel now lasts about 8 s.
    addListeners(*room, "Bob", 200);
    if (lineUnderWay) {
        eve->send("ChatData", "Room.Eve.x", "hello");
        expectFrame(*eve, expected("ChatData", "Room.Eve.Eve", "hello"));
        expectFrame(*m_bob, expected("ChatData", "Room.Eve.Bob", "hello"));
    }
    eve->close();

    console.AllowAnyUser = false;
    auto again = m_fixture->guest();
    QVERIFY(again);
    again->send("Login", "PC1/Eve", "pw");
    expectFrame(*again, expected("Status->LoginSuccess", "", ""));
    QVERIFY(!room->HasMember("Eve"));

    // The notices go on by themselves: Bob hears of the leave, and of the rest of the line.
    QSet<QString> heard;
    const QSet<QString> told =
        lineUnderWay ? QSet<QString>{"ChatData", "Chat->RemoveUser"} : QSet<QString>{"Chat->RemoveUser"};
    for (int i = 0; i < 50 && heard != told; ++i) {
        const std::optional<MessageFrame> frame = m_bob->next();
        QVERIFY(frame);
        heard.insert(frame->Request);
    }
    QCOMPARE(heard, told);
}

// Chat requests that a connection sent before its close and that were not under way yet do
// nothing; the one under way reaches every member.
void tst_chat::closingConnectionsChatRequestsDoNothing()
{
    annAndBobInRoom();
    ChatFrm* room = chat().Item("Room");
    addListeners(*room, "Bob", 20);
    m_ann->sendRaw(MessageFrame::encode("ChatData", "Room.Ann.x", "first") +
                   MessageFrame::encode("ChatData", "Room.Ann.x", "second") +
                   MessageFrame::encode("Chat->GetUserList", "Elsewhere", ""));
    expectFrame(*m_ann, expected("ChatData", "Room.Ann.Ann", "first"));
    expectFrame(*m_bob, expected("ChatData", "Room.Ann.Bob", "first"));
    const QString annIndex = idx("Ann");
    m_ann->close();

    // Bob's connection hears the first line once for him and each listener, and the leave; then
    // nothing more, once the pause after the last notice is over.
    int firstLines = 1;
    bool leaveTold = false;
    QList<MessageFrame> after;
    const auto take = [&](const MessageFrame& frame) {
        firstLines += frame.Data == "first";
        leaveTold = leaveTold || frameText(frame) == expected("Chat->RemoveUser", "Room.Ann", annIndex);
        return frame.Data != "second";
    };
    while (firstLines < 21 || !leaveTold) {
        const std::optional<MessageFrame> frame = m_bob->next();
        QVERIFY2(frame,
                 qPrintable(QStringLiteral("%1 first lines, leave told: %2").arg(firstLines).arg(leaveTold)));
        QVERIFY2(take(*frame), qPrintable(frameText(frame)));
    }
    QVERIFY(m_fixture->framesBeforeMarkerAfterAPause(*m_bob, after));
    for (const MessageFrame& frame : std::as_const(after))
        QVERIFY2(take(frame), qPrintable(frameText(frame)));
    QCOMPARE(firstLines, 21);
    QVERIFY(!chat().IsChannelOpen("Elsewhere"));
}

void tst_chat::joinerThatLeavesDuringItsJoinChangesNothing_data()
{
    QTest::addColumn<QString>("openedBy");
    QTest::addColumn<QString>("ops");
    QTest::newRow("a line") << "line"
                            << "Host";
    QTest::newRow("a client's join") << "client"
                                     << "Mia";
    QTest::newRow("the operator's join") << "operator"
                                         << "SysAdmin";
}

// A joiner whose connection closes while the members hear of its join leaves the channel as it
// found it: it takes no ops, its join is told to nobody more, and a later kick in its name is
// refused.
void tst_chat::joinerThatLeavesDuringItsJoinChangesNothing()
{
    QFETCH(QString, openedBy);
    QFETCH(QString, ops);
    ServerConsole& console = m_fixture->console();
    for (const char* name : {"Mia", "Root"})
        m_fixture->addUser(name, "*", "Students");
    auto mia = logOn("Mia");
    auto root = logOn("Root");
    m_ann = logOn("Ann");
    QVERIFY(mia && root && m_ann);
    QList<LoopbackClient*> members;
    QString rosterHead = ops + ",";
    if (openedBy == "line") {
        mia->send("ChatData", "D.Mia.Host", "hello");
        QTRY_VERIFY(chat().IsChannelOpen("D"));
        rosterHead += "Host|0,";
    } else if (openedBy == "client") {
        join(*mia, "D", {});
        members.append(mia.get());
        rosterHead += "Mia|" + idx("Mia") + ",";
    } else {
        console.ChatChannel->setText("D");
        chat().ChatJoin();
        QTRY_VERIFY(chat().IsChannelOpen("D"));
        rosterHead += "SysAdmin|0,";
    }
    ChatFrm* window = chat().Item("D");
    QTRY_COMPARE(window->UserWithOps(), ops);
    const QString annIndex = idx("Ann");
    {
        HeldPauses pauses(chat());
        m_ann->send("Chat->GetUserList", "D");
        // The first member has heard of the join, which waits in the pause after it.
        expectFrame(members.isEmpty() ? *m_ann : *mia, expected("Chat->AddUser", "D.Ann.Ann", annIndex));
        QCOMPARE(pauses.held(), 1);
        closeAndWait(m_ann, "Ann");
        QVERIFY(!window->HasMember("Ann"));
        pauses.endAll();
    }
    QCOMPARE(window->UserWithOps(), ops);
    if (!members.isEmpty())
        expectFrame(*mia, expected("Chat->RemoveUser", "D.Ann", annIndex));

    root->send("Chat->GetUserList", "D");
    for (LoopbackClient* member : members)
        expectFrame(*member, expected("Chat->AddUser", "D.Root.Root", idx("Root")));
    expectFrame(*root, expected("Chat->AddUser", "D.Root.Root", idx("Root")));
    expectFrame(*root, expected("Chat->UserList", "D", rosterHead + "Root|" + idx("Root")));

    m_ann = logOn("Ann");
    QVERIFY(m_ann);
    join(*m_ann, "D", members + QList<LoopbackClient*>{root.get()});
    m_ann->send("Chat->KickUser", "D.Root." + idx("Root"));
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*root), QStringList());
    QVERIFY(window->HasMember("Root"));
    // The member that held ops heard nothing more than the joins and the leave.
    QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*mia), QStringList());
}

void tst_chat::rejoinDuringDepartureNoticesKeepsViewsTrue_data()
{
    QTest::addColumn<int>("pausesEnded");
    QTest::addColumn<QString>("ops");
    // Ann's departure pauses after telling U0 of C1, U6 and U7 of C2, then U6 and U7 of ops
    // passing to U6 and of the line that says so.
    QTest::newRow("before its notices reach the channel") << 0 << "Ann";
    QTest::newRow("while the members hear of the leave") << 1 << "Ann";
    QTest::newRow("while the members hear of ops passing on") << 3 << "U6";
    QTest::newRow("while the line on ops goes out") << 5 << "U6";
    QTest::newRow("after every notice") << 7 << "U6";
}

// Ann leaves two channels by closing her connection and joins the second again over a new
// one while her departure is still being told: the members of that channel end up told what
// its roster holds, and her new connection hears nothing of the old one.
void tst_chat::rejoinDuringDepartureNoticesKeepsViewsTrue()
{
    QFETCH(int, pausesEnded);
    QFETCH(QString, ops);
    std::map<QString, std::unique_ptr<LoopbackClient>> u;
    for (const char* name : {"U0", "U6", "U7"}) {
        m_fixture->addUser(name, "*", "Students");
        u[name] = logOn(name);
        QVERIFY(u[name]);
    }
    m_ann = logOn("Ann");
    QVERIFY(m_ann);
    join(*u["U0"], "C1", {});
    join(*m_ann, "C2", {});
    join(*m_ann, "C1", {u["U0"].get()});
    join(*u["U6"], "C2", {m_ann.get()});
    join(*u["U7"], "C2", {m_ann.get(), u["U6"].get()});
    ChatFrm* c2 = chat().Item("C2");
    QCOMPARE(c2->UserWithOps(), "Ann");
    std::map<QString, ChannelView> views;
    for (const char* name : {"U6", "U7"}) {
        views[name] = ChannelView{"C2", {"Ann", "U6", "U7"}, "Ann", {}};
        QCOMPARE(m_fixture->requestsBeforeMarkerAfterAPause(*u[name]), QStringList());
    }

    const QString oldIndex = idx("Ann");
    HeldPauses pauses(chat());
    closeAndWait(m_ann, "Ann");
    for (int i = 0; i < pausesEnded; ++i) {
        QCOMPARE(pauses.held(), 1);
        pauses.endOldest();
    }
    m_ann = logOn("Ann");
    QVERIFY(m_ann);
    m_ann->send("Chat->GetUserList", "C2");
    QTRY_VERIFY(c2->HasMember("Ann"));
    pauses.endAll();

    ChannelView annView{"C2", {}, {}, {}};
    annView.readAll(*m_fixture, *m_ann);
    for (const QString& line : std::as_const(annView.heard))
        QVERIFY2(!line.endsWith(" ; " + oldIndex) && !line.startsWith("Chat->RemoveUser"), qPrintable(line));
    QCOMPARE(annView.text(), rosterText(*c2));
    for (auto& [name, view] : views) {
        view.readAll(*m_fixture, *u[name]);
        QVERIFY2(view.text() == rosterText(*c2), qPrintable(name + ": " + view.heard.join(" | ")));
    }
    QCOMPARE(c2->UserWithOps(), ops);
}

// Ann joins over one connection and, while the members hear of that join, joins again over
// another: the first join goes no further. Nobody hears of it after that, its connection gets no
// list, and what each member was told ends as the roster stands.
void tst_chat::joinAgainOverAnotherConnectionEndsTheFirst()
{
    m_ann = logOn("Ann");
    m_bob = logOn("Bob");
    auto cy = logOn("Cy");
    QVERIFY(m_ann && m_bob && cy);
    join(*m_bob, "Room", {});
    join(*cy, "Room", {m_bob.get()});
    ChatFrm* room = chat().Item("Room");
    const QString firstIndex = idx("Ann");
    std::map<QString, ChannelView> views;
    for (const auto& [name, client] : {std::pair{"Bob", m_bob.get()}, std::pair{"Cy", cy.get()}}) {
        views[name] = ChannelView{"Room", {"Bob", "Cy"}, "Bob", {}};
        views[name].readAll(*m_fixture, *client);
    }

    HeldPauses pauses(chat());
    m_ann->send("Chat->GetUserList", "Room");
    // Bob has heard of the first join, which waits in the pause after telling him.
    expectFrame(*m_bob, expected("Chat->AddUser", "Room.Ann.Ann", firstIndex));
    QCOMPARE(pauses.held(), 1);
    auto again = logOn("Ann");
    QVERIFY(again);
    const QString secondIndex = idx("Ann");
    QVERIFY(secondIndex != firstIndex);
    again->send("Chat->GetUserList", "Room");
    QTRY_COMPARE(room->UserIndex("Ann"), secondIndex);
    pauses.endAll();

    ChannelView annView{"Room", {}, {}, {}};
    annView.readAll(*m_fixture, *again);
    QCOMPARE(annView.text(), rosterText(*room));
    ChannelView firstView{"Room", {}, {}, {}};
    firstView.readAll(*m_fixture, *m_ann);
    QVERIFY2(firstView.heard.isEmpty(), qPrintable(firstView.heard.join(" | ")));
    for (auto& [name, view] : views) {
        view.readAll(*m_fixture, name == "Bob" ? *m_bob : *cy);
        for (const QString& line : std::as_const(view.heard))
            QVERIFY2(!line.endsWith(" ; " + firstIndex), qPrintable(name + ": " + line));
        QVERIFY2(view.text() == rosterText(*room), qPrintable(name + ": " + view.heard.join(" | ")));
    }
}

void tst_chat::kickedMemberThatJoinsAgainStays_data()
{
    QTest::addColumn<bool>("byOperator");
    QTest::addColumn<bool>("joinEndsFirst");
    QTest::newRow("kicked by the ops holder's request") << false << false;
    QTest::newRow("kicked by the operator's command") << true << false;
    QTest::newRow("kicked by request, the join over before the kick's notices") << false << true;
    QTest::newRow("kicked by command, the join over before the kick's notices") << true << true;
}

// Bob is kicked and joins again while the members hear of the kick, which still has members to
// tell that have gone meanwhile: he stays a member, and nobody, himself included, is told
// afterwards that he has left, whether his join or the kick's notices end first.
void tst_chat::kickedMemberThatJoinsAgainStays()
{
    QFETCH(bool, byOperator);
    QFETCH(bool, joinEndsFirst);
    annAndBobInRoom();
    auto cy = logOn("Cy");
    QVERIFY(cy);
    join(*cy, "Room", {m_ann.get(), m_bob.get()});
    ChatFrm* room = chat().Item("Room");
    if (byOperator) {
        m_fixture->console().ChatChannel->setText("Room");
        chat().ChatJoin();
        QTRY_VERIFY(room->isVisible());
    }
    const std::map<QString, LoopbackClient*> clients{
        {"Ann", m_ann.get()}, {"Bob", m_bob.get()}, {"Cy", cy.get()}};
    std::map<QString, ChannelView> views;
    QList<std::pair<ChannelView*, LoopbackClient*>> readers;
    for (const auto& [name, client] : clients) {
        views[name] = ChannelView{"Room", {"Ann", "Bob", "Cy"}, "Ann", {}};
        readers.append({&views[name], client});
    }
    ChannelView::readAll(*m_fixture, readers);
    QCOMPARE(views["Cy"].text(), rosterText(*room));
    addListeners(*room, "Cy", 2);

    HeldPauses pauses(chat());
    if (byOperator) {
        room->Message->setText("/kick Bob");
        QTest::mouseClick(room->SendMessage, Qt::LeftButton);
    } else {
        m_ann->send("Chat->KickUser", "Room.Bob." + idx("Bob"));
    }
    QTRY_COMPARE(pauses.held(), 1);
    QVERIFY(!room->HasMember("Bob"));
    for (const char* listener : {"Listener1", "Listener2"})
        room->RemoveUser(listener);
    m_bob->send("Chat->GetUserList", "Room");
    QTRY_VERIFY(room->HasMember("Bob"));
    // Bob's join goes on inside each pause it ends, down to the kick's, which began first.
    while (joinEndsFirst && pauses.held() > 1)
        pauses.endNewest();
    pauses.endAll();

    QVERIFY(room->HasMember("Bob"));
    ChannelView::readAll(*m_fixture, readers);
    for (const auto& [name, client] : clients) {
        QVERIFY2(views[name].text() == rosterText(*room),
                 qPrintable(name + ": " + views[name].heard.join(" | ")));
    }
}

void tst_chat::noticesSkipGoneMembersWithoutPause_data()
{
    QTest::addColumn<int>("goneBefore");
    QTest::addColumn<int>("goneDuring");
    QTest::newRow("closed before the notice began") << 3 << 0;
    QTest::newRow("closed while it goes out") << 0 << 3;
    QTest::newRow("both") << 2 << 2;
}

// Members whose connections have gone get no notice and cost no pause: with them between two
// live members, the second hears the notice as soon as the pause after the first has ended.
void tst_chat::noticesSkipGoneMembersWithoutPause()
{
    QFETCH(int, goneBefore);
    QFETCH(int, goneDuring);
    annAndBobInRoom();
    auto cy = logOn("Cy");
    QVERIFY(cy);
    ChatFrm* hall = chat().OpenHiddenChatChannel("Hall", "SysAdmin");
    hall->AddUser("Ann", index("Ann"));
    for (int i = 0; i < goneBefore; ++i) {
        auto [client, gone] = bareConnection();
        QVERIFY(gone != 0);
        client->close();
        QTRY_VERIFY(!m_fixture->console().Sockets().client(gone));
        hall->AddUser("Before" + QString::number(i), gone);
    }
    std::vector<std::pair<std::unique_ptr<LoopbackClient>, qint16>> closing;
    for (int i = 0; i < goneDuring; ++i) {
        closing.push_back(bareConnection());
        QVERIFY(closing.back().second != 0);
        hall->AddUser("During" + QString::number(i), closing.back().second);
    }
    hall->AddUser("Bob", index("Bob"));

    HeldPauses pauses(chat());
    cy->send("ChatData", "Hall.Cy.x", "hi");
    expectFrame(*m_ann, expected("ChatData", "Hall.Cy.Ann", "hi"));
    QCOMPARE(pauses.held(), 1);
    for (auto& [client, gone] : closing) {
        client->close();
        QTRY_VERIFY(!m_fixture->console().Sockets().client(gone));
    }
    pauses.endOldest();
    expectFrame(*m_bob, expected("ChatData", "Hall.Cy.Bob", "hi"));
    QCOMPARE(pauses.held(), 1);
}

void tst_chat::rosterShowsNamesWhole_data()
{
    fontSizeRows();
}

// The roster's names show whole, those it held when the window first showed and those added
// since.
void tst_chat::rosterShowsNamesWhole()
{
    QFETCH(double, points);
    const ScopedFontSize size(points);
    ChatFrm* window = chat().OpenHiddenChatChannel("Names", "SysAdmin");
    window->AddUser("Ann", 3);
    window->AddUser("Maximilian", 12);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window, qm::test::EventWaitMs));
    window->AddUser("Bartholomew-Fitzgerald", 32767);
    window->AddUser("Bob", 4);
    const ReportList& list = *window->UsersList;
    QTRY_COMPARE(list.rowCount(), 5);
    for (const QString& name : {"SysAdmin", "Ann", "Maximilian", "Bartholomew-Fitzgerald", "Bob"}) {
        QVERIFY2(list.row(name), qPrintable(name));
        const QModelIndex cell = list.indexFromItem(list.row(name), ChatFrm::ColUser);
        QVERIFY2(list.visualRect(cell).width() >= list.sizeHintForIndex(cell).width(),
                 qPrintable(name + ": " + QString::number(list.visualRect(cell).width()) + " < " +
                            QString::number(list.sizeHintForIndex(cell).width())));
    }
    QCOMPARE(list.horizontalScrollBar()->maximum(), 0);
}

void tst_chat::windowShowsItsChannelWithinTheBound_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QString>("lastLines");
    // Ann and Bob are in Room, which the operator watches; the changes come while its window
    // shows, or after the operator has closed it and before watching it again.
    QTest::newRow("shown: a line") << false << QStringList{"line Bob"} << QStringList{"Ann", "Bob"}
                                   << "\nBob> hello";
    QTest::newRow("shown: a join") << false << QStringList{"join Cy"} << QStringList{"Ann", "Bob", "Cy"}
                                   << "\nCy Has entered the chat!";
    QTest::newRow("shown: a leave") << false << QStringList{"leave Bob"} << QStringList{"Ann"}
                                    << "\nBob Has left the chat!";
    QTest::newRow("shown: a join over another connection")
        << false << QStringList{"again Ann"} << QStringList{"Ann", "Bob"} << "\nBob Has entered the chat!";
    QTest::newRow("hidden: a line and a join")
        << true << QStringList{"silent line Bob", "join Cy"} << QStringList{"Ann", "Bob", "Cy"}
        << "\nBob> hello\nCy Has entered the chat!";
    QTest::newRow("hidden: a line") << true << QStringList{"silent line Bob"} << QStringList{"Ann", "Bob"}
                                    << "\nAnn now has ops!\nBob> hello";
    QTest::newRow("hidden: a leave") << true << QStringList{"leave Bob"} << QStringList{"Ann"}
                                     << "\nAnn now has ops!\nBob Has left the chat!";
    QTest::newRow("hidden: a join over another connection")
        << true << QStringList{"again Ann"} << QStringList{"Ann", "Bob"} << "\nAnn now has ops!";
}

// What the window shows is its channel as it stands, within the screen's bound of the change,
// or, for changes made while it was hidden, of its showing again.
void tst_chat::windowShowsItsChannelWithinTheBound()
{
    QFETCH(bool, hidden);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, members);
    QFETCH(QString, lastLines);
    ServerConsole& console = m_fixture->console();
    annAndBobInRoom();
    console.ChatChannel->setText("Room");
    chat().ChatMonitor();
    for (LoopbackClient* member : {m_ann.get(), m_bob.get()})
        expectFrame(*member, expected("Chat->SetOps", "Room.SysAdmin", ""));
    ChatFrm* window = chat().Item("Room");
    QVERIFY(QTest::qWaitForWindowExposed(window, qm::test::EventWaitMs));
    QTRY_VERIFY2(screenFaults(*window).isEmpty(), qPrintable(screenFaults(*window).join("; ")));
    if (hidden) {
        window->close();
        for (LoopbackClient* member : {m_ann.get(), m_bob.get()}) {
            QCOMPARE(member->nextRequest(), "Chat->RemoveUser");
            QCOMPARE(member->nextRequest(), "Chat->SetOps");
            QCOMPARE(member->nextRequest(), "ChatData");
        }
        QTRY_VERIFY(!window->isVisible());
    }

    std::unique_ptr<LoopbackClient> other;
    for (const QString& change : std::as_const(changes)) {
        const QString before = window->GetUserList() + window->ChatText();
        if (change == "line Bob") {
            m_bob->send("ChatData", "Room.Bob.x", "hello");
        } else if (change == "silent line Bob") {
            m_bob->send("ChatDataSilent", "Room.Bob.x", "hello");
        } else if (change == "join Cy") {
            other = logOn("Cy");
            QVERIFY(other);
            join(*other, "Room", {m_ann.get(), m_bob.get()});
        } else if (change == "leave Bob") {
            m_bob->send("Chat->RemoveUser", "Room");
        } else {
            other = logOn("Ann");
            QVERIFY(other);
            join(*other, "Room", {m_bob.get()});
        }
        QTRY_VERIFY(window->GetUserList() + window->ChatText() != before);
    }
    QStringList roster;
    for (const QString& member : std::as_const(members))
        roster.append(member + '|' + idx(member));
    QCOMPARE(window->GetUserList().split(',').mid(1), roster);
    QVERIFY2(window->ChatText().endsWith(lastLines), qPrintable(window->ChatText().right(100)));

    if (hidden) {
        // The update asked for while the window was hidden has come and gone.
        QVERIFY(qm::test::deadlinePassed(qm::ScreenLag));
        QVERIFY(!window->isVisible());
        console.ChatChannel->setText("Room");
        chat().ChatMonitor();
        QVERIFY(window->isVisible());
    }
    // The screen is read by a deadline of the program's own queue, set the bound and a margin
    // after the last change was seen or the window shown again: it runs after any update due
    // within the bound, however late a loaded machine runs them both.
    auto atBound = std::make_shared<std::optional<QStringList>>();
    qm::TimerQueue::instance().add(qm::ScreenLag + std::chrono::milliseconds(100),
                                   [atBound, window = QPointer<ChatFrm>(window)] {
                                       *atBound = window ? screenFaults(*window) : QStringList{"gone"};
                                   });
    QTRY_VERIFY(atBound->has_value());
    QVERIFY2(atBound->value().isEmpty(), qPrintable(atBound->value().join("; ")));
}

void tst_chat::chatBoxKeepsWhatTheOperatorTypes_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("selected");
    // Hall and Room are open; a row is clicked first, or none, then each key ('\b' erases, '<'
    // moves left) is followed by a connection that closes and the redraw of the list it causes.
    QTest::newRow("typing with no row selected") << ""
                                                 << "Lobby"
                                                 << "Lobby"
                                                 << "";
    QTest::newRow("typing over a clicked row") << "Hall"
                                               << "\b\b\b\bLobby"
                                               << "Lobby"
                                               << "";
    QTest::newRow("the box of a clicked row emptied") << "Hall"
                                                      << "\b\b\b\b"
                                                      << ""
                                                      << "";
    QTest::newRow("part of the clicked row's name") << "Hall"
                                                    << "\b"
                                                    << "Hal"
                                                    << "";
    QTest::newRow("a letter put inside a name") << ""
                                                << "Rom<o"
                                                << "Room"
                                                << "Room";
    QTest::newRow("another open channel's name typed") << "Hall"
                                                       << "\b\b\b\bRoom"
                                                       << "Room"
                                                       << "Room";
}

// Redraws of the "Open Channels" list leave the "Chat Channel:" box as the operator typed it, a
// row shows as selected only while the box names its channel, and "Join Channel" or "Create
// Channel" acts on the box.
void tst_chat::chatBoxKeepsWhatTheOperatorTypes()
{
    QFETCH(QString, clicked);
    QFETCH(QString, keys);
    QFETCH(QString, box);
    QFETCH(QString, selected);
    ServerConsole& console = m_fixture->console();
    console.Tabs->setCurrentIndex(3);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console, qm::test::EventWaitMs));
    ReportList& list = *console.OpenChannels;
    QLineEdit& channelBox = *console.ChatChannel;
    m_ann = logOn("Ann");
    QVERIFY(m_ann);
    join(*m_ann, "Room", {});
    // One member of Hall per key, each on a connection of its own.
    ChatFrm* hall = chat().OpenHiddenChatChannel("Hall", "SysAdmin");
    std::vector<std::pair<QString, std::unique_ptr<LoopbackClient>>> members;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString name = "U" + QString::number(i + 1);
        m_fixture->addUser(name, "*", "Students");
        members.emplace_back(name, logOn(name));
        QVERIFY(members.back().second);
        hall->AddUser(name, index(name));
    }
    chat().UpdateChannelsList();
    QTRY_COMPARE(list.keys(), QStringList({"Room", "Hall"}));
    QTRY_COMPARE(list.cell("Hall", 1), QString::number(keys.size() + 1));
    if (!clicked.isEmpty())
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualItemRect(list.row(clicked)).center());
    QCOMPARE(channelBox.text(), clicked);
    QCOMPARE(paintedSelection(list), clicked.isEmpty() ? QStringList() : QStringList{clicked});

    channelBox.setFocus();
    QString typed = clicked;
    qsizetype cursor = typed.size();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i] == u'\b') {
            QTest::keyClick(&channelBox, Qt::Key_Backspace);
            typed.remove(--cursor, 1);
        } else if (keys[i] == u'<') {
            QTest::keyClick(&channelBox, Qt::Key_Left);
            --cursor;
        } else {
            QTest::keyClicks(&channelBox, keys.mid(i, 1));
            typed.insert(cursor++, keys[i]);
        }
        closeAndWait(members[size_t(i)].second, members[size_t(i)].first);
        QTRY_COMPARE(list.cell("Hall", 1), QString::number(keys.size() - i));
        const QString step = "after key " + QString::number(i + 1);
        QVERIFY2(channelBox.text() == typed, qPrintable(step + ": " + channelBox.text()));
        QVERIFY2(channelBox.cursorPosition() == cursor, qPrintable(step));
        const QStringList named = list.hasRow(typed) ? QStringList{typed} : QStringList();
        QVERIFY2(paintedSelection(list) == named, qPrintable(step + ": " + paintedSelection(list).join(',')));
    }
    QCOMPARE(channelBox.text(), box);
    QCOMPARE(list.selectedKey(), selected);
    QCOMPARE(paintedSelection(list), selected.isEmpty() ? QStringList() : QStringList{selected});

    chat().ChatJoin();
    if (box.isEmpty()) {
        QCOMPARE(chat().ChannelNames(), QStringList({"Room", "Hall"}));
    } else {
        QTRY_VERIFY(chat().Item(box) && chat().Item(box)->isVisible());
        QVERIFY(chat().Item(box)->HasMember("SysAdmin"));
    }
}

void tst_chat::paneFollowsTheChannelsOpen_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("pane");
    // The operator types "Lobby" into the box once the channels of `before` are open; clients
    // then open and close channels.
    QTest::newRow("the named channel opens")
        << QStringList() << QStringList{"open Lobby"} << QStringList{"Monitor link", "Join Channel link"};
    QTest::newRow("another channel opens")
        << QStringList() << QStringList{"open Hall"} << QStringList{"Monitor link", "Create Channel link"};
    QTest::newRow("the named channel closes") << QStringList{"Lobby", "Hall"} << QStringList{"close Lobby"}
                                              << QStringList{"Monitor link", "Create Channel link"};
    QTest::newRow("the last channel closes") << QStringList{"Lobby"} << QStringList{"close Lobby"}
                                             << QStringList{"Monitor grey", "Create Channel link"};
}

// "Monitor" and "Join Channel" or "Create Channel" offer what they would do with the box's
// name as channels open and close, without the operator touching the box again.
void tst_chat::paneFollowsTheChannelsOpen()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, pane);
    ServerConsole& console = m_fixture->console();
    console.Tabs->setCurrentIndex(3);
    for (const QString& name : std::as_const(before))
        chat().OpenHiddenChatChannel(name, "SysAdmin");
    QTRY_COMPARE(console.OpenChannels->rowCount(), before.size());
    QTest::keyClicks(console.ChatChannel, "Lobby");
    const QStringList typed{before.isEmpty() ? "Monitor grey" : "Monitor link",
                            before.contains("Lobby") ? "Join Channel link" : "Create Channel link"};
    QTRY_COMPARE(chatPane(console.Pane().CurrentPage()), typed);

    for (const QString& step : std::as_const(steps)) {
        const QString name = step.section(u' ', 1);
        if (step.startsWith("open"))
            chat().OpenHiddenChatChannel(name, "SysAdmin");
        else
            chat().CloseChatChannel(name);
    }
    QTRY_COMPARE(chatPane(console.Pane().CurrentPage()), pane);
    QCOMPARE(console.ChatChannel->text(), "Lobby");
}

QTEST_MAIN(tst_chat)
#include "tst_chat.moc"
