/*
 * Builds and runs the server's console window: a text browser beside a tab bar whose four stacked
 * frames hold the tests list, the agents list, the users list with its message controls, and chat.
 * The constructor wires the socket layer to per-connection client state and the frame scheduler,
 * installs the logon, monitor, test, chat and agent protocols, and starts a timer that shows the
 * socket state of the last active connection. A client close runs as a coroutine in CloseClient:
 * it marks the state closing, waits for in-flight frames, lets each registered area act on the
 * leaving user, then settles the session and drops the state. Panel counts, the tray tip, the
 * channel list and the task pane are written together: requestViews gathers part flags in
 * m_pendingViews and one single-shot timer runs RefreshViews, which writes every part asked for.
 */
#include "server/console/ServerConsole.h"

#include "platform/AnsiText.h"
#include "platform/MessageBox.h"
#include "platform/ScreenUpdate.h"
#include "platform/TwipsLayout.h"
#include "server/console/ChatChannels.h"
#include "server/console/ChatProtocol.h"
#include "server/console/ConsoleActions.h"
#include "server/console/SysTray.h"
#include "server/console/TaskPane.h"
#include "server/console/TestCatalogueFiles.h"
#include "server/protocol/AgentProtocol.h"
#include "server/protocol/LogonProtocol.h"
#include "server/protocol/MonitorProtocol.h"
#include "server/protocol/SessionFiles.h"
#include "server/protocol/TestProtocol.h"
#include "storage/DataRootHold.h"
#include "storage/LogFunctions.h"
#include "storage/QlmDB.h"
#include "storage/TestDBFunctions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

// Pairs a socket state code with the text status panel 1 shows for it; SocketStateText looks codes
// up here and fitPanels sizes panel 1 by the widest of these texts.
struct SocketState {
    int code;
    const char* text;
};
// A code not listed here reads "Unknown State" through SocketStateText.
constexpr SocketState SocketStates[] = {
    {0, "Socket Closed!"},       {1, "Socket Open!"},      {2, "Listening for connection..."},
    {6, "Socket Connecting..."}, {7, "Socket Connected!"}, {8, "Socket Closing..."},
    {9, "Socket Error!"},
};

// The caption is what the tab shows; the key is stored as tab data, so SetAgentTabShown finds the
// agents tab whatever its caption or position.
struct TabEntry {
    const char* caption;
    const char* key;
};
// The order here is the tab order; entry 1 is the agents tab, which SetAgentTabShown puts back at
// position 1 with this entry's caption.
constexpr TabEntry TabEntries[] = {
    {"Tests", "Tests"}, {"Computers / Agents", "Agents"}, {"Users", "Users"}, {"Chat", "Chat"}};

constexpr auto AgentsTabKey = "Agents";
// Milliseconds between refreshes of status panel 1.
constexpr int NetStateInterval = 500;

// The texts of the Active? column; Message_Change compares the selected row's cell with Yes, so
// what is written there must be these exact strings.
const QString Yes = QStringLiteral("Yes");
const QString No = QStringLiteral("No");
const QString VersionCaption = QStringLiteral("Latest Client Version = ");
// The widest texts of status panels 2 and 3, with room for four-digit counts; panel 1 shows a
// socket state text.
constexpr const char* WidestCounts[] = {"0000 Active Users", "0000 Open Channels"};

} // namespace

// The order of steps matters: ConsoleActions and TaskPane take the finished window, the two button
// connections need SendMessage and BootFromTest from buildWindow, and wireAgentsArea needs
// AgentsDisp from buildAgentsTab, m_agentsArea and m_taskPane all in place.
ServerConsole::ServerConsole(QWidget* parent)
    : QMainWindow(parent), m_settlePixels([this] { settleOnProgramPixels(); }),
      m_passwordChecks(TestDBFunctions::PasswordPool())
{
    setObjectName(QStringLiteral("ServerConsole"));
    setWindowTitle(QStringLiteral("Parlavo - Server Console"));
    m_viewRefresh = new QTimer(this);
    m_viewRefresh->setObjectName(QStringLiteral("ViewRefresh"));
    // Single-shot at qm::ScreenLag: requestViews starts it only when it is not running, so a burst
    // of requests is written once, at most ScreenLag after the first.
    m_viewRefresh->setSingleShot(true);
    m_viewRefresh->setInterval(qm::ScreenLag);
    connect(m_viewRefresh, &QTimer::timeout, this, &ServerConsole::RefreshViews);
    buildWindow();
    buildShell();
    m_actions = std::make_unique<ConsoleActions>(*this);
    m_taskPane = std::make_unique<TaskPane>(*this, *m_actions);
    // The page is built as things stand at the request; only writing it waits.
    connect(this, &ServerConsole::TaskPaneChanged, m_taskPane.get(), [this] {
        m_taskPane->RefreshLater();
        requestViews(TaskPanePart);
    });

    // A connection request makes panel 1 report the listener, index 0, until a client arrives.
    connect(&m_sockets, &ServerSockets::connectionRequest, this, [this] { LastActiveIndex = 0; });
    // try_emplace leaves an existing state of that index untouched; the scheduler gets the
    // connection so its frames can be served and counted.
    connect(&m_sockets, &ServerSockets::clientAccepted, this, [this](qint16 index) {
        m_clients.try_emplace(index);
        m_frames.addConnection(index);
    });
    connect(&m_sockets, &ServerSockets::clientArrival, this,
            [this](qint16 index) { LastActiveIndex = index; });
    connect(&m_sockets, &ServerSockets::clientFrames, &m_frames, &FrameScheduler::serveFrames);
    // The close runs detached; CloseClient returns at once for an index already closing, so a
    // repeated signal does no harm.
    connect(&m_sockets, &ServerSockets::clientClosed, this,
            [this](qint16 index) { qm::spawn(CloseClient(index)); });
    connect(&m_sockets, &ServerSockets::agentClosed, this,
            [this](qint16 index) { m_sockets.releaseAgent(index); });

    LogonProtocol::Install(*this);
    // Each button lambda holds a copy of the shared pointer, so the monitor protocol lives at
    // least as long as those connections; the test protocol is given it too.
    const std::shared_ptr<MonitorProtocol> monitors = MonitorProtocol::Install(*this);
    connect(SendMessage, &QPushButton::clicked, this, [monitors] { monitors->SendMessage_Click(); });
    connect(BootFromTest, &QPushButton::clicked, this, [monitors] { monitors->BootFromTest_Click(); });
    TestProtocol::Install(*this, monitors);
    m_chatChannels = new ChatChannels(*this);
    ChatProtocol::Install(*this);
    buildAgentsTab();
    m_agentsArea = new AgentProtocol(*this);
    wireAgentsArea();

    // Every NetStateInterval ms, panel 1 shows the state of LastActiveIndex.
    m_netState = new QTimer(this);
    m_netState->setObjectName(QStringLiteral("NetState"));
    m_netState->setInterval(NetStateInterval);
    connect(m_netState, &QTimer::timeout, this, &ServerConsole::refreshSocketState);
    m_netState->start();
}

ServerConsole::~ServerConsole() = default;

// Puts WB on the left and, on the right, the tab bar over one grid cell that holds all four
// frames; the right column gets the stretch, WB keeps its own width.
void ServerConsole::buildWindow()
{
    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    WB = new QTextBrowser(central);
    WB->setObjectName(QStringLiteral("WB"));
    columns->addWidget(WB);
    auto* layout = new QVBoxLayout;
    columns->addLayout(layout, 1);

    Tabs = new QTabBar(central);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    // Every tab shows whole, however small the window: none is scrolled out of sight or cut.
    Tabs->setUsesScrollButtons(false);
    Tabs->setElideMode(Qt::ElideNone);
    for (const TabEntry& tab : TabEntries) {
        const int i = Tabs->addTab(QString::fromLatin1(tab.caption));
        // The key goes in the tab data, so lookups by key do not depend on the caption.
        Tabs->setTabData(i, QString::fromLatin1(tab.key));
    }
    layout->addWidget(Tabs);

    // The four frames take one place, sized for the largest whichever shows, so that switching
    // tabs never resizes the window.
    auto* pages = new QGridLayout;
    layout->addLayout(pages, 1);
    // Every frame goes into cell (0, 0); keeping a hidden frame's size in the layout is what sizes
    // the cell for the largest frame.
    auto makeFrame = [&](const char* name, const char* caption) {
        auto* frame = new QGroupBox(QString::fromLatin1(caption), central);
        frame->setObjectName(QString::fromLatin1(name));
        QSizePolicy policy = frame->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        frame->setSizePolicy(policy);
        pages->addWidget(frame, 0, 0);
        return frame;
    };
    TestsFrame = makeFrame("TestsFrame", "Tests...");
    // A single ampersand in a group box title marks a mnemonic, so "&&" shows one ampersand.
    AgentsFrame = makeFrame("AgentsFrame", "Agents && Computers");
    UsersFrame = makeFrame("UsersFrame", "Users:");
    ChatFrame = makeFrame("ChatFrame", "Chat:");

    // Column 0 holds the test ID, which is also the row key, as AddTestsListRow writes it.
    Tests = new ReportList({QStringLiteral("TestID"), QStringLiteral("Test Name")}, TestsFrame);
    Tests->setObjectName(QStringLiteral("Tests"));
    (new QVBoxLayout(TestsFrame))->addWidget(Tests);

    // Named after the selected test, whose name may be long: it must not widen the window.
    LaunchWithTest = new ElidingCheckBox(QStringLiteral("Launch With Test"), AgentsFrame);
    LaunchWithTest->setObjectName(QStringLiteral("LaunchWithTest"));
    (new QVBoxLayout(AgentsFrame))->addWidget(LaunchWithTest);

    auto* usersLayout = new QVBoxLayout(UsersFrame);
    // Column 0 holds the username, which UpdateUsersList also uses as the row key.
    Users = new ReportList({QStringLiteral("User"), QStringLiteral("Scores"), QStringLiteral("Active?"),
                            QStringLiteral("Test"), QStringLiteral("#"), QStringLiteral("Last Action")},
                           UsersFrame);
    Users->setObjectName(QStringLiteral("Users"));
    // Every logon, request and close writes its row, and rows go as connections close.
    Users->setScreenGathered(true);
    // The selected user never silently becomes another as rows come and go, so Send and Boot act
    // only on a user the operator picked.
    Users->setSelectionLeavesWithItsRow(true);
    usersLayout->addWidget(Users);
    ShowActiveOnly = new QCheckBox(QStringLiteral("Show only active users"), UsersFrame);
    ShowActiveOnly->setObjectName(QStringLiteral("ShowActiveOnly"));
    usersLayout->addWidget(ShowActiveOnly);
    auto* messageRow = new QHBoxLayout;
    Message = new QLineEdit(UsersFrame);
    Message->setObjectName(QStringLiteral("Message"));
    SendMessage = new QPushButton(QStringLiteral("&Send"), UsersFrame);
    SendMessage->setObjectName(QStringLiteral("SendMessage"));
    // Both buttons start disabled; Users_ItemClick and Message_Change enable them from the
    // selected row and the message text.
    SendMessage->setEnabled(false);
    BootFromTest = new QPushButton(QStringLiteral("&Boot"), UsersFrame);
    BootFromTest->setObjectName(QStringLiteral("BootFromTest"));
    BootFromTest->setEnabled(false);
    messageRow->addWidget(Message, 1);
    messageRow->addWidget(SendMessage);
    messageRow->addWidget(BootFromTest);
    usersLayout->addLayout(messageRow);

    setCentralWidget(central);

    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("SB"));
    // Panel 1 starts empty and gets its text from the first socket state refresh; panels 2 and 3
    // start at zero counts.
    const QString initial[] = {QString(), QStringLiteral("0 Active Users"),
                               QStringLiteral("0 Chat Channels")};
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(initial[i], bar);
        m_panels[i]->setTextFormat(Qt::PlainText);
        bar->addWidget(m_panels[i], 1);
    }
    // A status bar asks for no width of its own; this one holds the window to the least width
    // of its panels.
    bar->setSizePolicy(QSizePolicy::Preferred, bar->sizePolicy().verticalPolicy());
    // Run once the three labels exist, since each minimum width is measured with its label's font
    // and margins.
    fitPanels();
    // Beside the panels, as wide as the window leaves it; the whole text is its tip.
    DataRootNotice = new QLabel(bar);
    DataRootNotice->setObjectName(QStringLiteral("DataRootNotice"));
    DataRootNotice->setTextFormat(Qt::PlainText);
    // An ignored horizontal policy lets a long notice be cut rather than widen the window; it
    // takes three shares of the spare width to each panel's one.
    DataRootNotice->setSizePolicy(QSizePolicy::Ignored, DataRootNotice->sizePolicy().verticalPolicy());
    DataRootNotice->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
    DataRootNotice->hide();
    bar->addWidget(DataRootNotice, 3);

    connect(Tabs, &QTabBar::currentChanged, this, &ServerConsole::Tabs_Click);
    // A row clicked, or selected with the keyboard.
    connect(Tests, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row) { Tests_ItemClick(row); });
    // itemSelectionChanged also covers keyboard selection; a click on a new row runs
    // Tests_ItemClick twice, which only writes the same caption again.
    connect(Tests, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (QTreeWidgetItem* row = Tests->selectedRow())
            Tests_ItemClick(row);
    });
    connect(Users, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (QTreeWidgetItem* row = Users->selectedRow()) {
            Users_ItemClick(row);
            return;
        }
        // The selected row has gone: the buttons and the pane have no user left to act on.
        BootFromTest->setEnabled(false);
        // With no selected row, Message_Change disables Send.
        Message_Change();
        Q_EMIT TaskPaneChanged();
    });
    connect(ShowActiveOnly, &QCheckBox::clicked, this, &ServerConsole::ShowActiveOnly_Click);
    connect(Message, &QLineEdit::textChanged, this, &ServerConsole::Message_Change);
    // Run once so that only the current tab's frame shows from the start.
    Tabs_Click();
}

// Adds to the layout buildWindow gave AgentsFrame, so it must run after buildWindow; the list and
// the version label go below the LaunchWithTest box.
void ServerConsole::buildAgentsTab()
{
    QLayout* layout = AgentsFrame->layout();
    // Column 0 holds the computer name, which is the row key that wireAgentsArea looks agents up
    // by.
    AgentsDisp = new ReportList({QStringLiteral("Computer"), QStringLiteral("User"),
                                 QStringLiteral("Client Version"), QStringLiteral("Agent Version")},
                                AgentsFrame);
    AgentsDisp->setObjectName(QStringLiteral("AgentsDisp"));
    // Every agent's report writes its row, and rows go as agents close.
    AgentsDisp->setScreenGathered(true);
    AgentsDisp->setSelectionLeavesWithItsRow(true);
    layout->addWidget(AgentsDisp);
    LatestCVer = new QLabel(VersionCaption, AgentsFrame);
    LatestCVer->setObjectName(QStringLiteral("LatestCVer"));
    // The version comes from a file: never rich text.
    LatestCVer->setTextFormat(Qt::PlainText);
    layout->addWidget(LatestCVer);
}

void ServerConsole::wireAgentsArea()
{
    connect(AgentsDisp, &QTreeWidget::itemClicked, m_agentsArea, &AgentProtocol::AgentsDisp_ItemClick);
    // The callback reads the list and the agent anew on each call; with no selected row, or no
    // agent for the selected computer, HasAgent and Version keep their defaults.
    m_taskPane->SetAgentsState([this] {
        TaskPane::AgentsState state;
        state.HasRows = AgentsDisp->rowCount() > 0;
        const QString key = AgentsDisp->selectedKey();
        // An empty key means no row is selected, and the lookup is skipped.
        if (const UserAgents::AgentPtr agent =
                key.isEmpty() ? nullptr : m_agentsArea->Agents.ByComputer(key)) {
            state.HasAgent = true;
            state.Version = agent->Version;
        }
        state.AgentActive = m_agentsArea->IsAgentActive();
        return state;
    });
    m_taskPane->SetCommand(QStringLiteral("LaunchClient"), [this] { m_agentsArea->LaunchClient(); });
    m_taskPane->SetCommand(QStringLiteral("UpdateClient"), [this] { m_agentsArea->UpdateClient(); });
}

// Sets each panel's minimum width to its widest possible text plus its left and right margins:
// panel 1 measures every socket state text, panels 2 and 3 their four-digit sample. With a widest
// text of 170 pixels and margins of 2 and 2, the minimum is 174.
void ServerConsole::fitPanels()
{
    QStringList widest[3];
    for (const SocketState& state : SocketStates)
        widest[0].append(QString::fromLatin1(state.text));
    for (int panel = 1; panel < 3; ++panel)
        widest[panel].append(QString::fromLatin1(WidestCounts[panel - 1]));
    for (int i = 0; i < 3; ++i) {
        int width = 0;
        for (const QString& text : std::as_const(widest[i]))
            width = std::max(width, m_panels[i]->fontMetrics().horizontalAdvance(text));
        m_panels[i]->setMinimumWidth(width + m_panels[i]->contentsMargins().left() +
                                     m_panels[i]->contentsMargins().right());
    }
}

// Outside callers number the panels 1 to 3 while m_panels counts from 0; any other number reads an
// empty string.
QString ServerConsole::PanelText(int panel) const
{
    return panel >= 1 && panel <= 3 ? m_panels[panel - 1]->text() : QString();
}

// Numbers outside 1 to 3 write nothing.
void ServerConsole::SetPanelText(int panel, const QString& text)
{
    // Written now, the panel no longer waits for an earlier count.
    if (panel == 2)
        m_pendingViews &= ~ActiveCountPart;
    if (panel >= 1 && panel <= 3)
        m_panels[panel - 1]->setText(text);
}

// Assigning the new store destroys the previous one, so a reference returned by an earlier call
// must not be kept past this one.
UsersClass& ServerConsole::ReplaceUserData()
{
    m_userData = std::make_unique<UsersClass>();
    return *m_userData;
}

bool ServerConsole::TestsListHasRow(const QString& testId) const
{
    return Tests->hasRow(testId);
}

// addRow does nothing for a taken key, but setCell still writes the name, so adding an existing
// test renames its row.
void ServerConsole::AddTestsListRow(const QString& testId, const QString& testName)
{
    Tests->addRow(testId, testId);
    Tests->setCell(testId, ColTestName, testName);
}

QString ServerConsole::TestsListName(const QString& testId) const
{
    return Tests->cell(testId, ColTestName);
}

void ServerConsole::PopupBalloon(const QString& message, const QString& title, int icon)
{
    Q_EMIT BalloonRequested(message, title, icon);
}

void ServerConsole::AppendLog(const QString& category, const QString& user, const QString& entry)
{
    Q_EMIT LogEntryAdded(category, user, entry);
}

// The connection uses receiver as its context, so it ends when the receiver is destroyed.
void ServerConsole::FollowLogEntries(QObject* receiver, LogEntry entry)
{
    connect(this, &ServerConsole::LogEntryAdded, receiver, std::move(entry));
}

// On failure, shows a critical message box with the error the sockets gave and returns false.
bool ServerConsole::InitSockets(quint16 clientPort, quint16 agentPort)
{
    QString error;
    if (m_sockets.listen(clientPort, agentPort, error))
        return true;
    qm::MsgBox(QStringLiteral("Unable to open port: ") + error, qm::MsgButtons::Ok, qm::MsgIcon::Critical,
               QString::fromLatin1(qm::ApplicationTitle));
    return false;
}

// The text goes through qm::toAnsi and then takes the same path as byte data.
void ServerConsole::SendData(qint16 index, const QString& request, const QString& arguments,
                             const QString& data)
{
    SendAnsiData(index, request, arguments, qm::toAnsi(data));
}

// Index 0 is the listener and gets nothing; otherwise the idle timer restarts and the user's Last
// Action cell is rewritten before the frame is sent. The row is written from the user record even
// when no connection remains, and then nothing is sent.
void ServerConsole::SendAnsiData(qint16 index, const QString& request, const QString& arguments,
                                 QByteArrayView data)
{
    if (index == 0)
        return;
    Connection* connection = m_sockets.client(index);
    if (connection)
        connection->restartIdleTimer();
    const QString name = UsernameByNetID(index);
    if (IsUserInList(name)) {
        if (const UsersClass::UserPtr user = m_userData->Item(name))
            Users->setCell(name, ColLastAction, user->LastAction);
    }
    if (connection)
        connection->send(MessageFrame::encodeAnsi(request, arguments, data));
}

// Sends to an agent connection with MessageFrame::encode and writes no user row; an unknown index
// sends nothing.
void ServerConsole::SendData2(qint16 index, const QString& request, const QString& arguments,
                              const QString& data)
{
    if (Connection* connection = m_sockets.agent(index))
        connection->send(MessageFrame::encode(request, arguments, data));
}

// Looks for a named user that holds the index first; failing that, the guest key of the index
// counts only when its row's Scores cell reads the index. For index 5 with no named user, the
// guest row of 5 counts when that cell reads "5", and an empty name comes back otherwise.
QString ServerConsole::UsernameByNetID(qint16 index) const
{
    // Index 0 is the listener: every user without a connection has it.
    if (index <= 0)
        return {};
    if (const User* user = m_userData->UserWithNetID(index); user && !user->Username.isEmpty())
        return user->Username;
    const QString guest = UsersClass::GuestKey(index);
    if (Users->hasRow(guest) && Users->cell(guest, ColScores) == QString::number(index))
        return guest;
    return {};
}

// Null when the index resolves to no name.
UsersClass::UserPtr ServerConsole::UserByNetID(qint16 index) const
{
    const QString name = UsernameByNetID(index);
    return name.isEmpty() ? nullptr : m_userData->Item(name);
}

// Drops the first count lines, clamped to the list's size: a count of 10 on 3 lines leaves the
// list empty.
void ServerConsole::ShiftArray(QStringList& lines, int count)
{
    lines.remove(0, qMin<qsizetype>(count, lines.size()));
}

QString ServerConsole::SocketStateText(int state)
{
    for (const SocketState& entry : SocketStates) {
        if (entry.code == state)
            return QString::fromLatin1(entry.text);
    }
    return QStringLiteral("Unknown State");
}

// Empty text when no client holds the index.
QString ServerConsole::PeerText(qint16 index) const
{
    const Connection* connection = m_sockets.client(index);
    return connection ? connection->peerText() : QString();
}

// Null for an unknown index and for one closing, so new work is never attached to a connection on
// its way out; the pointer stays valid until CloseClient extracts the entry.
ClientState* ServerConsole::ClientStateOf(qint16 index)
{
    const auto it = m_clients.find(index);
    return it == m_clients.end() || it->second.Closing ? nullptr : &it->second;
}

bool ServerConsole::IsClosing(qint16 index) const
{
    const auto it = m_clients.find(index);
    return it != m_clients.end() && it->second.Closing;
}

// A closing connection gives an awaiter on its Closed list with the timeout; anything else gives
// qm::WaitList::none().
qm::WaitList::Awaiter ServerConsole::CloseFinished(qint16 index, std::chrono::milliseconds timeout)
{
    const auto it = m_clients.find(index);
    if (it == m_clients.end() || !it->second.Closing)
        return qm::WaitList::none();
    return it->second.Closed.wait(timeout);
}

// LastActiveIndex 0 reports the listener's state.
void ServerConsole::refreshSocketState()
{
    SetPanelText(1, SocketStateText(m_sockets.clientStateCode(LastActiveIndex)));
}

void ServerConsole::HoldArrivals(qint16 index)
{
    m_frames.holdArrivals(index);
}

void ServerConsole::ReleaseArrivals(qint16 index)
{
    m_frames.releaseArrivals(index);
}

void ServerConsole::AddProtocolArea(std::shared_ptr<ProtocolArea> area)
{
    m_areas.push_back(std::move(area));
}

// Runs each area's UserLeaving one after another in registration order, over a copy of m_areas so
// areas added during a pause do not disturb the loop; the QPointer ends the steps when the window
// is destroyed during a pause.
qm::Task<void> ServerConsole::UserLeavingSteps(qint16 index, QString userName)
{
    const QPointer<ServerConsole> self(this);
    const auto areas = m_areas;
    for (const auto& area : areas) {
        qm::Task<void> task = area->UserLeaving(index, userName);
        co_await task;
        if (!self)
            co_return;
    }
}

// The Closing flag set before any pause makes later calls for this index return at once and makes
// ClientStateOf hide the state while the close is under way.
qm::Task<void> ServerConsole::CloseClient(qint16 index)
{
    const QPointer<ServerConsole> self(this);
    {
        const auto it = m_clients.find(index);
        if (it == m_clients.end() || it->second.Closing)
            co_return;
        it->second.Closing = true;
    }
    // The socket is released before any pause, so no new frames arrive for this index while the
    // steps below wait.
    m_sockets.releaseClient(index);
    // Password work of the connection that has not started would only hold the close up.
    m_passwordChecks.abandon(index);
    // Every area is told before the first pause, so none starts work on this connection while the
    // close waits.
    for (const auto& area : m_areas)
        area->ConnectionCloseBegins(index);
    // Frames that came before the close are handled first.
    while (m_frames.framesInFlight(index) > 0) {
        auto done = m_frames.framesDone(index);
        co_await done;
        if (!self)
            co_return;
    }

    // Read only after the frames in flight are done, so a logon among them gives its name to the
    // close.
    const QString name = UsernameByNetID(index);
    if (!name.isEmpty() && m_userData->UserExists(name)) {
        // Copied for the same reason as in UserLeavingSteps: areas may be added while a step
        // pauses.
        const auto areas = m_areas;
        for (const auto& area : areas) {
            qm::Task<void> task = area->ConnectionClosing(index, name);
            co_await task;
            if (!self)
                co_return;
        }
        qm::Task<void> leaving = UserLeavingSteps(index, name);
        co_await leaving;
        if (!self)
            co_return;
        // Found again: the pauses above served other events. A user that has logged on
        // elsewhere meanwhile is left to its new connection.
        if (const UsersClass::UserPtr user = m_userData->Item(name); user && user->NetID == index) {
            // Settled only when the user is still on this index, so a session that moved to a new
            // connection is left to it.
            SettleSession(*user);
            if (user->IsConnected() && !user->IsGuest)
                LogFunctions::WriteLogEntry(*this, LogFunctions::LogonCategory, user->Username,
                                            QString::fromLatin1(LogFunctions::LoggedOff));
            if (user->IsEditing && user->UserWnd)
                user->UserWnd->setCurIP(QStringLiteral("Not Connected!"));
            // The question the user was on is cleared, with the computer, before the editor window
            // is refreshed.
            user->CurQuestionStatement.clear();
            user->CurQuestionSelOption.clear();
            user->CurQuestionWeight.clear();
            user->CurComputer.clear();
            user->CurQuestionIsCorrect = false;
            if (user->IsEditing && user->UserWnd)
                user->UserWnd->UpdateSessionInfo();
            // The row is reset to an inactive user; with only active users shown, it goes from the
            // list.
            if (IsUserInList(user->Username)) {
                Users->setCell(user->Username, ColActive, No);
                Users->setCell(user->Username, ColTest, QString());
                Users->setCell(user->Username, ColNumber, QString());
                Users->setCell(user->Username, ColLastAction, QString());
                if (ShowActiveOnly->isChecked())
                    Users->removeRow(user->Username);
            }
            // A guest keeps its NetID here; its record and row are dropped below by index.
            if (!user->IsGuest) {
                user->SetIsConnected(false);
                user->NetID = 0;
            }
        }
    }

    // Those waiting for this close resume once the state has gone, after the steps below.
    const auto closed = m_clients.extract(index);
    m_frames.removeConnection(index);
    // Each other user logged out on this connection has its session settled when it is not on any
    // connection now; the closing user, matched without letter case, was settled above.
    for (const QString& loggedOut : closed.mapped().LoggedOutUsers) {
        if (loggedOut.compare(name, Qt::CaseInsensitive) == 0)
            continue;
        if (const UsersClass::UserPtr user = m_userData->Item(loggedOut); user && user->NetID == 0)
            SettleSession(*user);
    }
    if (m_userData->GuestOf(index)) {
        Users->removeRow(UsersClass::GuestKey(index));
        m_userData->RemoveGuest(index);
    }
    // Panel 1 goes back to reporting the listener.
    LastActiveIndex = 0;
    // An empty option matches neither branch of UpdateUsersList, so this only refreshes the
    // selection, the active count, the tray tip and the task pane after the sort is asked for.
    if (!name.isEmpty()) {
        SortUsers();
        UpdateUsersList(QString());
    }
}

// Decides what becomes of a user's session file from the quiz data it holds.
void ServerConsole::SettleSession(const User& user)
{
    // An empty session that was not scored may be one not restored yet: its file stays.
    if (user.QuizDat->Count() == 0) {
        if (user.TestFinished)
            SessionFiles::DeleteSession(ServerRoot, user.Username);
    } else {
        // Nobody waits for a reply: the file goes to disk when the worker gets to it, and a save
        // the disk refuses is shown all the same.
        qm::spawn(SessionFiles::KeepSession(*this, SessionFiles::SaveSession(ServerRoot, user, *user.QuizDat),
                                            user.Username));
    }
}

// Admins get every test; anyone else gets the tests their group has permission for. Records are
// "ID|Name" joined by "||": tests T1 Alpha and T2 Beta give "T1|Alpha||T2|Beta", no rows or no
// recordset give an empty string. The group name is compared with letter case counting.
QString ServerConsole::GetAuthorizedTests(const QString& username) const
{
    const UsersClass::UserPtr user = m_userData->Item(username);
    std::optional<QlmRecordset> rows;
    if (user && user->Group == QStringLiteral("Admins")) {
        rows = QlmDB::OpenQuery(QStringLiteral("SELECT TestID, Name FROM Tests"));
    } else {
        // The rows come in the order this join has always given, whichever indexes the file
        // has: the user's rows as stored, then each one's permissions by test ID (letter case
        // counting) and as stored, then the matching tests by name (letter case counting) and as
        // stored.
        rows = QlmDB::OpenQuery(
            QStringLiteral(
                "SELECT Tests.TestID, Tests.Name FROM (Users INNER JOIN TestPermissions "
                "ON Users.[Group] = TestPermissions.[Group]) INNER JOIN Tests "
                "ON TestPermissions.TestID = Tests.TestID WHERE Users.Username = ? "
                "ORDER BY Users.rowid, TestPermissions.TestID COLLATE BINARY, TestPermissions.rowid, "
                "Tests.Name COLLATE BINARY, Tests.rowid"),
            {username});
    }
    QStringList records;
    for (; rows && !rows->IsEOF(); rows->MoveNext())
        records.append(rows->Text(0) + QLatin1Char('|') + rows->Text(1));
    return records.join(QStringLiteral("||"));
}

QString ServerConsole::GetSettingsString() const
{
    return QStringLiteral("UseNTAuth=") + (UseNTAuth ? QStringLiteral("True") : QStringLiteral("False"));
}

// Writes every column but 0, the username; a user without a row writes nothing.
void ServerConsole::writeUserRow(const User& user)
{
    Users->setCell(user.Username, ColScores, QString::number(user.NoOfScores));
    Users->setCell(user.Username, ColActive, user.IsConnected() ? Yes : No);
    Users->setCell(user.Username, ColTest, user.CurTest);
    Users->setCell(user.Username, ColNumber, user.QNumb);
    Users->setCell(user.Username, ColLastAction, user.LastAction);
}

// "ForceFullRefresh" rebuilds the whole list, "User=" followed by a name rewrites that user's row
// when it is shown, and any other option only refreshes what follows. In a rebuild, the box hides
// unconnected users and an unconnected guest is always hidden, yet Default and Admin always get a
// row: with the box ticked, an offline Admin still shows.
void ServerConsole::UpdateUsersList(const QString& options)
{
    const QString userPrefix = QStringLiteral("User=");
    if (options == QStringLiteral("ForceFullRefresh")) {
        Users->clearRows();
        for (const UsersClass::UserPtr& user : m_userData->NewEnum()) {
            bool shown = true;
            if (ShowActiveOnly->isChecked() && !user->IsConnected())
                shown = false;
            if (!user->IsConnected() && user->IsGuest)
                shown = false;
            if (user->Username == QStringLiteral("Default") || user->Username == QStringLiteral("Admin"))
                shown = true;
            if (shown) {
                Users->addRow(user->Username, user->Username);
                writeUserRow(*user);
            }
        }
    } else if (options.startsWith(userPrefix)) {
        if (const UsersClass::UserPtr user = m_userData->Item(options.mid(userPrefix.size()));
            user && IsUserInList(user->Username))
            writeUserRow(*user);
    }
    // Run again so Boot and Send follow the rewritten cells of the selected row.
    if (QTreeWidgetItem* row = Users->selectedRow())
        Users_ItemClick(row);
    UpdateActiveCount();
    Q_EMIT TrayTipChanged();
    Q_EMIT TaskPaneChanged();
}

// One user reads "1 Active User", zero or two read "0 Active Users" or "2 Active Users"; the panel
// is written later by RefreshViews.
void ServerConsole::UpdateActiveCount()
{
    const int count = m_userData->ConnectedCount();
    m_activeUsers = QString::number(count) + QStringLiteral(" Active User") +
                    (count == 1 ? QString() : QStringLiteral("s"));
    requestViews(ActiveCountPart);
}

// A count still waiting for RefreshViews is taken from its pending text, so the tip is never
// behind the change that asked for it.
QString ServerConsole::trayTipText() const
{
    const QString activeUsers = m_pendingViews & ActiveCountPart ? m_activeUsers : PanelText(2);
    const QString channels = m_pendingViews & ChannelsPart ? m_chatChannels->CountText() : PanelText(3);
    QString tip =
        QStringLiteral("Quillmere (") + activeUsers + QStringLiteral(", ") + channels + QLatin1Char(')');
    if (!m_storageNotice.IsEmpty())
        tip += QStringLiteral("\nThe data root cannot be written. ") + m_storageNotice.NotKeptLine();
    return tip;
}

// Only a write that changes the notice rewrites the label and the tip; an empty notice text hides
// the label.
void ServerConsole::NoteWrite(StorageNotice::Record record, const WriteResult& result)
{
    if (!m_storageNotice.Note(record, result))
        return;
    const QString text = m_storageNotice.Text();
    DataRootNotice->setText(text);
    DataRootNotice->setToolTip(text);
    DataRootNotice->setVisible(!text.isEmpty());
    Q_EMIT TrayTipChanged();
}

// Descending by the Active? column puts "Yes" rows before "No" rows, since Y sorts after N;
// ReportList does the stable sort later, so rows keep their order within each group.
void ServerConsole::SortUsers()
{
    Users->sortLater(ColActive, Qt::DescendingOrder);
}

// Flags gather until the timer fires; a request made while it runs does not move the time of
// writing.
void ServerConsole::requestViews(unsigned parts)
{
    m_pendingViews |= parts;
    if (!m_viewRefresh->isActive())
        m_viewRefresh->start();
}

// The flags are cleared before any part is written, so a request made during the writing starts a
// new round; stop covers a call made directly while the timer runs. The tray tip part is dropped
// when there is no IconEvent.
void ServerConsole::RefreshViews()
{
    const unsigned parts = std::exchange(m_pendingViews, 0);
    m_viewRefresh->stop();
    if (parts & ActiveCountPart)
        m_panels[1]->setText(m_activeUsers);
    if ((parts & TrayTipPart) && IconEvent)
        IconEvent->SetTrayTip(m_trayTip);
    if (parts & ChannelsPart)
        m_chatChannels->ShowChannelsList();
    if (parts & TaskPanePart)
        m_taskPane->WritePending();
}

// The channel list waits for RefreshViews, while the tray tip and the task pane are asked for at
// once.
void ServerConsole::NoteChannelsChanged()
{
    requestViews(ChannelsPart);
    Q_EMIT TrayTipChanged();
    // "Monitor" and "Join Channel" or "Create Channel" follow the channels open, whatever the
    // box holds.
    Q_EMIT TaskPaneChanged();
}

bool ServerConsole::ShowsActiveOnly() const
{
    return ShowActiveOnly->isChecked();
}

QString ServerConsole::OperatorMessage() const
{
    return Message->text();
}

void ServerConsole::ClearOperatorMessage()
{
    Message->clear();
}

// Both the stored version and the label change together.
void ServerConsole::ShowLatestClientVersion(const QString& version)
{
    CURRENT_CLIENT_VER = version;
    LatestCVer->setText(VersionCaption + version);
}

bool ServerConsole::LaunchWithTestTicked() const
{
    return LaunchWithTest->isChecked();
}

void ServerConsole::UntickLaunchWithTest()
{
    LaunchWithTest->setChecked(false);
}

// Boot is enabled only when the selected row shows a test; a null row changes nothing.
void ServerConsole::Users_ItemClick(QTreeWidgetItem* row)
{
    if (!row)
        return;
    BootFromTest->setEnabled(!row->text(ColTest).isEmpty());
    Message_Change();
    Q_EMIT TaskPaneChanged();
}

// Send is enabled only with a message typed and a selected row whose Active? cell reads exactly
// Yes.
void ServerConsole::Message_Change()
{
    const QTreeWidgetItem* row = Users->selectedRow();
    SendMessage->setEnabled(!Message->text().isEmpty() && row && row->text(ColActive) == Yes);
}

// The caption may be long; ElidingCheckBox keeps it from widening the window.
void ServerConsole::Tests_ItemClick(QTreeWidgetItem* row)
{
    if (row)
        LaunchWithTest->SetCaption(QStringLiteral("Launch With Test '") + row->text(ColTestName) +
                                   QLatin1Char('\''));
}

// Frames are matched by the current tab's caption, not its key; a caption matching no entry hides
// all four frames.
void ServerConsole::Tabs_Click()
{
    const QString caption = Tabs->tabText(Tabs->currentIndex());
    const std::pair<const char*, QGroupBox*> frames[] = {{"Tests", TestsFrame},
                                                         {"Computers / Agents", AgentsFrame},
                                                         {"Users", UsersFrame},
                                                         {"Chat", ChatFrame}};
    for (const auto& [frameCaption, frame] : frames)
        frame->setVisible(caption == QLatin1String(frameCaption));
    Q_EMIT TaskPaneChanged();
}

void ServerConsole::ShowActiveOnly_Click()
{
    UpdateUsersList(QStringLiteral("ForceFullRefresh"));
}

// The agents tab is found by its key and put back at position 1, after Tests; removing it while it
// is current makes another tab current, and currentChanged then runs Tabs_Click.
void ServerConsole::SetAgentTabShown(bool shown)
{
    int position = -1;
    for (int i = 0; i < Tabs->count(); ++i) {
        if (Tabs->tabData(i).toString() == QLatin1String(AgentsTabKey))
            position = i;
    }
    if (shown && position < 0) {
        const int i = Tabs->insertTab(1, QString::fromLatin1(TabEntries[1].caption));
        Tabs->setTabData(i, QString::fromLatin1(AgentsTabKey));
    } else if (!shown && position >= 0) {
        Tabs->removeTab(position);
    }
}

bool ServerConsole::FileExists(const QString& path)
{
    return TestCatalogueFiles::FileExists(path);
}

bool ServerConsole::IsTestExist(const QString& testId) const
{
    return m_actions->IsTestExist(testId);
}

bool ServerConsole::TestExists(const QString& testId) const
{
    return m_actions->TestExists(testId);
}

bool ServerConsole::CreateTest(const QString& testId)
{
    return m_actions->CreateTest(testId);
}

void ServerConsole::DeleteTest(const QString& testId)
{
    m_actions->DeleteTest(testId);
}

void ServerConsole::SetTestEditor(TestEditorLink* editor)
{
    m_actions->SetTestEditor(editor);
}

void ServerConsole::InitTaskPane()
{
    m_taskPane->InitTaskPane();
}

// The pending task pane write is dropped, since this refresh writes the pane now.
void ServerConsole::RefreshTaskPane()
{
    m_pendingViews &= ~TaskPanePart;
    m_taskPane->RefreshTaskPane();
}

void ServerConsole::CloseAllChatChannels()
{
    m_chatChannels->CloseAllChatChannels();
}

QString ServerConsole::RefreshLatestClientVersion()
{
    return m_agentsArea->RefreshLatestClientVersion();
}
