// The console's start-up and shutdown, its menus and its welcome line.
#include "server/console/ServerConsole.h"

#include "model/Groups.h"
#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"
#include "server/console/AdminWindows.h"
#include "server/console/ChatChannels.h"
#include "server/console/ChatFrm.h"
#include "server/console/SysTray.h"
#include "server/console/frmAbout.h"
#include "server/console/frmSplash.h"
#include "server/protocol/Reg.h"
#include "server/protocol/RegionalDateTime.h"
#include "server/protocol/SessionFiles.h"
#include "storage/DataRootHold.h"
#include "storage/LogFunctions.h"
#include "storage/QlmDB.h"
#include "storage/SlicedDeletion.h"
#include "storage/TestDBFunctions.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>

#include <cerrno>
#include <chrono>

#include <sys/stat.h>

namespace {

constexpr int FinalSplashDelay = 1000;
// At shutdown the channel windows' leave notices may take this long before the program ends.
constexpr std::chrono::seconds NoticesLimit{5};
// The About window opens this far below and right of the console's corner.
constexpr int AboutTopOffsetTwips = 300;
constexpr int AboutLeftOffsetTwips = 30;

const QString NoDataRoot = QStringLiteral("Testing Data was not found. May need to reinstall.");
// How often an unreadable data root is looked at again during ServerConsole::ReadRetries.
constexpr std::chrono::milliseconds ReadRetryPause{250};

// 0 for a Users.txt that holds something; ENOENT for one that is not there or is empty, as for a
// folder that holds no testing data; the system's error when it cannot be looked at.
int usersFileError(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOTDIR ? ENOENT : errno;
    return S_ISREG(info.st_mode) && info.st_size > 0 ? 0 : ENOENT;
}

// A wait of the start-up, before any client is served; the splash goes on meanwhile.
void startUpPause(std::chrono::milliseconds time)
{
    if (frmSplash* splash = frmSplash::Showing())
        splash->Delay(int(time.count()), false);
    else
        QThread::msleep(ulong(time.count()));
}

QString holderSince(const DataRootHold::Holder& holder)
{
    return RegionalDateTime::ToText(holder.Since.toLocalTime());
}

// Status panel 1 while the shutdown waits for the rows a "Clear Log" still has to delete.
const QString FinishingClearLog = QStringLiteral("Finishing Clear Log...");

} // namespace

void ServerConsole::buildShell()
{
    EndProgram = [](int exitCode) { QCoreApplication::exit(exitCode); };

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    mnuShutdown = file->addAction(QStringLiteral("&Shut Down"));
    connect(mnuShutdown, &QAction::triggered, this, [this] {
        bool cancel = false;
        ShutdownServer(cancel);
    });

    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    mnuServerConfig = options->addAction(QStringLiteral("&Server Properties"));
    connect(mnuServerConfig, &QAction::triggered, this, &ServerConsole::mnuServerConfig_Click);
    mnuGroupManager = options->addAction(QStringLiteral("&Group Manager"));
    connect(mnuGroupManager, &QAction::triggered, this, [this] {
        if (m_adminWindows)
            m_adminWindows->ShowGroupManager();
    });
    options->addSeparator();
    // Each toggle stores every option; the two that make the domain mode rewrite the welcome line.
    struct Toggle {
        QAction*& action;
        const char* caption;
        bool& option;
        bool relabels;
    };
    const Toggle toggles[] = {{mnuUseNTAuth, "&Use NT Usernames", UseNTAuth, true},
                              {mnuUseNTCompName, "&Use NT Computer Names", UseNTCompName, false},
                              {mnuAllowAnyUser, "&Allow Any User", AllowAnyUser, true}};
    for (const Toggle& toggle : toggles) {
        toggle.action = options->addAction(QString::fromLatin1(toggle.caption));
        toggle.action->setCheckable(true);
        bool* option = &toggle.option;
        const bool relabels = toggle.relabels;
        connect(toggle.action, &QAction::triggered, this, [this, option, relabels](bool checked) {
            *option = checked;
            SaveOptions();
            if (relabels)
                UpdateAppLabel();
        });
    }

    QMenu* logs = menuBar()->addMenu(QStringLiteral("&Logs"));
    mnuServerLog = logs->addAction(QStringLiteral("Server &Log"));
    connect(mnuServerLog, &QAction::triggered, this, [this] {
        if (m_adminWindows)
            m_adminWindows->LoadLog();
    });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuAbout = help->addAction(QStringLiteral("&About"));
    connect(mnuAbout, &QAction::triggered, this, &ServerConsole::mnuAbout_Click);

    // The welcome line sits above the window's contents.
    QWidget* contents = takeCentralWidget();
    auto* shell = new QWidget(this);
    auto* layout = new QVBoxLayout(shell);
    layout->setContentsMargins(0, 0, 0, 0);
    AppLabel = new QLabel(shell);
    AppLabel->setObjectName(QStringLiteral("AppLabel"));
    AppLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(AppLabel);
    if (contents)
        layout->addWidget(contents, 1);
    setCentralWidget(shell);
}

bool ServerConsole::Form_Load()
{
    new frmSplash;
    hide();
    GetWindowPosition(*this);
    SettingsKeyPath = QString::fromLatin1(SettingsKey);
    Reg::CreateKey(SettingsKeyPath, Reg::Root::HKEY_LOCAL_MACHINE);
    if (ProgramFolder.isEmpty())
        ProgramFolder = QCoreApplication::applicationDirPath();
    ServerRoot = GetSetting(QStringLiteral("ServerRoot"), ProgramFolder).toString();
    if (!LocateServerRoot() || !HoldDataRoot())
        return endStartUp();
    SessionFiles::RecoverStagedSessions(ServerRoot);

    QString error;
    if (!QlmDB::OpenDatabase(ServerRoot, &error)) {
        qm::MsgBox(error, qm::MsgButtons::Ok, qm::MsgIcon::Critical,
                   QString::fromLatin1(qm::ApplicationTitle));
        return endStartUp();
    }

    TestDataClass::SplashStep(QStringLiteral("Loading Users..."));
    TestDBFunctions::LoadUsers(*this);
    TestDataClass::SplashStep(QStringLiteral("Loading Tests..."));
    TestDBFunctions::LoadTestsList(*this);
    TestDataClass::SplashStep(QStringLiteral("Loading Scores..."));
    TestDBFunctions::LoadScoreCounts(*this);
    UserGroups = TestDBFunctions::LoadGroups(Groups::Instance());
    UpdateUsersList(QStringLiteral("ForceFullRefresh"));

    TestDataClass::SplashStep(QStringLiteral("Getting Settings..."));
    InitTaskPane();
    RefreshLatestClientVersion();
    GetOptions();
    GetViewSettings();
    LogFunctions::SetLogFile(ServerRoot + QStringLiteral("/Logs/ServerLog.txt"));
    ChatChannel->clear();
    Message->clear();

    TestDataClass::SplashStep(QStringLiteral("Applying Settings..."));
    ApplyOptions();
    UpdateAppLabel();
    if (!InitSockets())
        return endStartUp();
    InitTrayIcon();
    UpdateTrayTip();

    if (Tests->rowCount() > 0) {
        if (QTreeWidgetItem* row = Tests->selectedRow())
            Tests_ItemClick(row);
    }
    TestDataClass::SplashStep(QStringLiteral("Finishing Startup..."));
    if (frmSplash* splash = frmSplash::Showing())
        splash->Delay(FinalSplashDelay, true);

    ShowAsSaved();
    if (ConsoleMinimized())
        PopupBalloon(QStringLiteral("Server is online and ready to accept connections!"),
                     QStringLiteral("Quillmere:"), 1);
    RefreshTaskPane();
    return true;
}

bool ServerConsole::endStartUp()
{
    if (frmSplash* splash = frmSplash::Showing())
        splash->Unload();
    EndProgram(1);
    return false;
}

bool ServerConsole::LocateServerRoot()
{
    for (;;) {
        const QString users = ServerRoot + QStringLiteral("/Users.txt");
        int error = usersFileError(users);
        // A folder that is there but cannot be read now is this server's all the same: another
        // folder is not tried in its place.
        for (const QDeadlineTimer retries(ReadRetries);
             error != 0 && error != ENOENT && !retries.hasExpired();) {
            startUpPause(ReadRetryPause);
            error = usersFileError(users);
        }
        if (error == 0)
            break;
        if (error != ENOENT) {
            qm::MsgBox(QStringLiteral("The data root cannot be read: ") + users + QStringLiteral(": ") +
                           qt_error_string(error) +
                           QStringLiteral(". Start the server again once the disk or the share answers."),
                       qm::MsgButtons::Ok, qm::MsgIcon::Exclamation, QStringLiteral("Error!"));
            return false;
        }
        if (ServerRoot == ProgramFolder) {
            qm::MsgBox(NoDataRoot, qm::MsgButtons::Ok, qm::MsgIcon::Exclamation, QStringLiteral("Error!"));
            return false;
        }
        ServerRoot = ProgramFolder;
    }
    SetSetting(QStringLiteral("ServerRoot"), ServerRoot);
    return true;
}

bool ServerConsole::HoldDataRoot()
{
    DataRootHold::Outcome outcome;
    m_hold = DataRootHold::Take(ServerRoot, outcome, DataRootHold::DefaultTiming,
                                [](std::chrono::milliseconds time) { startUpPause(time); });
    switch (outcome.status) {
    case DataRootHold::Status::Held:
        if (const std::optional<DataRootHold::Holder>& left = outcome.tookOverFrom)
            qWarning("The data root %s was held by the server on %s since %s, which stopped without closing; "
                     "this server has taken it over.",
                     qPrintable(ServerRoot), qPrintable(left->Computer), qPrintable(holderSince(*left)));
        return true;
    case DataRootHold::Status::HeldElsewhere:
        qm::MsgBox(QStringLiteral("The data root ") + ServerRoot +
                       QStringLiteral(" is in use by the server on ") + outcome.holder.Computer +
                       QStringLiteral(" since ") + holderSince(outcome.holder) +
                       QStringLiteral(". Only one server may use a data root at a time."),
                   qm::MsgButtons::Ok, qm::MsgIcon::Exclamation, QStringLiteral("Error!"));
        return false;
    case DataRootHold::Status::Unwritable:
        qm::MsgBox(QStringLiteral("The data root cannot be written: ") + outcome.refusal.File +
                       QStringLiteral(": ") + outcome.refusal.ErrorText() + u'.',
                   qm::MsgButtons::Ok, qm::MsgIcon::Exclamation, QStringLiteral("Error!"));
        return false;
    }
    return false;
}

void ServerConsole::UpdateAppLabel()
{
    QString text = QStringLiteral("Welcome to the ") + QString::fromLatin1(qm::ApplicationTitle) +
                   QStringLiteral(" server console.");
    if (UseNTAuth && AllowAnyUser)
        text += QStringLiteral(" The server is running in domain mode!");
    AppLabel->setText(text);
}

void ServerConsole::ShutdownServer(bool& cancel)
{
    if (ShutdownUnderWay)
        return;
    ShutdownUnderWay = true;
    SaveWindowPosition(*this);
    SaveViewSettings();
    if (m_userData->ConnectedCount() > 0) {
        const QString question = QStringLiteral("The following users are still connected: \r\n") +
                                 m_userData->ConnectedUsers() +
                                 QStringLiteral("\r\n\r\n Continue with shutdown?");
        if (qm::MsgBox(question, qm::MsgButtons::YesNo, qm::MsgIcon::None, QStringLiteral("Prompt"), this) !=
            qm::MsgResult::Yes) {
            cancel = true;
            ShutdownUnderWay = false;
            return;
        }
        // The question served events: the directory as it stands now.
        for (const UsersClass::UserPtr& user : m_userData->NewEnum()) {
            if (user->IsConnected())
                SettleSession(*user);
        }
    }
    // The rows a "Clear Log" is still deleting go while the window is there to say why the
    // shutdown waits.
    if (QlmDB::DeletionsUnderWay()) {
        SetPanelText(1, FinishingClearLog);
        statusBar()->repaint();
        QlmDB::FinishDeletions();
    }
    if (!m_unloading)
        close();
}

void ServerConsole::closeEvent(QCloseEvent* event)
{
    if (m_unloading && ShutdownUnderWay) {
        event->ignore();
        return;
    }
    m_unloading = true;
    bool cancel = false;
    ShutdownServer(cancel);
    if (cancel) {
        m_unloading = false;
        event->ignore();
        return;
    }
    event->accept();
    // From here on no request, arrival or close of a connection is handled; the connections
    // stay open, so windows that unload below can still send their leave notices, and close
    // with the console, sending nothing more.
    m_sockets.shutDown();
    m_netState->stop();
    IconEvent.reset();
    // The shutdown may run inside the menu's own handling of "&Shutdown Server".
    if (TrayMenu)
        TrayMenu->deleteLater();
    TrayMenu = nullptr;
    QList<QPointer<ChatFrm>> channels;
    for (const QString& name : m_chatChannels->ChannelNames())
        channels.append(m_chatChannels->Item(name));
    ReleaseAndUnloadForms();
    CloseAllChatChannels();
    qm::spawn(endAfterNotices(channels));
}

qm::Task<void> ServerConsole::endAfterNotices(QList<QPointer<ChatFrm>> windows)
{
    const QPointer<ServerConsole> self(this);
    const QDeadlineTimer limit(NoticesLimit);
    for (const QPointer<ChatFrm>& window : windows) {
        // A window goes once its notices are sent; one that went already has nothing to wait for.
        while (window && window->IsBusy() && !limit.hasExpired()) {
            qm::WaitList::Awaiter idle =
                window->Idle(std::chrono::ceil<std::chrono::milliseconds>(limit.remainingTimeAsDuration()));
            co_await idle;
            if (!self)
                co_return;
        }
    }
    EndProgram(0);
}

void ServerConsole::UnloadAllForms(const QString& formToIgnore)
{
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window->objectName() != formToIgnore && !qobject_cast<QMenu*>(window))
            windows.append(window);
    }
    // Closing a window may serve events, and other windows may go meanwhile.
    for (const QPointer<QWidget>& window : windows) {
        if (window)
            window->close();
    }
}

void ServerConsole::ReleaseAndUnloadForms()
{
    // The windows go first: while they unload they may still use the users and the channels.
    // The agents and the channel registry go with the console itself.
    UnloadAllForms(objectName());
    ReplaceUserData();
}

void ServerConsole::mnuServerConfig_Click()
{
    if (m_adminWindows)
        m_adminWindows->ShowServerConfig();
}

void ServerConsole::mnuAbout_Click()
{
    if (!m_about)
        m_about = new frmAbout(this);
    // Placed before it shows: a window not yet framed by the window system would otherwise take
    // the place as that of its client area, and its title bar would lie over the console's.
    if (!ConsoleMinimized())
        m_about->move(
            pos() + QPoint(qm::twipsToPixels(AboutLeftOffsetTwips), qm::twipsToPixels(AboutTopOffsetTwips)));
    m_about->show();
    m_about->raise();
}
