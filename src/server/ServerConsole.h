#pragma once

#include "model/UsersClass.h"
#include "platform/Task.h"
#include "server/ClientDispatcher.h"
#include "server/ClientState.h"
#include "server/ProtocolArea.h"
#include "server/ReportList.h"
#include "server/ServerSockets.h"
#include "storage/ConsoleLink.h"

#include <QHash>
#include <QMainWindow>

#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTimer;

// The main window: it owns the sockets, the user directory, the Tests and Users lists (which
// are also run-time state), the status bar, and the client protocol areas. It can be made
// without the start-up sequence: set ServerRoot, open the database, then InitSockets.
class ServerConsole : public QMainWindow, public ConsoleLink {
    Q_OBJECT
public:
    // Columns of the Users list.
    enum UsersColumn {
        ColUser = 0,
        ColScores = 1,
        ColActive = 2,
        ColTest = 3,
        ColNumber = 4,
        ColLastAction = 5
    };
    // Columns of the Tests list.
    enum TestsColumn { ColTestID = 0, ColTestName = 1 };
    static constexpr int ProtocolPause = 40;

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
    QCheckBox* LaunchWithTest = nullptr;
    QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString& text);

    // ConsoleLink.
    UsersClass& UserData() override { return *m_userData; }
    UsersClass& ReplaceUserData() override;
    bool TestsListHasRow(const QString& testId) const override;
    void AddTestsListRow(const QString& testId, const QString& testName) override;
    QString TestsListName(const QString& testId) const override;
    void PopupBalloon(const QString& message, const QString& title, int icon) override;
    bool LogViewerFlag() const override { return m_logViewerFlag; }
    void AppendLog(const QString& category, const QString& user, const QString& entry) override;
    void SetLogViewerFlag(bool set) { m_logViewerFlag = set; }

    // Sockets. Opens the client listener, then the agent listener (port 0: any free port).
    // On failure shows "Unable to open port: " and returns false; the start-up then ends.
    bool InitSockets(quint16 clientPort = ServerSockets::clientPortSetting(),
                     quint16 agentPort = ServerSockets::agentPortSetting());
    ServerSockets& Sockets() { return m_sockets; }
    // The idle time after which a silent client connection is closed (60 s).
    void SetIdleInterval(std::chrono::milliseconds interval) { m_sockets.setIdleInterval(interval); }
    qint16 LastActiveIndex = 0;

    void SendData(qint16 index, const QString& request, const QString& arguments, const QString& data);
    void SendData2(qint16 index, const QString& request, const QString& arguments, const QString& data);
    // co_await Wait(40): the protocol's pause; other events are served meanwhile.
    static qm::PauseAwaiter Wait(int milliseconds) { return qm::pause(milliseconds); }
    QString UsernameByNetID(qint16 index) const;
    // The directory record of the connection's user, or null.
    UsersClass::UserPtr UserByNetID(qint16 index) const;
    static void PhraseUsername(const QString& text, QString& computer, QString& user);
    static void ShiftArray(QStringList& lines, int count);
    bool UserExists(const QString& name) const { return m_userData->UserExists(name); }
    static QString SocketStateText(int state);
    // The remote address and port of a client connection, "" when it is gone.
    QString PeerText(qint16 index) const;
    // The console's state of an open client connection; null once its close has begun.
    ClientState* ClientStateOf(qint16 index);

    // Runs every protocol area's steps for a user who leaves its connection ("LogOut", close).
    qm::Task<void> UserLeavingSteps(qint16 index, QString userName);
    // Closes a client connection and undoes everything it held for its user.
    qm::Task<void> CloseClient(qint16 index);
    // Saves the user's session file; when the session holds no question, deletes the file only
    // after a scored test (User::TestFinished).
    void SettleSession(const User& user);

    // The client protocol.
    ClientDispatcher& Dispatcher() { return m_dispatcher; }
    // The areas take part in every close and "LogOut"; each registers its own requests.
    void AddProtocolArea(std::shared_ptr<ProtocolArea> area);
    QString GetAuthorizedTests(const QString& username) const;
    QString GetSettingsString() const;

    // Lists.
    void UpdateUsersList(const QString& options);
    bool IsUserInList(const QString& name) const { return Users->hasRow(name); }
    void SortUsers();
    void Users_ItemClick(QTreeWidgetItem* row);
    void Tests_ItemClick(QTreeWidgetItem* row);
    void Tabs_Click();
    void ShowActiveOnly_Click();
    void Message_Change();
    // Shows and hides the agents tab; the frames follow the captions.
    void SetAgentTabShown(bool shown);
    // Refreshes status panel 2 from the connected count.
    void UpdateActiveCount();

Q_SIGNALS:
    // The tray tip quotes panels 2 and 3; they have changed.
    void TrayTipChanged();
    // The task pane shows the actions of the selected tab and row; rebuild it.
    void TaskPaneChanged();
    // A balloon for the tray icon to show.
    void BalloonRequested(const QString& message, const QString& title, int icon);
    // A log entry for the open server log viewer.
    void LogEntryAdded(const QString& category, const QString& user, const QString& entry);

private:
    void buildWindow();
    void serveFrames(qint16 index, const QList<MessageFrame>& frames);
    qm::Task<void> serveFramesInOrder(qint16 index, QList<MessageFrame> frames);
    void refreshSocketState();
    void writeUserRow(const User& user);

    std::unique_ptr<UsersClass> m_userData = std::make_unique<UsersClass>();
    ServerSockets m_sockets;
    QHash<qint16, ClientState> m_clients;
    ClientDispatcher m_dispatcher;
    std::vector<std::shared_ptr<ProtocolArea>> m_areas;
    QTimer* m_netState = nullptr;
    QLabel* m_panels[3] = {};
    bool m_logViewerFlag = false;
};
