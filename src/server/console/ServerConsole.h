#pragma once

#include "model/UsersClass.h"
#include "platform/Task.h"
#include "platform/TimerQueue.h"
#include "server/console/AdminConsole.h"
#include "server/console/EditorConsole.h"
#include "server/console/ElidingCheckBox.h"
#include "server/console/ReportList.h"
#include "server/net/ClientDispatcher.h"
#include "server/net/ClientState.h"
#include "server/net/FrameScheduler.h"
#include "server/net/ServerSockets.h"
#include "server/protocol/ProtocolArea.h"
#include "server/protocol/ProtocolHost.h"
#include "storage/PasswordQueue.h"
#include "storage/StorageNotice.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QVariant>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class AdminWindows;
class DataRootHold;
class frmAbout;
class QAction;
class QMenu;
class SysTray;

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTimer;
class QTextBrowser;
class ConsoleActions;
class TaskPane;
class AgentProtocol;
class ChatChannels;
class ChatFrm;

// The main window: it owns the sockets, the user directory, the Tests and Users lists (which
// are also run-time state), the status bar, and the client protocol areas, which reach it as
// their ProtocolHost; the administration windows and the test editor reach it as their
// AdminConsole and EditorConsole. It can be made without the start-up sequence: set
// ServerRoot, open the database, then InitSockets.
class ServerConsole : public QMainWindow, public ProtocolHost, public AdminConsole, public EditorConsole {
    Q_OBJECT
public:
    explicit ServerConsole(QWidget* parent = nullptr);
    ~ServerConsole() override;

    // Settings and options (read from the settings store by the start-up).
    QString ServerRoot;
    QStringList UserGroups;
    bool UseNTAuth = false;
    bool UseNTCompName = false;
    bool AllowAnyUser = false;
    bool ShowAgentTab = true;
    bool ShowInTray = true;
    bool NotifyLogon = true;
    QString CURRENT_CLIENT_LOCATION;
    QString CURRENT_CLIENT_VER;

    // Controls.
    QTabBar* Tabs = nullptr;
    QGroupBox* TestsFrame = nullptr;
    QGroupBox* AgentsFrame = nullptr;
    QGroupBox* UsersFrame = nullptr;
    QGroupBox* ChatFrame = nullptr;
    ReportList* Tests = nullptr;
    ReportList* Users = nullptr;
    QCheckBox* ShowActiveOnly = nullptr;
    QLineEdit* Message = nullptr;
    QPushButton* SendMessage = nullptr;
    QPushButton* BootFromTest = nullptr;
    ElidingCheckBox* LaunchWithTest = nullptr;
    QLabel* LatestCVer = nullptr;
    ReportList* AgentsDisp = nullptr;
    ReportList* OpenChannels = nullptr;
    QLineEdit* ChatChannel = nullptr;
    // In the status bar while the disk refuses writes to the data root: which file, which error,
    // and what is not being kept. Hidden otherwise.
    QLabel* DataRootNotice = nullptr;
    QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString& text) override;

    // ConsoleLink.
    UsersClass& UserData() override { return *m_userData; }
    UsersClass& ReplaceUserData() override;
    bool TestsListHasRow(const QString& testId) const override;
    void AddTestsListRow(const QString& testId, const QString& testName) override;
    QString TestsListName(const QString& testId) const override;
    void PopupBalloon(const QString& message, const QString& title, int icon) override;
    bool LogViewerFlag() const override { return m_logViewerFlag; }
    void AppendLog(const QString& category, const QString& user, const QString& entry) override;
    void SetLogViewerFlag(bool set) override { m_logViewerFlag = set; }
    void FollowLogEntries(QObject* receiver, LogEntry entry) override;
    // Shown in DataRootNotice and the tray tip while it lasts.
    void NoteWrite(StorageNotice::Record record, const WriteResult& result) override;

    // Sockets. Opens the client listener, then the agent listener (port 0: any free port).
    // On failure shows "Unable to open port: " and returns false; the start-up then ends.
    bool InitSockets(quint16 clientPort = ServerSockets::clientPortSetting(),
                     quint16 agentPort = ServerSockets::agentPortSetting());
    ServerSockets& Sockets() override { return m_sockets; }
    // The idle time after which a silent client connection is closed (60 s).
    void SetIdleInterval(std::chrono::milliseconds interval) { m_sockets.setIdleInterval(interval); }
    qint16 LastActiveIndex = 0;

    void SendData(qint16 index, const QString& request, const QString& arguments,
                  const QString& data) override;
    void SendAnsiData(qint16 index, const QString& request, const QString& arguments,
                      QByteArrayView data) override;
    void SendData2(qint16 index, const QString& request, const QString& arguments,
                   const QString& data) override;
    QString UsernameByNetID(qint16 index) const override;
    UsersClass::UserPtr UserByNetID(qint16 index) const override;
    static void ShiftArray(QStringList& lines, int count);
    bool UserExists(const QString& name) const { return m_userData->UserExists(name); }
    static QString SocketStateText(int state);
    QString PeerText(qint16 index) const override;
    ClientState* ClientStateOf(qint16 index) override;
    bool IsClosing(qint16 index) const override;
    qm::WaitList::Awaiter CloseFinished(qint16 index, std::chrono::milliseconds timeout) override;
    void HoldArrivals(qint16 index) override;
    void ReleaseArrivals(qint16 index) override;
    // How the client connections' frames are handed to the request table.
    FrameScheduler& Frames() { return m_frames; }
    PasswordQueue& PasswordChecks() override { return m_passwordChecks; }

    qm::Task<void> UserLeavingSteps(qint16 index, QString userName) override;
    // Closes a client connection and undoes everything it held for its user.
    qm::Task<void> CloseClient(qint16 index);
    // Saves the user's session file; when the session holds no question, deletes the file only
    // after a scored test (User::TestFinished).
    void SettleSession(const User& user);

    // The client protocol.
    ClientDispatcher& Dispatcher() override { return m_dispatcher; }
    void AddProtocolArea(std::shared_ptr<ProtocolArea> area) override;
    QString GetAuthorizedTests(const QString& username) const override;
    QString GetSettingsString() const override;
    QObject& ConsoleObject() override { return *this; }
    QString ServerRootFolder() const override { return ServerRoot; }
    bool OptionSet(ConsoleOption option) const override;
    void SetOption(ConsoleOption option, bool set) override;
    QStringList GroupNames() const override { return UserGroups; }
    QWidget& ConsoleWindow() override { return *this; }
    ConsoleLink& StorageLink() override { return *this; }
    ReportList* TestsListView() override { return Tests; }
    bool ShowsActiveOnly() const override;

    // Lists. The Users list's order, status panel 2, the tray tip and the task pane follow the
    // users, the "Chat" tab the channels. A request to refresh one of them (SortUsers,
    // UpdateActiveCount, TrayTipChanged, TaskPaneChanged, NoteChannelsChanged) settles at once
    // what it is to show; showing it waits qm::ScreenLag at most, so a burst of requests costs
    // one sort, one page and one panel text. The Users and agents lists hold their cells at
    // once and gather their screens (ReportList::setScreenGathered).
    void UpdateUsersList(const QString& options) override;
    bool IsUserInList(const QString& name) const override { return Users->hasRow(name); }
    // Connected users first, with the list's next screen update. Reading the list's keys sorts
    // it at once.
    void SortUsers() override;
    void Users_ItemClick(QTreeWidgetItem* row);
    void Tests_ItemClick(QTreeWidgetItem* row);
    void Tabs_Click();
    void ShowActiveOnly_Click();
    void Message_Change();
    // Shows and hides the agents tab; the frames follow the captions.
    void SetAgentTabShown(bool shown);
    // Status panel 2 is to show the connected count as it is now.
    void UpdateActiveCount() override;
    // Does at once the refreshes asked for since the last one.
    void RefreshViews();
    KeyedRows& UsersList() override { return *Users; }
    KeyedRows& TestsList() override { return *Tests; }
    KeyedRows& AgentsList() override { return *AgentsDisp; }
    void UsersRowClicked(const QString& key) override { Users_ItemClick(Users->row(key)); }
    void NoteTrayTipChanged() override { Q_EMIT TrayTipChanged(); }
    void NoteTaskPaneChanged() override { Q_EMIT TaskPaneChanged(); }
    // Minimised, or hidden to the tray, whatever the window system says of the hidden window.
    bool ConsoleMinimized() const override { return m_inTray || isMinimized(); }
    QString OperatorMessage() const override;
    void ClearOperatorMessage() override;
    void ShowLatestClientVersion(const QString& version) override;
    QString CurrentClientVersion() const override { return CURRENT_CLIENT_VER; }
    QString ClientBuildLocation() const override { return CURRENT_CLIENT_LOCATION; }
    void SetClientBuildLocation(const QString& location) override { CURRENT_CLIENT_LOCATION = location; }
    bool LaunchWithTestTicked() const override;
    void UntickLaunchWithTest() override;

    // The test catalogue (kept by Actions()).
    static bool FileExists(const QString& path);
    bool IsTestExist(const QString& testId) const;
    bool TestExists(const QString& testId) const override;
    bool CreateTest(const QString& testId) override;
    void DeleteTest(const QString& testId);

    // The task pane in the left column, and the actions behind its links; the application
    // sets the actions' window hooks, the chat area and the agents tab the pane's states and
    // commands.
    QTextBrowser* WB = nullptr;
    TaskPane& Pane() { return *m_taskPane; }
    ConsoleActions& Actions() { return *m_actions; }
    void SetTestEditor(TestEditorLink* editor) override;
    void InitTaskPane();
    // Rebuilds the pane now, which also does a rebuild asked for by TaskPaneChanged.
    void RefreshTaskPane();

    // The open chat channels with the "Chat" tab, and the agents with their tab.
    ChatChannels& Chat() { return *m_chatChannels; }
    // The "Chat" tab (its list, box and panel 3) is to show the channels as they are now; it
    // does with the next gathered refresh.
    void NoteChannelsChanged();
    AgentProtocol& AgentsArea() { return *m_agentsArea; }
    void CloseAllChatChannels();
    QString RefreshLatestClientVersion();

    // Start-up, shutdown, menus and welcome line (ConsoleStartup.cpp), settings and placement
    // (ConsoleSettings.cpp), tray icon (ConsoleTray.cpp).
    static constexpr auto SettingsKey = "Software\\Morvantel Inc\\Quillmere";
    static constexpr auto WindowPosKey = "Software\\Morvantel Inc\\Quillmere\\WindowPos";
    static constexpr auto ClientProductKey = "Software\\Morvantel Inc\\Parlavo";
    // The key GetSetting and SetSetting use: the settings key, switched to another key only
    // within one operation that serves no events, and set back right after.
    static QString SettingsKeyPath;
    // The stored value; the default when the default is not empty and the value is empty or
    // absent.
    QVariant GetSetting(const QString& name, const QString& defaultValue) const;
    void SetSetting(const QString& name, const QString& value) const;
    // "\\", this computer's name and "\Tests\Parlavo.exe".
    static QString DefaultBuildLocation();
    // Reads the six option flags and the client build location.
    void GetOptions();
    // Writes all six flags and the build location.
    void SaveOptions();
    // Brings the tray icon, the option menus, the agents tab and the welcome line in line
    // with the option members.
    void ApplyOptions();
    // Placement in twips under WindowPos: Top, Left, Width, Height, WindowState.
    void SaveWindowPosition(QWidget& window);
    void GetWindowPosition(QWidget& window);
    // "LastTab" selects its tab, "ShowActiveOnly" sets its check box; saved at shutdown.
    void GetViewSettings();
    void SaveViewSettings();
    // The selected tab's position in the full strip (Tests 1, Agents 2, Users 3, Chat 4),
    // whichever tabs are shown; selecting a position whose tab is hidden does nothing.
    int SelectedTabPosition() const;
    void SelectTabPosition(int position);

    // The console's load: the start-up. False when it ended the program (no data root, or a
    // database or port that could not be opened).
    bool Form_Load();
    // Settles ServerRoot from the stored folder or the program's folder and stores it; false
    // (after its box) when neither holds the testing data, or when the folder's Users.txt is there
    // but stays unreadable for ReadRetries (a share just after a crash may answer errors a while).
    bool LocateServerRoot();
    static constexpr std::chrono::milliseconds ReadRetries{5000};
    // Holds the data root for this server while the console lives; false (after its box) when
    // another server holds it, or its hold file cannot be written.
    bool HoldDataRoot();
    void UpdateAppLabel();
    // Confirms with the operator when users are connected, settles their sessions and unloads
    // the console; cancel becomes true when the operator keeps it running.
    void ShutdownServer(bool& cancel);
    void UnloadAllForms(const QString& formToIgnore);
    void ReleaseAndUnloadForms();
    void mnuServerConfig_Click();
    void mnuAbout_Click();
    // The administration windows the menus open; not owned, set by the application.
    void SetAdminWindows(AdminWindows* windows) { m_adminWindows = windows; }
    // The same windows for the task pane's actions; null until set.
    AdminWindows* AdminWindowsHook() const { return m_adminWindows; }

    // Sets up the tray popup menu and icon; once, after the listeners are open.
    void InitTrayIcon();
    // Sets the tip now, which also does a refresh asked for by TrayTipChanged.
    void UpdateTrayTip();
    void IconEvent_MenuClick(qint16 index);
    // Minimising hides the console to the tray while an icon is shown; it never stays maximised.
    void Form_Resize();
    // Shows the console at the end of the start-up as its saved placement asks: one saved
    // minimised starts in the tray where an icon is there to bring it back, and in its normal
    // state where none is.
    void ShowAsSaved();

    // The folder of the executable unless set before the start-up.
    QString ProgramFolder;
    // Ends the program: at the start-up failures (code 1) and once the console has unloaded
    // (code 0). QCoreApplication::exit unless replaced.
    std::function<void(int exitCode)> EndProgram;
    QString LastTab;
    bool ShutdownUnderWay = false;
    std::unique_ptr<SysTray> IconEvent;
    QMenu* TrayMenu = nullptr;
    QLabel* AppLabel = nullptr;
    QAction* mnuShutdown = nullptr;
    QAction* mnuServerConfig = nullptr;
    QAction* mnuGroupManager = nullptr;
    QAction* mnuUseNTAuth = nullptr;
    QAction* mnuUseNTCompName = nullptr;
    QAction* mnuAllowAnyUser = nullptr;
    QAction* mnuServerLog = nullptr;
    QAction* mnuAbout = nullptr;

protected:
    // The console's unload.
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

Q_SIGNALS:
    // The tray tip quotes panels 2 and 3; they have changed. The tip follows with the next
    // gathered refresh.
    void TrayTipChanged();
    // The task pane shows the actions of the selected tab and row; it is rebuilt with the next
    // gathered refresh.
    void TaskPaneChanged();
    // A balloon for the tray icon to show.
    void BalloonRequested(const QString& message, const QString& title, int icon);
    // A log entry for the open server log viewer.
    void LogEntryAdded(const QString& category, const QString& user, const QString& entry);

private:
    // Start-up, shutdown and tray state.
    void buildShell();
    bool endStartUp();
    // Ends the program once the channel windows' notices have gone out, or after the limit.
    qm::Task<void> endAfterNotices(QList<QPointer<ChatFrm>> windows);
    void rememberNormalPlacement();
    // Puts the console on the screen pixels its place and size name once the operator is done
    // moving or sizing it.
    void settleOnProgramPixels();
    // The window's place and size as the settings keep them: its frame's place, by the frame the
    // window system says it put round it, and its client area's size, in twips.
    static QRect placementTwips(const QWidget& window);
    static QRect placementTwips(QPoint frame, QSize size);
    // Once the window system has placed or sized the console and is done with it, the console
    // stands on the screen's pixels its place and size give, so that a restart, placing it by
    // them, opens it on the very same pixels.
    qm::Deadline m_settlePixels;
    // Shows the console in its normal state in front, with the question it asks, if any.
    void showInFront();
    AdminWindows* m_adminWindows = nullptr;
    QPointer<frmAbout> m_about;
    bool m_unloading = false;
    bool m_trayMode = false;
    // Hidden to the tray, until it is shown again.
    bool m_inTray = false;
    // The saved placement asks for a start minimised.
    bool m_startMinimised = false;
    // Where the client area was as the console went to the tray; none for one started there.
    QRect m_trayGeometry;
    // The last place and size in the normal state, in twips.
    QRect m_normalTwips;

    void buildWindow();
    // The agents list and the version label of the agents frame, and the task pane's agents
    // lines and commands, around the agents area made between them.
    void buildAgentsTab();
    void wireAgentsArea();
    void refreshSocketState();
    // Each status panel is as wide as the widest text it shows, so none is cut at the window's
    // smallest size and a new text never widens the window.
    void fitPanels();
    void writeUserRow(const User& user);
    enum ViewPart : unsigned { ActiveCountPart = 1, TrayTipPart = 2, TaskPanePart = 4, ChannelsPart = 8 };
    void requestViews(unsigned parts);
    // The tip as panels 2 and 3 read once the refreshes asked for are done, and what the disk
    // does not keep.
    QString trayTipText() const;
    StorageNotice m_storageNotice;
    std::unique_ptr<DataRootHold> m_hold;

    std::unique_ptr<UsersClass> m_userData = std::make_unique<UsersClass>();
    ServerSockets m_sockets;
    // Elements stay where they are while others come and go.
    std::unordered_map<qint16, ClientState> m_clients;
    PasswordQueue m_passwordChecks;
    ClientDispatcher m_dispatcher;
    FrameScheduler m_frames{m_dispatcher, m_sockets};
    std::vector<std::shared_ptr<ProtocolArea>> m_areas;
    QTimer* m_netState = nullptr;
    // Shows what the view refreshes asked for, qm::ScreenLag after the first of them.
    QTimer* m_viewRefresh = nullptr;
    unsigned m_pendingViews = 0;
    // The texts panel 2 and the tray tip are to show.
    QString m_activeUsers;
    QString m_trayTip;
    QLabel* m_panels[3] = {};
    bool m_logViewerFlag = false;
    // The pane goes before the actions it dispatches to.
    std::unique_ptr<ConsoleActions> m_actions;
    std::unique_ptr<TaskPane> m_taskPane;
    // Children of the window, made after the task pane they report to.
    ChatChannels* m_chatChannels = nullptr;
    AgentProtocol* m_agentsArea = nullptr;
};
