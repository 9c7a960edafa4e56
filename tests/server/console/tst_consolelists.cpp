#include "platform/ScreenUpdate.h"
#include "platform/TimerQueue.h"
#include "server/console/ChatChannels.h"
#include "server/console/ChatFrm.h"
#include "server/console/ServerConsole.h"
#include "server/console/SysTray.h"
#include "server/console/TaskPane.h"
#include "storage/TestDBFunctions.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"
#include "support/OperatorView.h"
#include "support/RecordingWindows.h"
#include "support/WindowChecks.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The task lines of a pane page: "Label=Code" for a link, "Label" for a grey line.
QString paneLines(const QString& page)
{
    static const QRegularExpression line(
        QStringLiteral("<a href=code:([^>]*)>([^<]*)</a><br>|<font color=#AAAAAA>([^<]*)</font><br>"));
    QStringList lines;
    for (auto it = line.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        lines.append(match.captured(3).isEmpty() ? match.captured(2) + u'=' + match.captured(1)
                                                 : match.captured(3));
    }
    return lines.join(QStringLiteral(", "));
}

// What the operator sees of the users: every row of the Users list in order, the selection,
// status panel 2, the tray tip, the two buttons and the task pane.
QStringList consoleView(ServerConsole& console)
{
    QStringList view;
    for (const QString& key : console.Users->keys()) {
        QStringList cells;
        for (int column = 0; column <= ServerConsole::ColLastAction; ++column)
            cells.append(console.Users->cell(key, column));
        view.append(cells.join(u'|'));
    }
    view.append(QStringLiteral("selected ") + console.Users->selectedKey());
    view.append(console.PanelText(2));
    view.append(console.IconEvent->TrayTip());
    view.append(QStringLiteral("send ") + (console.SendMessage->isEnabled() ? "on" : "off") +
                QStringLiteral(", boot ") + (console.BootFromTest->isEnabled() ? "on" : "off"));
    view.append(paneLines(console.Pane().CurrentPage()));
    return view;
}

// Runs steps on a console with loopback clients, each step done before the next begins:
// "i1" client 1 sends "Init"; "l1 ann" client 1 logs on as ann; "o1 ann" logs ann off;
// "t1 T1" client 1 starts test T1; "c1" client 1 closes; "a" clicks "Show only active users";
// "s Ann" selects the row Ann. Clients connect at their first step, so client n has index n.
class StepRunner {
public:
    explicit StepRunner(ConsoleFixture& f) : m_f(f) {}

    bool run(const QString& step)
    {
        ServerConsole& console = m_f.console();
        const QStringList parts = step.split(u' ');
        const QChar kind = parts[0][0];
        if (kind == u'a') {
            QTest::mouseClick(console.ShowActiveOnly, Qt::LeftButton);
            return true;
        }
        if (kind == u's') {
            console.Users->selectRow(parts.value(1));
            return console.Users->selectedKey() == parts.value(1);
        }
        const int n = parts[0].mid(1).toInt();
        LoopbackClient* client = this->client(n);
        if (!client)
            return false;
        const qint16 index = qint16(n);
        const QString name = parts.value(1);
        switch (kind.unicode()) {
        case u'i':
            client->send(QStringLiteral("Init"));
            return client->nextRequest() == QStringLiteral("Init->Echo");
        case u'l':
            client->send(QStringLiteral("Login"), QStringLiteral("PC/") + name, QStringLiteral("pw"));
            return client->nextRequest() == QStringLiteral("Status->LoginSuccess");
        case u'o':
            client->send(QStringLiteral("LogOut"), QStringLiteral("PC/") + name);
            // The log-off ends after the pause that follows its reply.
            return client->nextRequest() == QStringLiteral("Status->OK") && qm::test::waitFor([&] {
                       const ClientState* state = console.ClientStateOf(index);
                       return state && !state->LoggingOut;
                   });
        case u't': {
            client->send(QStringLiteral("GetTest"), name);
            const QString user = console.UsernameByNetID(index);
            return client->nextRequest() == QStringLiteral("TestData") && qm::test::waitFor([&] {
                       return console.Users->cell(user, ServerConsole::ColLastAction) ==
                              QStringLiteral("Started Test");
                   });
        }
        case u'c':
            client->close();
            // The close ends with the guest record, or the user, let go.
            return qm::test::waitFor([&] {
                return console.UsernameByNetID(index).isEmpty() && !console.UserData().GuestOf(index);
            });
        }
        return false;
    }

private:
    LoopbackClient* client(int n)
    {
        if (!m_clients.count(n)) {
            if (n != int(m_clients.size()) + 1)
                return nullptr;
            m_clients[n] = m_f.connectClient();
        }
        return m_clients[n].get();
    }

    ConsoleFixture& m_f;
    std::map<int, std::unique_ptr<LoopbackClient>> m_clients;
};

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The rows a list's view holds, in order, which its next paint draws.
QStringList viewRows(const ReportList& list)
{
    QStringList rows;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        rows.append(list.key(list.topLevelItem(i)));
    return rows;
}

// Lays the list's rows out as the view does on its next pass after a change: asking where a row
// stands makes it do so at once.
void layOut(ReportList& list)
{
    if (list.topLevelItemCount() > 0)
        list.visualItemRect(list.topLevelItem(0));
}

// Does now what Qt would do on its next passes for what the lists have asked of the screen: lays
// out their rows and paints the areas they marked.
void paintWhatWasAsked(const QList<ReportList*>& lists)
{
    for (ReportList* list : lists)
        layOut(*list);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// The rows of a list that its viewport shows, whole or in part, in order.
QStringList rowsInView(const ReportList& list)
{
    QStringList rows;
    const QRect view = list.viewport()->rect();
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        if (list.visualItemRect(list.topLevelItem(i)).intersects(view))
            rows.append(list.key(list.topLevelItem(i)));
    }
    return rows;
}

// A gathered list of the rows U0 to U9, Scores "0", in a window beside a list whose screen
// follows at once, both shown and up to date, U0 selected in the gathered one.
class ShownLists {
public:
    ShownLists()
    {
        m_window.resize(640, 420);
        const QStringList headers{"User", "Scores"};
        gathered = new ReportList(headers, &m_window);
        plain = new ReportList(headers, &m_window);
        gathered->setScreenGathered(true);
        // Neither draws a focus frame the other lacks.
        gathered->setFocusPolicy(Qt::NoFocus);
        plain->setFocusPolicy(Qt::NoFocus);
        gathered->setGeometry(0, 0, 320, 420);
        plain->setGeometry(320, 0, 320, 420);
        for (int i = 0; i < 10; ++i) {
            const QString key = QStringLiteral("U%1").arg(i);
            for (ReportList* list : {gathered, plain}) {
                list->addRow(key, key);
                list->setCell(key, 1, QStringLiteral("0"));
            }
        }
        m_window.show();
        gathered->flushScreen();
    }
    bool shown() { return QTest::qWaitForWindowExposed(&m_window, qm::test::EventWaitMs); }
    // Both lists as high as their header and that many rows need.
    void holdRows(int rows)
    {
        const int rowHeight = gathered->visualItemRect(gathered->topLevelItem(0)).height();
        for (ReportList* list : {gathered, plain}) {
            list->resize(list->width(), list->height() - list->viewport()->height() + rows * rowHeight);
            layOut(*list);
        }
    }
    // Where the row that stands n-th now is drawn, or would be if there were one.
    QPoint rowAt(int n) const
    {
        const QRect first = gathered->visualItemRect(gathered->topLevelItem(0));
        return first.center() + QPoint(0, n * first.height());
    }

    ReportList* gathered = nullptr;
    ReportList* plain = nullptr;

private:
    QWidget m_window;
};

// Records, in order, what the list tells of the operator's pointer: "pressed U5", "clicked U5",
// "double clicked U5" and "menu U5" for a menu asked for ("menu " on no row).
void recordPointerActs(ReportList& list, QStringList& seen)
{
    QObject::connect(&list, &QTreeWidget::itemPressed, &list,
                     [&](QTreeWidgetItem* row) { seen.append("pressed " + list.key(row)); });
    QObject::connect(&list, &QTreeWidget::itemClicked, &list,
                     [&](QTreeWidgetItem* row) { seen.append("clicked " + list.key(row)); });
    QObject::connect(&list, &QTreeWidget::itemDoubleClicked, &list,
                     [&](QTreeWidgetItem* row) { seen.append("double clicked " + list.key(row)); });
    list.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&list, &QWidget::customContextMenuRequested, &list,
                     [&](const QPoint& at) { seen.append("menu " + list.key(list.itemAt(at))); });
}

// Asks for a menu at a point of the widget, as the window hands one on: one asked for with the
// mouse to the viewport under the pointer, one asked for with the keyboard to the list.
void askForMenu(QWidget& widget, QContextMenuEvent::Reason reason, const QPoint& at)
{
    QContextMenuEvent event(reason, at, widget.mapToGlobal(at));
    QCoreApplication::sendEvent(&widget, &event);
}

// Makes a change that waits for the gathered list's screen: "gone U2" removes a row, "cell U5 1"
// writes the Scores cell, "add W1" adds a row, "sort" asks for the sort by Scores, highest first.
void changeWaiting(ReportList& list, const QString& change)
{
    const QStringList parts = change.split(u' ');
    if (parts[0] == "gone")
        list.removeRow(parts[1]);
    else if (parts[0] == "cell")
        list.setCell(parts[1], 1, parts[2]);
    else if (parts[0] == "add")
        list.addRow(parts[1], parts[1]);
    else if (parts[0] == "sort")
        list.sortLater(1, Qt::DescendingOrder);
}

// One of the lists whose rows come and go under the operator, on a shown console whose window
// hooks record: three rows stand, the operator has clicked the middle one, and a departure
// takes it away. The departures: "user closes" (logged-on users, "Show only active users"
// ticked), "guest closes" and "guest logs on", "agent closes" and "agent renamed" (it reports
// another computer name), "member closes", "member leaves" and "member kicked" (by "/kick"
// typed alone) in a chat window the operator watches, and "channel closes" (its last member
// leaves) in "Open Channels".
class DepartureScene {
public:
    explicit DepartureScene(ConsoleFixture& f) : m_f(f), m_console(f.console())
    {
        m_console.SetAdminWindows(&m_windows);
        m_console.AllowAnyUser = true;
        m_console.resize(900, 600);
        m_console.show();
    }
    ~DepartureScene() { m_console.SetAdminWindows(nullptr); }

    // The three rows, the middle one clicked; false when they could not be set up.
    bool setUp(const QString& departure)
    {
        m_departure = departure;
        if (!QTest::qWaitForWindowExposed(&m_console, qm::test::EventWaitMs))
            return false;
        QStringList rows;
        if (departure.startsWith("user") || departure.startsWith("guest")) {
            m_console.Tabs->setCurrentIndex(2);
            list = m_console.Users;
            const QStringList users{"Cand10", "Cand11", "Cand12"};
            for (const QString& name : users)
                m_f.addUser(name, "*", "Students");
            if (departure.startsWith("guest")) {
                for (int i = 0; i < 3; ++i) {
                    const QStringList before = list->keys();
                    m_clients.push_back(m_f.guest());
                    rows.append(arrived(before));
                }
            } else {
                rows = users;
                m_console.ShowActiveOnly->click();
                for (const QString& name : std::as_const(rows))
                    m_clients.push_back(logOn(name));
            }
        } else if (departure.startsWith("agent")) {
            m_console.Tabs->setCurrentIndex(1);
            list = m_console.AgentsDisp;
            for (const char* name : {"PC1", "PC2", "PC3"}) {
                m_clients.push_back(m_f.connectAgent());
                if (!m_clients.back() || !report(*m_clients.back(), name))
                    return false;
                rows.append(name);
            }
        } else if (departure.startsWith("member")) {
            rows = QStringList{"Ann", "Bob", "Cy"};
            for (const QString& name : std::as_const(rows)) {
                m_clients.push_back(logOn(name));
                if (!m_clients.back() || !join(*m_clients.back(), "Room"))
                    return false;
            }
            m_console.ChatChannel->setText("Room");
            m_console.Chat().ChatMonitor();
            m_window = m_console.Chat().Item("Room");
            if (!m_window || !QTest::qWaitForWindowExposed(m_window, qm::test::EventWaitMs))
                return false;
            list = m_window->UsersList;
        } else {
            m_console.Tabs->setCurrentIndex(3);
            list = m_console.OpenChannels;
            const QStringList channels{"Hall", "Room", "Yard"};
            for (const QString& name : QStringList{"Ann", "Bob", "Cy"}) {
                m_clients.push_back(logOn(name));
                if (!m_clients.back() || !join(*m_clients.back(), channels[rows.size()]))
                    return false;
                rows.append(channels[rows.size()]);
            }
        }
        const auto connected = [](const std::unique_ptr<LoopbackClient>& client) { return bool(client); };
        if (!std::all_of(m_clients.begin(), m_clients.end(), connected) || !list || !qm::test::waitFor([&] {
                return std::all_of(rows.begin(), rows.end(),
                                   [&](const QString& row) { return list->hasRow(row); });
            }))
            return false;
        list->flushScreen();
        m_chosen = rows[1];
        m_others = QStringList{rows[0], rows[2]};
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->row(m_chosen)).center());
        return list->selectedKey() == m_chosen;
    }

    // Takes the clicked row away; true once it has gone.
    bool depart()
    {
        if (m_departure == "member kicked") {
            kickSelected();
        } else {
            // The clicked row's own connection, made second.
            LoopbackClient& chosen = *m_clients[1];
            if (m_departure.endsWith("closes") && m_departure != "channel closes")
                chosen.close();
            else if (m_departure == "guest logs on")
                chosen.send("Login", "PC/Cand11");
            else if (m_departure == "agent renamed")
                report(chosen, "PC9");
            else
                chosen.send("Chat->RemoveUser", m_departure == "member leaves" ? "Room" : m_chosen);
        }
        return qm::test::waitFor([&] { return !list->hasRow(m_chosen); });
    }

    // The task pane's page once it shows the selected tab as things stand.
    QString pane()
    {
        TaskPane& pane = m_console.Pane();
        qm::test::waitFor([&] {
            return pane.CurrentPage() ==
                   pane.TaskPage(m_console.Tabs->tabText(m_console.Tabs->currentIndex()));
        });
        return paneLines(pane.CurrentPage());
    }

    // Uses what acts on the list's selection, and tells what it did to the rows left.
    QStringList act()
    {
        QStringList acts;
        if (list == m_console.Users) {
            clickPaneLink(*m_console.WB, "Edit User");
            clickPaneLink(*m_console.WB, "Delete User");
            acts = m_windows.calls;
            for (const QString& name : std::as_const(m_others)) {
                if (!m_console.UserData().Item(name))
                    acts.append("deleted " + name);
            }
        } else if (list == m_console.AgentsDisp) {
            clickPaneLink(*m_console.WB, "Update Client");
            clickPaneLink(*m_console.WB, "Launch Parlavo.exe");
            // A command sent to an agent comes before the reply to its next report.
            for (int i : {0, 2}) {
                LoopbackClient& agent = *m_clients[size_t(i)];
                const QString& computer = m_others[i / 2];
                agent.send("Agent->ClientID", "", "CurrentComputer=" + computer);
                for (QString heard = agent.nextRequest(); heard != "Status->OK";
                     heard = agent.nextRequest()) {
                    acts.append(computer + " heard " + heard);
                    if (heard.isEmpty())
                        break;
                }
            }
        } else if (m_window) {
            kickSelected();
            for (const QString& name : std::as_const(m_others)) {
                if (!m_window->HasMember(name))
                    acts.append("kicked " + name);
            }
        }
        return acts;
    }

    // Brings a row that was not there; its key.
    QString arrive()
    {
        const QStringList before = list->keys();
        if (list == m_console.Users) {
            m_clients.push_back(m_f.guest());
        } else if (list == m_console.AgentsDisp) {
            if (std::unique_ptr<LoopbackClient> agent = m_f.connectAgent()) {
                report(*agent, "PC4");
                m_clients.push_back(std::move(agent));
            }
        } else if (std::unique_ptr<LoopbackClient> dee = logOn("Dee")) {
            join(*dee, m_window ? "Room" : "Lobby");
            m_clients.push_back(std::move(dee));
        }
        return arrived(before);
    }

    ReportList* list = nullptr;

private:
    std::unique_ptr<LoopbackClient> logOn(const QString& name)
    {
        std::unique_ptr<LoopbackClient> client = m_f.guest();
        if (!client)
            return nullptr;
        client->send("Login", "PC/" + name);
        return client->nextRequest() == "Status->LoginSuccess" ? std::move(client) : nullptr;
    }
    // Joins the channel; true once the client has the roster.
    static bool join(LoopbackClient& client, const QString& channel)
    {
        client.send("Chat->GetUserList", channel);
        for (QString heard; !(heard = client.nextRequest()).isEmpty();) {
            if (heard == "Chat->UserList")
                return true;
        }
        return false;
    }
    static bool report(LoopbackClient& agent, const QString& computer)
    {
        agent.send("Agent->ClientID", "",
                   "CurrentComputer=" + computer + "|CurrentUser=nobody|CurrentVer=1.0|CurrentAgent=1.0");
        return agent.nextRequest() == "Status->OK";
    }
    // The operator types "/kick" alone in the chat window and sends it.
    void kickSelected()
    {
        m_window->Message->setText("/kick");
        QTest::mouseClick(m_window->SendMessage, Qt::LeftButton);
    }
    // The key of a row that the list holds and did not before.
    QString arrived(const QStringList& before)
    {
        QString key;
        qm::test::waitFor([&] {
            for (const QString& candidate : list->keys())
                key = before.contains(candidate) ? key : candidate;
            return !key.isEmpty();
        });
        return key;
    }

    ConsoleFixture& m_f;
    ServerConsole& m_console;
    RecordingWindows m_windows;
    std::vector<std::unique_ptr<LoopbackClient>> m_clients;
    QPointer<ChatFrm> m_window;
    QString m_departure;
    QString m_chosen;
    QStringList m_others;
};

} // namespace

class tst_consolelists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { QUILL_VERIFY_BOXES(m_boxes); }
    void activeOnlyShowsSpecialAccounts();
    void fullRefreshListsLiveGuestsOnly();
    void activeUserCount();
    void userRefreshAddsNoRow();
    void firstRowIsSelectedWhenRowsAppear();
    void sendAndBootEnabling();
    void tabsShowFramesByCaption();
    void testSelectionNamesTheTest();
    void smallestSizeHoldsForALongTestName();
    void launchCaptionIsPaintedCutToItsRoom_data();
    void launchCaptionIsPaintedCutToItsRoom();
    void clickOrKeyboardSelectsTheTest_data();
    void clickOrKeyboardSelectsTheTest();
    void sequencesEndAsEver_data();
    void sequencesEndAsEver();
    void burstIsShownOnce();
    void listEndsAsSortsDoneAtOnceWould_data();
    void listEndsAsSortsDoneAtOnceWould();
    void sortMovesOnlyTheRowsWhoseActiveChanged();
    void sortOfALongListMovesTheChangedRows_data();
    void sortOfALongListMovesTheChangedRows();
    void listClearedWhileASortWaitedIsInOrder();
    void burstRepaintsTheListAFewTimes_data();
    void burstRepaintsTheListAFewTimes();
    void channelRowShowsSelectedOnlyWhenSelected_data();
    void pointerActsOnTheRowDrawnUnderIt_data();
    void pointerActsOnTheRowDrawnUnderIt();
    void laterMenusActOnTheRowUnderThePointer_data();
    void laterMenusActOnTheRowUnderThePointer();
    void wheelScrollsTheListAsItStands_data();
    void wheelScrollsTheListAsItStands();
    void keysActOnTheRowsAsTheyStand_data();
    void keysActOnTheRowsAsTheyStand();
    void screenShowsTheChangeWithinTheBound_data();
    void screenShowsTheChangeWithinTheBound();
    void consoleListsActOnTheRowDrawnUnderThePointer_data();
    void consoleListsActOnTheRowDrawnUnderThePointer();
    void channelRowShowsSelectedOnlyWhenSelected();
    void aSelectedRowThatGoesLeavesNoneSelected_data();
    void aSelectedRowThatGoesLeavesNoneSelected();

private:
    MsgBoxScript m_boxes;
};

void tst_consolelists::activeOnlyShowsSpecialAccounts()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    f.addUser("Ann", "*", "Students");
    QCOMPARE(f.console().Users->rowCount(), 3);
    QTest::mouseClick(f.console().ShowActiveOnly, Qt::LeftButton);
    QVERIFY(f.console().ShowActiveOnly->isChecked());
    QCOMPARE(f.console().Users->keys(), QStringList({"Default", "Admin"}));
    QCOMPARE(f.row("Admin"), QStringList({"Admin", "0", "No", "", "", ""}));
}

void tst_consolelists::fullRefreshListsLiveGuestsOnly()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    auto guest = f.guest();
    QVERIFY(guest);
    QCOMPARE(f.row("Guest1")[1], QString("1"));
    f.console().UpdateUsersList("ForceFullRefresh");
    // The refresh writes the score count where the guest row showed its index.
    QCOMPARE(f.row("Guest1"), QStringList({"Guest1", "0", "Yes", "", "", ""}));
    f.console().UserData().Item("Guest1")->SetIsConnected(false);
    f.console().UpdateUsersList("ForceFullRefresh");
    QVERIFY(!f.console().Users->hasRow("Guest1"));
}

void tst_consolelists::activeUserCount()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    QSignalSpy tip(&f.console(), &ServerConsole::TrayTipChanged);
    QCOMPARE(f.console().PanelText(2), QString("0 Active Users"));
    QCOMPARE(f.console().PanelText(3), QString("0 Chat Channels"));
    auto one = f.guest();
    QTRY_COMPARE(f.console().PanelText(2), QString("1 Active User"));
    auto two = f.guest();
    QTRY_COMPARE(f.console().PanelText(2), QString("2 Active Users"));
    QVERIFY(tip.size() >= 2);
    one->close();
    QTRY_COMPARE(f.console().PanelText(2), QString("1 Active User"));
}

void tst_consolelists::userRefreshAddsNoRow()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    const auto hidden = f.console().UserData().Add("Hidden", "*", 0, "Hidden");
    hidden->SetIsConnected(true);
    QSignalSpy pane(&f.console(), &ServerConsole::TaskPaneChanged);
    f.console().UpdateUsersList("User=Hidden");
    QVERIFY(!f.console().Users->hasRow("Hidden"));
    QTRY_COMPARE(f.console().PanelText(2), QString("1 Active User"));
    QVERIFY(!pane.isEmpty());
    f.console().UpdateUsersList("User=Nobody");
    f.console().UpdateUsersList("");
    QCOMPARE(f.console().Users->rowCount(), 2);
}

void tst_consolelists::firstRowIsSelectedWhenRowsAppear()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    QCOMPARE(f.console().Users->selectedKey(), QString("Default"));
    f.console().Users->clearRows();
    QVERIFY(!f.console().Users->selectedRow());
    f.console().Users->addRow("X", "X");
    QCOMPARE(f.console().Users->selectedKey(), QString("X"));
    f.console().Users->addRow("Y", "Y");
    QCOMPARE(f.console().Users->selectedKey(), QString("X"));
    QVERIFY(!f.console().Tests->selectedRow());
    f.addTest("T1", "One");
    QCOMPARE(f.console().Tests->selectedKey(), QString("T1"));
}

void tst_consolelists::sendAndBootEnabling()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    console.Users->clearRows();
    QTest::keyClicks(console.Message, "hello");
    QVERIFY(!console.SendMessage->isEnabled());
    console.UpdateUsersList("ForceFullRefresh");
    console.Users->selectRow("Admin");
    QVERIFY(!console.SendMessage->isEnabled());
    auto guest = f.guest();
    QVERIFY(guest);
    console.Users->selectRow("Guest1");
    QVERIFY(console.SendMessage->isEnabled());
    QVERIFY(!console.BootFromTest->isEnabled());
    console.Users->setCell("Guest1", ServerConsole::ColTest, "T1");
    console.Users_ItemClick(console.Users->row("Guest1"));
    QVERIFY(console.BootFromTest->isEnabled());
    console.Message->clear();
    QVERIFY(!console.SendMessage->isEnabled());
}

void tst_consolelists::tabsShowFramesByCaption()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    console.show();
    QCOMPARE(console.AgentsFrame->title(), QString("Agents && Computers"));
    console.SetAgentTabShown(false);
    QCOMPARE(console.Tabs->count(), 3);
    console.Tabs->setCurrentIndex(1);
    QCOMPARE(console.Tabs->tabText(1), QString("Users"));
    QVERIFY(console.UsersFrame->isVisible());
    QVERIFY(!console.AgentsFrame->isVisible());
    QVERIFY(!console.TestsFrame->isVisible());
    console.SetAgentTabShown(true);
    console.SetAgentTabShown(true);
    QCOMPARE(console.Tabs->count(), 4);
    console.Tabs->setCurrentIndex(1);
    QVERIFY(console.AgentsFrame->isVisible());
    QVERIFY(!console.UsersFrame->isVisible());
}

void tst_consolelists::testSelectionNamesTheTest()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    f.addTest("T9", "Final Exam");
    f.console().Tests_ItemClick(f.console().Tests->row("T9"));
    QCOMPARE(f.console().LaunchWithTest->text(), QString("Launch With Test 'Final Exam'"));
}

// At its smallest size the console keeps its size, and its smallest size, whichever test is
// selected and whichever tab is shown: a long test name is cut short in the launch caption,
// which shows it whole in its tooltip.
void tst_consolelists::smallestSizeHoldsForALongTestName()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    f.addTest("T1", "Midterm");
    f.addTest("T2", "The final examination of the autumn term for every group of the school");
    const auto settle = [] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console, qm::test::EventWaitMs));
    console.resize(1, 1);
    settle();
    const QSize smallest = console.size();
    console.Tests->setCurrentItem(console.Tests->row("T2"));
    for (int tab = 0; tab < console.Tabs->count(); ++tab) {
        console.Tabs->setCurrentIndex(tab);
        settle();
        QCOMPARE(console.size(), smallest);
        QCOMPARE(console.minimumSize(), smallest);
    }
    const QString caption(
        "Launch With Test 'The final examination of the autumn term for every group of the school'");
    QCOMPARE(console.LaunchWithTest->text(), caption);
    QCOMPARE(console.LaunchWithTest->toolTip(), caption);
}

void tst_consolelists::launchCaptionIsPaintedCutToItsRoom_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("cut");
    QTest::newRow("a short name") << "Midterm" << false;
    QTest::newRow("a long name") << "The final examination of the autumn term for every group of the school"
                                 << true;
}

// The launch check box paints what a check box of its size would paint of a caption that fits
// it: the caption itself when it fits, else the caption cut short with an ellipsis at its room.
void tst_consolelists::launchCaptionIsPaintedCutToItsRoom()
{
    QFETCH(QString, name);
    QFETCH(bool, cut);
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    f.addTest("T1", name);
    console.Tests_ItemClick(console.Tests->row("T1"));
    const QString caption = console.LaunchWithTest->text();
    QCheckBox& box = *console.LaunchWithTest;
    // As the console's layout sizes it.
    const QImage painted = box.grab().toImage();
    QWidget holder;
    QCheckBox plain(&holder);
    plain.setFont(box.font());
    plain.resize(box.size());
    QStyleOptionButton option;
    option.initFrom(&plain);
    option.text = caption;
    const int room = plain.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &plain).width();
    const QString shown = plain.fontMetrics().elidedText(caption, Qt::ElideRight, room, Qt::TextShowMnemonic);
    QCOMPARE(shown != caption, cut);
    plain.setText(shown);
    QCOMPARE(painted, plain.grab().toImage());
}

void tst_consolelists::clickOrKeyboardSelectsTheTest_data()
{
    QTest::addColumn<bool>("keyboard");
    QTest::newRow("clicked") << false;
    QTest::newRow("arrow key") << true;
}

void tst_consolelists::clickOrKeyboardSelectsTheTest()
{
    QFETCH(bool, keyboard);
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    f.addTest("T1", "Midterm");
    f.addTest("T9", "Final Exam");
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console, qm::test::EventWaitMs));
    QCOMPARE(console.Tests->selectedKey(), QString("T1"));
    if (keyboard) {
        console.Tests->setFocus();
        QTest::keyClick(console.Tests, Qt::Key_Down);
    } else {
        const QRect rect = console.Tests->visualItemRect(console.Tests->row("T9"));
        QTest::mouseClick(console.Tests->viewport(), Qt::LeftButton, {}, rect.center());
    }
    QCOMPARE(console.Tests->selectedKey(), QString("T9"));
    QCOMPARE(console.LaunchWithTest->text(), QString("Launch With Test 'Final Exam'"));
}

void tst_consolelists::sequencesEndAsEver_data()
{
    QTest::addColumn<bool>("anyUser");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("gathered");
    QTest::addColumn<QStringList>("view");
    const struct {
        const char* name;
        bool anyUser;
        const char* steps;
        QStringList view;
    } rows[] = {
        {"guest",
         false,
         "i1",
         {"Default|0|No|||", "Admin|0|No|||", "Ann|0|No|||", "Bob|0|No|||", "Guest1|1|Yes|||",
          "selected Default", "1 Active User", "Quillmere (1 Active User, 0 Chat Channels)",
          "send off, boot off", "Add User=AddUser, Edit User=EditUser, Delete User, Scores, Boot User"}},
        {"guests, the first leaves",
         false,
         "i1, i2, c1",
         {"Guest2|2|Yes|||", "Default|0|No|||", "Admin|0|No|||", "Ann|0|No|||", "Bob|0|No|||",
          "selected Default", "1 Active User", "Quillmere (1 Active User, 0 Open Channels)",
          "send off, boot off", "Add User=AddUser, Edit User=EditUser, Delete User, Scores, Boot User"}},
        {"logon",
         false,
         "i1, l1 ann",
         {"Ann|1|Yes|||Test Select", "Default|0|No|||", "Admin|0|No|||", "Bob|0|No|||", "selected Default",
          "1 Active User", "Quillmere (1 Active User, 0 Chat Channels)", "send off, boot off",
          "Add User=AddUser, Edit User=EditUser, Delete User, Scores, Boot User"}},
        {"guest after a logon",
         false,
         "i1, l1 ann, i2",
         {"Ann|1|Yes|||Test Select", "Default|0|No|||", "Admin|0|No|||", "Bob|0|No|||", "Guest2|2|Yes|||",
          "selected Default", "2 Active Users", "Quillmere (2 Active Users, 0 Chat Channels)",
          "send off, boot off", "Add User=AddUser, Edit User=EditUser, Delete User, Scores, Boot User"}},
        {"logon, guest, logon",
         false,
         "i1, l1 ann, i2, l2 bob",
         {"Ann|1|Yes|||Test Select", "Bob|2|Yes|||Test Select", "Default|0|No|||", "Admin|0|No|||",
          "selected Default", "2 Active Users", "Quillmere (2 Active Users, 0 Chat Channels)",
          "send off, boot off", "Add User=AddUser, Edit User=EditUser, Delete User, Scores, Boot User"}},
        {"log-off",
         false,
         "i1, l1 ann, o1 ann",
         {"Guest1|1|Yes|||", "Ann|1|No|||", "Default|0|No|||", "Admin|0|No|||", "Bob|0|No|||",
          "selected Default", "1 Active User", "Quillmere (1 Active User, 0 Chat Channels)",
          "send off, boot off", "Add User=AddUser, Edit User=EditUser, Delete User, Scores, Boot User"}},
        {"log-off of the selected user",
         false,
         "i1, l1 ann, s Ann, o1 ann",
         {"Guest1|1|Yes|||", "Ann|1|No|||", "Default|0|No|||", "Admin|0|No|||", "Bob|0|No|||",
          "selected Guest1", "1 Active User", "Quillmere (1 Active User, 0 Chat Channels)",
          "send on, boot off", "Add User=AddUser, Edit User, Delete User=DeleteUser, Scores, Boot User"}},
        {"log-off and logon again",
         false,
         "i1, l1 ann, o1 ann, l1 ann",
         {"Ann|1|Yes|||Test Select", "Default|0|No|||", "Admin|0|No|||", "Bob|0|No|||", "selected Default",
          "1 Active User", "Quillmere (1 Active User, 0 Chat Channels)", "send off, boot off",
          "Add User=AddUser, Edit User=EditUser, Delete User, Scores, Boot User"}},
        {"close after logon",
         false,
         "i1, l1 ann, c1",
         {"Ann|1|No|||", "Default|0|No|||", "Admin|0|No|||", "Bob|0|No|||", "selected Default",
          "0 Active Users", "Quillmere (0 Active Users, 0 Open Channels)", "send off, boot off",
          "Add User=AddUser, Edit User=EditUser, Delete User, Scores, Boot User"}},
        {"active only: log-off",
         false,
         "a, i1, l1 ann, o1 ann",
         {"Guest1|1|Yes|||", "Default|0|No|||", "Admin|0|No|||", "selected Default", "1 Active User",
          "Quillmere (1 Active User, 0 Chat Channels)", "send off, boot off",
          "Add User=AddUser, Edit User=EditUser, Delete User, Scores, Boot User"}},
        {"active only: selected user closes, then a guest",
         false,
         "a, i1, l1 ann, s Ann, c1, i2",
         {"Default|0|No|||", "Admin|0|No|||", "Guest2|2|Yes|||", "selected ", "1 Active User",
          "Quillmere (1 Active User, 0 Open Channels)", "send off, boot off",
          "Add User=AddUser, Edit User, Delete User, Scores, Boot User"}},
        {"filter clicked after a logon",
         false,
         "i1, l1 ann, i2, a",
         {"Default|0|No|||", "Admin|0|No|||", "Ann|0|Yes|||", "Guest2|0|Yes|||", "selected Default",
          "2 Active Users", "Quillmere (2 Active Users, 0 Chat Channels)", "send off, boot off",
          "Add User=AddUser, Edit User=EditUser, Delete User, Scores, Boot User"}},
        {"test started by the selected user",
         false,
         "i1, l1 ann, s Ann, t1 T1",
         {"Ann|1|Yes|T1||Started Test", "Default|0|No|||", "Admin|0|No|||", "Bob|0|No|||", "selected Ann",
          "1 Active User", "Quillmere (1 Active User, 0 Chat Channels)", "send on, boot on",
          "Add User=AddUser, Edit User=EditUser, Delete User=DeleteUser, Scores, Boot User=BootUser"}},
        {"logon without Init",
         false,
         "l1 ann, i2, c1",
         {"Guest2|2|Yes|||", "Ann|1|No|||", "Default|0|No|||", "Admin|0|No|||", "Bob|0|No|||",
          "selected Default", "1 Active User", "Quillmere (1 Active User, 0 Open Channels)",
          "send off, boot off", "Add User=AddUser, Edit User=EditUser, Delete User, Scores, Boot User"}},
        {"any user: new name",
         true,
         "i1, l1 newbie, i2",
         {"newbie|0|Yes|||Test Select", "Default|0|No|||", "Admin|0|No|||", "Ann|0|No|||", "Bob|0|No|||",
          "Guest2|2|Yes|||", "selected Default", "2 Active Users",
          "Quillmere (2 Active Users, 0 Chat Channels)", "send off, boot off",
          "Add User=AddUser, Edit User=EditUser, Delete User, Scores, Boot User"}},
        {"any user: same name twice",
         true,
         "i1, l1 newbie, i2, l2 newbie, c1",
         {"newbie|0|Yes|||Test Select", "Default|0|No|||", "Admin|0|No|||", "Ann|0|No|||", "Bob|0|No|||",
          "selected Default", "1 Active User", "Quillmere (1 Active User, 0 Chat Channels)",
          "send off, boot off", "Add User=AddUser, Edit User=EditUser, Delete User, Scores, Boot User"}},
        {"any user: log-off and close",
         true,
         "i1, l1 ann, o1 ann, c1",
         {"Ann|0|No|||", "Default|0|No|||", "Admin|0|No|||", "Bob|0|No|||", "selected Default",
          "0 Active Users", "Quillmere (0 Active Users, 0 Open Channels)", "send off, boot off",
          "Add User=AddUser, Edit User=EditUser, Delete User, Scores, Boot User"}},
    };
    for (const auto& row : rows) {
        for (const bool gathered : {false, true}) {
            QTest::addRow("%s%s", row.name, gathered ? ", refreshed at the end" : "")
                << row.anyUser << QString::fromLatin1(row.steps) << gathered << row.view;
        }
    }
}

// Whatever the order in which the console's views were refreshed along the way, they end as
// the steps leave them: refreshed as the steps go, or once at the end.
void tst_consolelists::sequencesEndAsEver()
{
    QFETCH(bool, anyUser);
    QFETCH(QString, steps);
    QFETCH(bool, gathered);
    QFETCH(QStringList, view);
    static const QString password = TestDBFunctions::HashPassword("pw");
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    f.addUser("Ann", password, "Students");
    f.addUser("Bob", password, "Students");
    f.addTest("T1", "First", {"Students"});
    console.AllowAnyUser = anyUser;
    console.InitTrayIcon();
    console.Message->setText("hi");
    console.Tabs->setCurrentIndex(2);
    // Held back, the refreshes asked for along the way are all done in one go at the end.
    std::optional<QSignalBlocker> held;
    if (gathered)
        held.emplace(console.findChild<QTimer*>(QStringLiteral("ViewRefresh")));
    StepRunner runner(f);
    for (const QString& step : steps.split(QStringLiteral(", ")))
        QVERIFY2(runner.run(step), qPrintable(step));
    if (gathered) {
        held.reset();
        console.RefreshViews();
        QCOMPARE(consoleView(console), view);
    } else {
        QTRY_COMPARE(consoleView(console), view);
    }
}

// Many refreshes asked for in one go sort the list once and write the task pane once, and show
// where the last of them leaves things.
void tst_consolelists::burstIsShownOnce()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    f.addUser("Ann", "*", "Students");
    console.InitTrayIcon();
    console.Tabs->setCurrentIndex(2);
    console.Users->selectRow("Ann");
    QTRY_COMPARE(paneLines(console.Pane().CurrentPage()),
                 QString("Add User=AddUser, Edit User=EditUser, Delete User=DeleteUser, Scores, Boot User"));
    QSignalSpy sorts(console.Users->model(), &QAbstractItemModel::layoutChanged);
    QSignalSpy pageWrites(console.WB->document(), &QTextDocument::contentsChanged);
    const auto ann = console.UserData().Item("Ann");
    // What one write of a changed page makes the document report.
    ann->NoOfScores = 1;
    console.RefreshTaskPane();
    const qsizetype oneWrite = pageWrites.size();
    QVERIFY(oneWrite > 0);
    ann->NoOfScores = 0;
    console.RefreshTaskPane();
    pageWrites.clear();
    for (int i = 0; i < 10; ++i) {
        ann->NoOfScores = qint16(i % 2);
        ann->SetIsConnected(i % 2 == 1);
        console.UpdateUsersList("User=Ann");
        console.SortUsers();
    }
    QTRY_VERIFY(!sorts.isEmpty());
    QTRY_VERIFY(!pageWrites.isEmpty());
    // Nothing is left to do.
    console.RefreshViews();
    QCOMPARE(sorts.size(), 1);
    QCOMPARE(pageWrites.size(), oneWrite);
    QCOMPARE(console.Users->keys(), QStringList({"Ann", "Default", "Admin"}));
    QCOMPARE(console.PanelText(2), QString("1 Active User"));
    QCOMPARE(console.IconEvent->TrayTip(), QString("Quillmere (1 Active User, 0 Chat Channels)"));
    QCOMPARE(
        paneLines(console.Pane().CurrentPage()),
        QString("Add User=AddUser, Edit User=EditUser, Delete User=DeleteUser, Scores=Scores, Boot User"));
}

// A burst of refreshes that changes no row's "Active?" leaves the rows where they are.
void tst_consolelists::sortMovesOnlyTheRowsWhoseActiveChanged()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    for (const char* name : {"Ann", "Bob", "Cy", "Dee"})
        f.addUser(name, "*", "Students");
    console.Users->selectRow("Default");
    console.SortUsers();
    console.Users->settleOrder();
    QCOMPARE(console.Users->keys(), QStringList({"Default", "Admin", "Ann", "Bob", "Cy", "Dee"}));
    QSignalSpy sorts(console.Users->model(), &QAbstractItemModel::layoutChanged);
    QSignalSpy moves(console.Users->model(), &QAbstractItemModel::rowsRemoved);
    const auto cy = console.UserData().Item("Cy");
    for (int i = 0; i < 10; ++i) {
        cy->NoOfScores = qint16(i);
        cy->LastAction = QString::number(i);
        console.UpdateUsersList("User=Cy");
        console.SortUsers();
    }
    console.Users->settleOrder();
    QCOMPARE(sorts.size(), 0);
    QCOMPARE(moves.size(), 0);

    cy->SetIsConnected(true);
    console.UpdateUsersList("User=Cy");
    console.SortUsers();
    console.Users->settleOrder();
    QCOMPARE(console.Users->keys(), QStringList({"Cy", "Default", "Admin", "Ann", "Bob", "Dee"}));
    QCOMPARE(console.Users->selectedKey(), QString("Default"));
}

void tst_consolelists::sortOfALongListMovesTheChangedRows_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("sorts");
    QTest::addColumn<int>("moves");
    // U20 logs on; the others stay as they were.
    QTest::newRow("another row selected") << "U05"
                                          << "" << 0 << 1;
    QTest::newRow("the row that moves selected") << "U20"
                                                 << "" << 1 << 0;
    QTest::newRow("every row written again") << "U05"
                                             << "write every row" << 0 << 1;
    QTest::newRow("the list built anew") << "U05"
                                         << "full refresh" << 0 << 1;
}

// In a long list, a sort takes out and puts back the rows whose "Active?" changed, and no other,
// however many rows were written with the value they had, and a list built anew in order is
// sorted without moving a row; a selected row that moves keeps its selection, as the whole list
// is sorted then.
void tst_consolelists::sortOfALongListMovesTheChangedRows()
{
    QFETCH(QString, selected);
    QFETCH(QString, before);
    QFETCH(int, sorts);
    QFETCH(int, moves);
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    QStringList order{"Default", "Admin"};
    for (int i = 0; i < 40; ++i) {
        order.append(QStringLiteral("U%1").arg(i, 2, 10, QLatin1Char('0')));
        f.addUser(order.last(), "*", "Students");
    }
    console.SortUsers();
    QCOMPARE(console.Users->keys(), order);
    console.Users->selectRow(selected);
    QSignalSpy sorted(console.Users->model(), &QAbstractItemModel::layoutChanged);
    QSignalSpy moved(console.Users->model(), &QAbstractItemModel::rowsRemoved);
    if (before == "write every row") {
        for (const QString& key : std::as_const(order))
            console.UpdateUsersList("User=" + key);
    } else if (before == "full refresh") {
        console.UpdateUsersList("ForceFullRefresh");
        console.SortUsers();
        QCOMPARE(console.Users->keys(), order);
        console.Users->selectRow(selected);
    }
    console.UserData().Item("U20")->SetIsConnected(true);
    console.UpdateUsersList("User=U20");
    console.SortUsers();
    order.move(order.indexOf("U20"), 0);
    QCOMPARE(console.Users->keys(), order);
    QCOMPARE(console.Users->selectedKey(), selected);
    QCOMPARE(console.Users->selectedItems().size(), 1);
    QCOMPARE(sorted.size(), sorts);
    QCOMPARE(moved.size(), moves);
}

// A list cleared while a sort by another column waited holds no row out of order: filled in
// the order of that column, it is sorted by it without moving a row.
void tst_consolelists::listClearedWhileASortWaitedIsInOrder()
{
    ReportList list({"User", "Scores", "Active?"});
    for (int i = 0; i < 40; ++i)
        list.addRow(QString::number(i), QString::number(i));
    list.sortLater(2, Qt::DescendingOrder);
    list.settleOrder();
    list.sortLater(0, Qt::AscendingOrder);
    list.clearRows();
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        names.append(QStringLiteral("U%1").arg(i, 2, 10, QLatin1Char('0')));
        list.addRow(names.last(), names.last());
    }
    QSignalSpy sorted(list.model(), &QAbstractItemModel::layoutChanged);
    QSignalSpy moved(list.model(), &QAbstractItemModel::rowsRemoved);
    list.sortLater(0, Qt::AscendingOrder);
    QCOMPARE(list.keys(), names);
    QCOMPARE(sorted.size(), 0);
    QCOMPARE(moved.size(), 0);
}

void tst_consolelists::burstRepaintsTheListAFewTimes_data()
{
    QTest::addColumn<bool>("passEach");
    QTest::newRow("in one pass") << false;
    QTest::newRow("a pass for each") << true;
}

// 500 candidates log on, each from a guest row, and every other one closes again, the list's
// rows written as the requests write them: the Users list shown meanwhile is repainted a few
// times, however many passes of the event loop the burst took, and ends in the order of its
// sorts done as they were asked for.
void tst_consolelists::burstRepaintsTheListAFewTimes()
{
    QFETCH(bool, passEach);
    constexpr int Candidates = 500;
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    QStringList names;
    for (int i = 0; i < Candidates; ++i) {
        names.append(QStringLiteral("Cand%1").arg(i, 3, 10, QLatin1Char('0')));
        f.addUser(names.last(), "*", "Students");
    }
    console.Tabs->setCurrentIndex(2);
    console.resize(800, 600);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console, qm::test::EventWaitMs));
    // The rows with their "Active?" as sorts done at once leave them.
    QList<std::pair<QString, QString>> done;
    for (const QString& key : console.Users->keys())
        done.append({key, console.Users->cell(key, ServerConsole::ColActive)});
    const auto sortDone = [&done] {
        std::stable_sort(done.begin(), done.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
    };
    const auto setActive = [&](const QString& key, const QString& active) {
        console.UsersList().setCell(key, ServerConsole::ColActive, active);
        for (auto& row : done) {
            if (row.first == key)
                row.second = active;
        }
    };
    console.Users->flushScreen();
    QCoreApplication::processEvents();
    PaintCounter painted(console.Users->viewport());
    QElapsedTimer burst;
    burst.start();
    const auto pass = [passEach] {
        if (passEach)
            QCoreApplication::processEvents();
    };
    for (int i = 0; i < Candidates; ++i) {
        // "Init": a guest row.
        const QString guest = UsersClass::GuestKey(qint16(i + 1));
        console.UsersList().addRow(guest, guest);
        done.append({guest, QString()});
        console.UsersList().setCell(guest, ServerConsole::ColScores, QString::number(i + 1));
        setActive(guest, "Yes");
        console.UpdateUsersList(QString());
        pass();
        // "Login": the guest row goes, the user's row is active.
        console.UsersList().removeRow(guest);
        done.removeIf([&guest](const auto& row) { return row.first == guest; });
        const UsersClass::UserPtr user = console.UserData().Item(names[i]);
        user->SetIsConnected(true);
        user->LastAction = "Test Select";
        setActive(names[i], "Yes");
        console.UpdateUsersList("User=" + names[i]);
        console.SortUsers();
        sortDone();
        pass();
        // Every other one closes.
        if (i % 2 == 0) {
            user->SetIsConnected(false);
            user->LastAction.clear();
            setActive(names[i], "No");
            console.UsersList().setCell(names[i], ServerConsole::ColLastAction, QString());
            console.SortUsers();
            sortDone();
            console.UpdateUsersList(QString());
            pass();
        }
    }
    // The paint comes after the list's own layout pass and the window's update request, each
    // a pass of the event loop of its own.
    QTRY_VERIFY(!console.Users->screenWaits() && painted.paints >= 1);
    // The screen follows at most every qm::ScreenLag, and once the layout of the rows that came
    // and went is done: the bound grows with the time the burst took, however slow the machine.
    const int lags = int(burst.elapsed() / qm::ScreenLag.count()) + 1;
    QVERIFY2(painted.paints <= 2 * lags,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(painted.paints).arg(burst.elapsed())));
    QStringList order;
    for (const auto& row : std::as_const(done))
        order.append(row.first);
    QCOMPARE(console.Users->keys(), order);
}

void tst_consolelists::channelRowShowsSelectedOnlyWhenSelected_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("pane");
    // "Hall" and "Room" are open, as client joins open them, before the steps.
    QTest::newRow("channels open") << QStringList() << ""
                                   << ""
                                   << "Monitor, Join Channel";
    QTest::newRow("a row clicked") << QStringList{"click Room"} << "Room"
                                   << "Room"
                                   << "Monitor=ChatMonitor, Join Channel=ChatJoin";
    QTest::newRow("a row taken with the keyboard") << QStringList{"key Down"} << "Hall"
                                                   << "Hall"
                                                   << "Monitor=ChatMonitor, Join Channel=ChatJoin";
    QTest::newRow("the selected channel closes") << QStringList{"click Room", "close Room"} << ""
                                                 << "Room"
                                                 << "Monitor=ChatMonitor, Create Channel=ChatJoin";
    QTest::newRow("another channel closes") << QStringList{"click Room", "close Hall"} << "Room"
                                            << "Room"
                                            << "Monitor=ChatMonitor, Join Channel=ChatJoin";
    QTest::newRow("a channel opens after") << QStringList{"close Hall", "close Room", "open Desk"} << ""
                                           << ""
                                           << "Monitor, Join Channel";
    // The operator types into the box, and nothing changes in the list meanwhile.
    QTest::newRow("a channel's name typed") << QStringList{"type Room"} << "Room"
                                            << "Room"
                                            << "Monitor=ChatMonitor, Join Channel=ChatJoin";
    QTest::newRow("a letter of the clicked channel's name erased")
        << QStringList{"click Room", "erase"} << ""
        << "Roo"
        << "Monitor=ChatMonitor, Create Channel=ChatJoin";
    QTest::newRow("the clicked channel's name typed whole again")
        << QStringList{"click Room", "erase", "type m"} << "Room"
        << "Room"
        << "Monitor=ChatMonitor, Join Channel=ChatJoin";
    QTest::newRow("another channel's name typed over the clicked one")
        << QStringList{"click Room", "erase", "erase", "erase", "erase", "type Hall"} << "Hall"
        << "Hall"
        << "Monitor=ChatMonitor, Join Channel=ChatJoin";
}

// A row of the "Open Channels" list shows as selected only when it is the operator's selection,
// which puts its channel into the "Chat Channel" box and so offers "Monitor" and "Join Channel",
// or while the box names its channel, however the operator typed the name.
void tst_consolelists::channelRowShowsSelectedOnlyWhenSelected()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, selected);
    QFETCH(QString, box);
    QFETCH(QString, pane);
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    console.Tabs->setCurrentIndex(3);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console, qm::test::EventWaitMs));
    ReportList& list = *console.OpenChannels;
    for (const char* name : {"Hall", "Room"})
        console.Chat().OpenHiddenChatChannel(name, "SysAdmin");
    QTRY_COMPARE(list.keys(), QStringList({"Hall", "Room"}));
    for (const QString& step : std::as_const(steps)) {
        const QString name = step.section(u' ', 1);
        if (step.startsWith("click")) {
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                              list.visualItemRect(list.row(name)).center());
        } else if (step.startsWith("key")) {
            list.setFocus();
            QTest::keyClick(&list, Qt::Key_Down);
        } else if (step.startsWith("type")) {
            QTest::keyClicks(console.ChatChannel, name);
        } else if (step == "erase") {
            QTest::keyClick(console.ChatChannel, Qt::Key_Backspace);
        } else if (step.startsWith("close")) {
            console.Chat().CloseChatChannel(name);
            QTRY_VERIFY(!list.hasRow(name));
        } else {
            console.Chat().OpenHiddenChatChannel(name, "SysAdmin");
            QTRY_VERIFY(list.hasRow(name));
        }
    }
    QCOMPARE(list.selectedKey(), selected);
    QCOMPARE(paintedSelection(list), selected.isEmpty() ? QStringList() : QStringList{selected});
    QCOMPARE(console.ChatChannel->text(), box);
    QTRY_COMPARE(paneLines(console.Pane().CurrentPage()), pane);
}

void tst_consolelists::pointerActsOnTheRowDrawnUnderIt_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<int>("drawnRow");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("acts");
    QTest::addColumn<QStringList>("rowsAfter");
    const QStringList all{"U0", "U1", "U2", "U3", "U4", "U5", "U6", "U7", "U8", "U9"};
    QStringList withoutU2 = all;
    withoutU2.removeOne("U2");
    QStringList withoutU5 = all;
    withoutU5.removeOne("U5");
    QStringList u5First = all;
    u5First.move(5, 0);
    const QStringList withW = all + QStringList{"W1", "W2", "W3"};
    struct Change {
        const char* name;
        QStringList changes;
        int drawnRow;
        bool hitsU5;
        QStringList rowsAfter;
    };
    // The operator aims at U5, drawn sixth, or at the room below the tenth and last row.
    const Change changes[] = {
        {"a row above gone", {"gone U2"}, 5, true, withoutU2},
        {"list sorted since", {"cell U5 1", "sort"}, 5, true, u5First},
        {"the row itself gone", {"gone U5"}, 5, false, withoutU5},
        {"rows come where none was", {"add W1", "add W2", "add W3"}, 10, false, withW},
        {"the row gone and its key taken again",
         {"gone U5", "add U5"},
         5,
         false,
         withoutU5 + QStringList{"U5"}},
    };
    for (const Change& change : changes) {
        const auto acts = [&change](QStringList hit) { return change.hitsU5 ? hit : QStringList(); };
        const QString selected = change.hitsU5 ? "U5" : "U0";
        const auto row = [&](const char* action) -> QTestData& {
            return QTest::addRow("%s, %s", action, change.name)
                   << change.changes << change.drawnRow << QString(action);
        };
        row("click") << selected << acts({"pressed U5", "clicked U5"}) << change.rowsAfter;
        row("double click") << selected << acts({"pressed U5", "clicked U5", "double clicked U5"})
                            << change.rowsAfter;
        row("right click with its menu") << selected << acts({"pressed U5", "menu U5"}) << change.rowsAfter;
        row("menu alone") << "U0" << acts({"menu U5"}) << change.rowsAfter;
    }
}

// A press, a double click and a menu asked for with the mouse act on the row drawn under the
// pointer, wherever it stands once the list is up to date, which they bring it to first; a row
// gone since, though its key be taken again, or rows come where none was drawn, are acted on by
// none.
void tst_consolelists::pointerActsOnTheRowDrawnUnderIt()
{
    QFETCH(QStringList, changes);
    QFETCH(int, drawnRow);
    QFETCH(QString, action);
    QFETCH(QString, selected);
    QFETCH(QStringList, acts);
    QFETCH(QStringList, rowsAfter);
    ShownLists lists;
    QVERIFY(lists.shown());
    ReportList& list = *lists.gathered;
    QStringList seen;
    recordPointerActs(list, seen);
    const QPoint at = lists.rowAt(drawnRow);
    for (const QString& change : std::as_const(changes))
        changeWaiting(list, change);
    QVERIFY(list.screenWaits());
    QWidget* viewport = list.viewport();
    const auto menu = [&] { askForMenu(*viewport, QContextMenuEvent::Mouse, at); };
    // No pass of the event loop from the change to the end of the action: the list's own update
    // cannot come between.
    if (action == "click") {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    } else if (action == "double click") {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    } else if (action == "right click with its menu") {
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        menu();
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
    } else {
        menu();
    }
    QCOMPARE(viewRows(list), rowsAfter);
    QCOMPARE(list.selectedKey(), selected);
    QCOMPARE(seen, acts);
}

void tst_consolelists::laterMenusActOnTheRowUnderThePointer_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("acts");
    // "right U5": a right press where U5 is drawn, its menu and the release; "menu U7": a menu
    // asked for with the mouse where U7 is drawn, with no press; "menu key": the menu key, which
    // asks for the menu of the current row; "down": the Down key; the others are changes that
    // wait for the list's screen, as in pointerActsOnTheRowDrawnUnderIt.
    QTest::newRow("a right click with its menu, then a menu alone where no row is drawn")
        << QStringList{"right U5", "menu U10"} << QStringList{"pressed U5", "menu U5"};
    QTest::newRow("a right click with its menu, a row gone below it, then a menu alone further down")
        << QStringList{"right U5", "gone U6", "menu U7"} << QStringList{"pressed U5", "menu U5", "menu U7"};
    QTest::newRow("a right click with its menu, its row gone, then a menu alone on another")
        << QStringList{"right U5", "gone U5", "menu U7"} << QStringList{"pressed U5", "menu U5", "menu U7"};
    QTest::newRow("a right click with its menu, the next row taken, then the menu key")
        << QStringList{"right U5", "down", "gone U2", "menu key"}
        << QStringList{"pressed U5", "menu U5", "menu U6"};
}

// Each menu lands on the row it is asked for at: a menu that comes after an earlier right click
// and its menu is aimed where it is asked for, not where that press went.
void tst_consolelists::laterMenusActOnTheRowUnderThePointer()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, acts);
    ShownLists lists;
    QVERIFY(lists.shown());
    ReportList& list = *lists.gathered;
    QStringList seen;
    recordPointerActs(list, seen);
    QWidget* viewport = list.viewport();
    for (const QString& step : std::as_const(steps)) {
        const QString row = step.section(u' ', 1);
        // Where the row stands as drawn, or the n-th row would.
        const QPoint at =
            list.hasRow(row) ? list.visualItemRect(list.row(row)).center() : lists.rowAt(row.mid(1).toInt());
        if (step.startsWith("right")) {
            QTest::mousePress(viewport, Qt::RightButton, {}, at);
            askForMenu(*viewport, QContextMenuEvent::Mouse, at);
            QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        } else if (step == "menu key") {
            // At the list's current row, where the window puts a menu asked for with the keys.
            askForMenu(list, QContextMenuEvent::Keyboard,
                       list.inputMethodQuery(Qt::ImCursorRectangle).toRect().center());
        } else if (step.startsWith("menu")) {
            askForMenu(*viewport, QContextMenuEvent::Mouse, at);
        } else if (step == "down") {
            QTest::keyClick(&list, Qt::Key_Down);
        } else {
            changeWaiting(list, step);
        }
    }
    QCOMPARE(seen.join(", "), acts.join(", "));
}

void tst_consolelists::wheelScrollsTheListAsItStands_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<bool>("atEnd");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<int>("notches");
    // The lists have room for that many rows and are scrolled to their end or not; the changes
    // wait for the gathered list's screen when the wheel turns, down for negative notches.
    const QStringList tenMore{"add W0", "add W1", "add W2", "add W3", "add W4",
                              "add W5", "add W6", "add W7", "add W8", "add W9"};
    QTest::newRow("rows come past the list's room, wheel down") << 15 << false << tenMore << -1;
    QTest::newRow("rows come below the end, wheel down")
        << 6 << true << QStringList{"add W1", "add W2", "add W3"} << -1;
    QTest::newRow("rows gone, the list at its end, wheel up")
        << 6 << true << QStringList{"gone U1", "gone U2", "gone U3"} << 1;
}

// A wheel turn scrolls the list as it stands: the rows it then shows are those a list shown at
// once shows after the same changes and the same turn.
void tst_consolelists::wheelScrollsTheListAsItStands()
{
    QFETCH(int, room);
    QFETCH(bool, atEnd);
    QFETCH(QStringList, changes);
    QFETCH(int, notches);
    ShownLists lists;
    QVERIFY(lists.shown());
    lists.holdRows(room);
    for (ReportList* list : {lists.gathered, lists.plain}) {
        if (atEnd)
            list->scrollToBottom();
        for (const QString& change : std::as_const(changes))
            changeWaiting(*list, change);
    }
    // The list shown at once is laid out before the turn, as the passes between a request and
    // the operator's wheel would have done.
    layOut(*lists.plain);
    QVERIFY(lists.gathered->screenWaits());
    const QStringList unturned = rowsInView(*lists.plain);
    for (ReportList* list : {lists.gathered, lists.plain}) {
        const QPoint at = list->viewport()->rect().center();
        QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list->viewport(), &wheel);
    }
    // Else the case shows nothing.
    QVERIFY(rowsInView(*lists.plain) != unturned);
    lists.gathered->flushScreen();
    QCOMPARE(rowsInView(*lists.gathered), rowsInView(*lists.plain));
}

void tst_consolelists::keysActOnTheRowsAsTheyStand_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("selected");
    QTest::newRow("down, the row below gone") << "U4" << QStringList{"gone U5"} << int(Qt::Key_Down) << "U6";
    QTest::newRow("up, the row above gone") << "U6" << QStringList{"gone U5"} << int(Qt::Key_Up) << "U4";
    QTest::newRow("down at the last row, rows waiting")
        << "U9" << QStringList{"add W1", "add W2"} << int(Qt::Key_Down) << "W1";
    QTest::newRow("end, rows waiting") << "U4" << QStringList{"add W1", "add W2"} << int(Qt::Key_End) << "W2";
    QTest::newRow("down, the current row sorted first")
        << "U4" << QStringList{"cell U4 1", "sort"} << int(Qt::Key_Down) << "U0";
    QTest::newRow("home, another row sorted first")
        << "U4" << QStringList{"cell U7 1", "sort"} << int(Qt::Key_Home) << "U7";
}

// A key acts on the list brought up to date, from the current row wherever it then stands: never
// on a row gone since, never short of rows come since.
void tst_consolelists::keysActOnTheRowsAsTheyStand()
{
    QFETCH(QString, current);
    QFETCH(QStringList, changes);
    QFETCH(int, key);
    QFETCH(QString, selected);
    ShownLists lists;
    QVERIFY(lists.shown());
    ReportList& list = *lists.gathered;
    list.selectRow(current);
    list.flushScreen();
    for (const QString& change : std::as_const(changes))
        changeWaiting(list, change);
    QVERIFY(list.screenWaits());
    QTest::keyClick(&list, Qt::Key(key));
    QCOMPARE(list.selectedKey(), selected);
    QVERIFY(list.hasRow(selected));
    QCOMPARE(viewRows(list), list.keys());
}

void tst_consolelists::screenShowsTheChangeWithinTheBound_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::newRow("a cell written") << QStringList{"cell U5 1234"};
    QTest::newRow("a cell written twice") << QStringList{"cell U5 1234", "cell U5 5"};
    QTest::newRow("a row gone") << QStringList{"gone U3"};
    QTest::newRow("a row added") << QStringList{"add W1"};
    QTest::newRow("a sort asked for alone") << QStringList{"sort"};
}

// What a gathered list is told reaches the screen together, after the change and within the
// bound: the screen then shows what a list shown at once does after the same changes. A sort
// asked for alone changes no cell, and is shown all the same. Before the changes, U7's Scores
// are written with the screen up to date, so that the sort has a row to move.
void tst_consolelists::screenShowsTheChangeWithinTheBound()
{
    QFETCH(QStringList, changes);
    ShownLists lists;
    QVERIFY(lists.shown());
    for (ReportList* list : {lists.gathered, lists.plain}) {
        list->selectRow("U0");
        list->setCell("U7", 1, QStringLiteral("1"));
        list->settleOrder();
    }
    lists.gathered->flushScreen();
    paintWhatWasAsked({lists.gathered, lists.plain});
    QCOMPARE(shownOnScreen(*lists.gathered->viewport()), shownOnScreen(*lists.plain->viewport()));
    const QImage before = shownOnScreen(*lists.gathered->viewport());
    for (const QString& change : std::as_const(changes)) {
        changeWaiting(*lists.gathered, change);
        changeWaiting(*lists.plain, change);
    }
    lists.plain->settleOrder();
    // The screens are read by a deadline of the program's own queue, set the bound and a margin
    // after the changes: it runs after the list's update due within the bound, however late a
    // loaded machine runs them both, and reads what the lists had asked of the screen by then.
    auto atBound = std::make_shared<std::optional<std::pair<QImage, QImage>>>();
    qm::TimerQueue::instance().add(qm::ScreenLag + std::chrono::milliseconds(100),
                                   [atBound, gathered = QPointer<ReportList>(lists.gathered),
                                    plain = QPointer<ReportList>(lists.plain)] {
                                       if (!gathered || !plain)
                                           return;
                                       paintWhatWasAsked({gathered, plain});
                                       *atBound = std::pair(shownOnScreen(*gathered->viewport()),
                                                            shownOnScreen(*plain->viewport()));
                                   });
    QTRY_VERIFY(atBound->has_value());
    const auto& [gathered, plain] = atBound->value();
    // Else the case shows nothing.
    QVERIFY(plain != before);
    QCOMPARE(gathered, plain);
}

void tst_consolelists::consoleListsActOnTheRowDrawnUnderThePointer_data()
{
    QTest::addColumn<QString>("listName");
    QTest::newRow("users") << "Users";
    QTest::newRow("agents") << "AgentsDisp";
}

// The console's lists whose rows the requests write act on the row drawn under the pointer: a
// row gone above it a moment before leaves the click on the row aimed at.
void tst_consolelists::consoleListsActOnTheRowDrawnUnderThePointer()
{
    QFETCH(QString, listName);
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    auto* list = console.findChild<ReportList*>(listName);
    QVERIFY(list);
    console.Tabs->setCurrentIndex(listName == "Users" ? 2 : 1);
    console.resize(800, 600);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console, qm::test::EventWaitMs));
    QStringList names;
    for (int i = 0; i < 8; ++i) {
        names.append(QStringLiteral("C%1").arg(i));
        if (listName == "Users")
            f.addUser(names.last(), "*", "Students");
        else
            list->addRow(names.last(), names.last());
    }
    list->selectRow(names[0]);
    list->flushScreen();
    QTRY_VERIFY(list->isVisible());
    QSignalSpy clicked(list, &QTreeWidget::itemClicked);
    const QPoint at = list->visualItemRect(list->row(names[5])).center();
    list->removeRow(names[3]);
    QVERIFY(list->screenWaits());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(list->selectedKey(), names[5]);
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(list->key(clicked.first().first().value<QTreeWidgetItem*>()), names[5]);
}

void tst_consolelists::aSelectedRowThatGoesLeavesNoneSelected_data()
{
    QTest::addColumn<QString>("departure");
    QTest::addColumn<QString>("pane");
    // The task pane's page once the row has gone, where the list's actions are offered there.
    const QString users = "Add User=AddUser, Edit User, Delete User, Scores, Boot User";
    const QString agents = "Update Client, Launch Parlavo.exe";
    QTest::newRow("users: the user's connection closes") << "user closes" << users;
    QTest::newRow("users: a guest's connection closes") << "guest closes" << users;
    QTest::newRow("users: a guest logs on") << "guest logs on" << users;
    QTest::newRow("agents: the agent's connection closes") << "agent closes" << agents;
    QTest::newRow("agents: the computer reports another name") << "agent renamed" << agents;
    QTest::newRow("chat window: the member's connection closes") << "member closes"
                                                                 << "";
    QTest::newRow("chat window: the member leaves") << "member leaves"
                                                    << "";
    QTest::newRow("chat window: the member kicked") << "member kicked"
                                                    << "";
    QTest::newRow("open channels: the channel closes") << "channel closes"
                                                       << "Monitor=ChatMonitor, Create Channel=ChatJoin";
}

// A row the operator selected that goes while selected leaves no row selected, shown or acted
// on: what acts on the selection ("Edit User", "Delete User", "Update Client", "Launch
// Parlavo.exe", "/kick" alone) then acts on nobody, and a row that comes later is not selected
// either.
void tst_consolelists::aSelectedRowThatGoesLeavesNoneSelected()
{
    QFETCH(QString, departure);
    QFETCH(QString, pane);
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    DepartureScene scene(f);
    QVERIFY(scene.setUp(departure));
    QVERIFY(scene.depart());
    ReportList& list = *scene.list;
    QStringList seen{"selected " + list.selectedKey(), "painted " + paintedSelection(list).join(',')};
    if (!pane.isEmpty())
        seen.append("pane " + scene.pane());
    seen.append("acts " + scene.act().join(", "));
    QStringList none{"selected ", "painted "};
    if (!pane.isEmpty())
        none.append("pane " + pane);
    none.append("acts ");
    QVERIFY2(seen == none, qPrintable(seen.join("; ")));

    const QString arrived = scene.arrive();
    QVERIFY(!arrived.isEmpty());
    QCOMPARE(list.selectedKey(), QString());
    QCOMPARE(paintedSelection(list), QStringList());
}

void tst_consolelists::listEndsAsSortsDoneAtOnceWould_data()
{
    QTest::addColumn<bool>("gathered");
    QTest::newRow("screen at once") << false;
    QTest::newRow("screen gathered") << true;
}

// Whatever rows are added, removed, selected or changed between the sorts asked for, and
// whenever the list settles or its screen follows, it ends as if each sort had been done when it
// was asked for, and what it holds is what the steps left: a selected row is one of its rows.
void tst_consolelists::listEndsAsSortsDoneAtOnceWould()
{
    QFETCH(bool, gathered);
    constexpr int Name = 0;
    constexpr int Active = 2;
    ReportList list({"User", "Scores", "Active?"});
    list.setScreenGathered(gathered);
    list.show();
    // The rows as they stand after each sort done at once: key and Active? cell, unset when null.
    QList<std::pair<QString, QString>> done;
    const auto sortDone = [&done](int column, Qt::SortOrder order) {
        const auto value = [column](const std::pair<QString, QString>& row) {
            return column == Name ? row.first : row.second;
        };
        // A cell never written goes after every text, as the list's own sort has it.
        const auto less = [](const QString& a, const QString& b) {
            return !a.isNull() && (b.isNull() || a.compare(b) < 0);
        };
        std::stable_sort(done.begin(), done.end(), [&](const auto& a, const auto& b) {
            return order == Qt::AscendingOrder ? less(value(a), value(b)) : less(value(b), value(a));
        });
    };
    QRandomGenerator random(7);
    int added = 0;
    for (int step = 0; step < 4000; ++step) {
        const auto at = [&] { return done.isEmpty() ? -1 : int(random.bounded(done.size())); };
        switch (random.bounded(20)) {
        case 0:
        case 1:
        case 2: {
            const QString key = QStringLiteral("U%1").arg(added++, 4, 10, QLatin1Char('0'));
            list.addRow(key, key);
            done.append({key, QString()});
            break;
        }
        case 3:
            if (const int i = at(); i >= 0) {
                list.removeRow(done[i].first);
                done.removeAt(i);
            }
            break;
        case 4:
            if (const int i = at(); i >= 0)
                list.selectRow(done[i].first);
            break;
        case 5:
            if (random.bounded(10) == 0) {
                list.clearRows();
                done.clear();
            }
            break;
        case 6:
        case 7:
            list.sortLater(Active, Qt::DescendingOrder);
            sortDone(Active, Qt::DescendingOrder);
            break;
        case 8:
            if (random.bounded(8) == 0) {
                list.sortLater(Name, Qt::AscendingOrder);
                sortDone(Name, Qt::AscendingOrder);
            }
            break;
        case 9:
            if (random.bounded(2) == 0)
                list.settleOrder();
            else
                list.flushScreen();
            break;
        case 10:
            if (const int i = at(); i >= 0)
                list.setCell(done[i].first, 1, QString::number(step));
            break;
        default:
            if (const int i = at(); i >= 0) {
                done[i].second = random.bounded(2) ? QStringLiteral("Yes") : QStringLiteral("No");
                list.setCell(done[i].first, Active, done[i].second);
            }
            break;
        }
        QCOMPARE(list.rowCount(), int(done.size()));
        const QString selected = list.selectedKey();
        QVERIFY2(selected.isEmpty() || list.hasRow(selected), qPrintable(selected));
        if (random.bounded(6) == 0) {
            QStringList keys;
            for (const auto& row : std::as_const(done))
                keys.append(row.first);
            QCOMPARE(list.keys(), keys);
        }
    }
}

QTEST_MAIN(tst_consolelists)
#include "tst_consolelists.moc"
