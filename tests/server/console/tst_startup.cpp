/*
 * Drives the server console through start-up, options, shutdown and window placement against a
 * temporary registry and data roots. init points ServerConsole::SettingsKeyPath at the key that
 * setting() reads and asks for port 0 on both listeners; cleanup closes the database, delivers
 * deferred deletes, then drops the registry and checks m_boxes. makeConsole gives a bare console
 * whose EndProgram only records its code in m_ended, so a shutdown or failed start leaves the test
 * running; shutdownFixture does the same for a ConsoleFixture in any-user mode, and logOn signs
 * users on through loopback clients. Placements are five comma-separated fields under
 * WindowPosKey: top, left, width and height in twips, then 0, 1 or 2 for normal, minimised or
 * maximised.
 */
#include "platform/MessageBoxWindow.h"
#include "platform/RegistryStore.h"
#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"
#include "server/console/AdminWindows.h"
#include "server/console/ServerConsole.h"
#include "server/console/SysTray.h"
#include "server/console/frmAbout.h"
#include "server/console/frmSplash.h"
#include "storage/QlmDB.h"
#include "support/ConsoleFixture.h"
#include "support/LoopbackClient.h"
#include "support/MsgBoxScript.h"
#include "support/ProgramOrder.h"
#include "support/SyncWorkerSeam.h"
#include "support/TempDataRoot.h"
#include "support/TempRegistry.h"
#include "support/WindowChecks.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace {

const QString SettingsKey = QStringLiteral("Software\\Morvantel Inc\\Quillmere");
// Placements live in this subkey under the value name ServerConsole, apart from the options under
// SettingsKey.
const QString WindowPosKey = SettingsKey + QStringLiteral("\\WindowPos");
const QString Welcome = QStringLiteral("Welcome to the Quillmere server console.");
// Appended to Welcome only while both UseNTAuth and AllowAnyUser are on, as domainModeLine checks.
const QString DomainLine = QStringLiteral(" The server is running in domain mode!");
// The exclamation box, titled "Error!", shown when the program folder holds no data root.
const QString NoDataRoot = QStringLiteral("Testing Data was not found. May need to reinstall.");

// Records what the menus open.
class FakeAdminWindows : public AdminWindows {
public:
    // Only LoadLog, ShowGroupManager and ShowServerConfig leave a trace; the user and report
    // windows do nothing here.
    void AddUser(const UsersClass::UserPtr&) override {}
    void EditUser(const UsersClass::UserPtr&) override {}
    void ShowUserScores(const QString&) override {}
    void ShowSurveyResults(const QString&) override {}
    void LoadLog() override { opened << QStringLiteral("LoadLog"); }
    void ShowGroupManager() override { opened << QStringLiteral("ShowGroupManager"); }
    void ShowServerConfig() override { opened << QStringLiteral("ShowServerConfig"); }
    // Names of the windows asked for, in the order asked; trayAbsentOffscreen compares it after
    // the Server Config command.
    QStringList opened;
};

// Reads one value from the temporary registry, under SettingsKey unless another key is given; the
// tests take an empty result as nothing stored.
QString setting(const QString& name, const QString& key = SettingsKey)
{
    return qm::RegistryStore().value(key, name);
}

} // namespace

class tst_startup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void freshStart();
    void storedRootWithoutUsersFallsBackToProgramFolder();
    void startUpFailuresEndTheProgram_data();
    void startUpFailuresEndTheProgram();
    void domainModeLine_data();
    void domainModeLine();
    void optionMenuWritesAllSevenValues();
    void shutdownAnsweredNoKeepsRunning();
    void shutdownAnsweredYesSettlesConnectedSessions();
    void shutdownSavesAreOnDiskBeforeTheProgramEnds();
    void shutdownWithNobodyConnectedAsksNothing();
    void shutdownTellsEveryChannelMember();
    void shutdownFromTheTrayMenu();
    void placementRoundTrip_data();
    void placementRoundTrip();
    void placementRestore_data();
    void placementRestore();
    void lastTabIsPositionInFullStrip();
    void keepsTheSizeItWasGiven_data();
    void keepsTheSizeItWasGiven();
    void trayAbsentOffscreen();
    void savedPlacementOpensOnTheScreen_data();
    void savedPlacementOpensOnTheScreen();
    void restartsWhereItWas_data();
    void restartsWhereItWas();
    void comesToItsNormalStateWhereItWasPlaced_data();
    void comesToItsNormalStateWhereItWasPlaced();
    void nearlyAsHighAsTheScreenRestartsWhereItWas();
    void smallestSizeOfOneTabHoldsForEveryTab();
    void aboutIsPlacedBeforeItShows();
    void shutdownQuestionComesBackFromTheTray();

private:
    // A console with its end of the program recorded, not started.
    std::unique_ptr<ServerConsole> makeConsole(const QString& programFolder);
    // Logs a user on at a fixture console.
    std::unique_ptr<LoopbackClient> logOn(ConsoleFixture& fixture, const QString& name);
    // A fixture console in any-user mode with its end of the program recorded; null when it
    // does not stand.
    std::unique_ptr<ConsoleFixture> shutdownFixture();

    std::unique_ptr<TempRegistry> m_registry;
    // The code the console passed to EndProgram; empty while the program has not been ended.
    std::optional<int> m_ended;
    // The message boxes each test expects, with the answer each is given; shown() lists those that
    // appeared, with title, buttons and icon.
    MsgBoxScript m_boxes;
};

void tst_startup::init()
{
    m_registry = std::make_unique<TempRegistry>();
    QVERIFY(m_registry->isValid());
    // Port 0 lets each console's listeners take whatever port is free; the tests read the ports
    // back from Sockets(), and startUpFailuresEndTheProgram replaces the client one with a taken
    // port.
    qputenv("QUILLMERE_CLIENT_PORT", "0");
    qputenv("QUILLMERE_AGENT_PORT", "0");
    m_ended.reset();
    // Set each time so that every console made reads and writes its options under the key
    // setting() looks at.
    ServerConsole::SettingsKeyPath = SettingsKey;
}

void tst_startup::cleanup()
{
    // The database a loaded console opened is closed before the data root and registry of the test
    // go away.
    QlmDB::CloseDatabase();
    qunsetenv("QUILLMERE_CLIENT_PORT");
    qunsetenv("QUILLMERE_AGENT_PORT");
    // Windows and connections closed by the test are deleted before its registry goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The registry goes last, after every console that could still write to it has been deleted.
    m_registry.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

std::unique_ptr<ServerConsole> tst_startup::makeConsole(const QString& programFolder)
{
    // Not loaded: Form_Load is left to each test, and any end of the program lands in m_ended
    // instead of ending the test run.
    auto console = std::make_unique<ServerConsole>();
    console->ProgramFolder = programFolder;
    console->EndProgram = [this](int code) { m_ended = code; };
    return console;
}

std::unique_ptr<ConsoleFixture> tst_startup::shutdownFixture()
{
    // The settings key is made before the fixture's console exists.
    qm::RegistryStore().createKey(SettingsKey);
    auto fixture = std::make_unique<ConsoleFixture>();
    // A fixture that could not be set up is reported as a warning and gives null, which the
    // callers check with QVERIFY.
    if (!fixture->error().isEmpty()) {
        qWarning("%s", qPrintable(fixture->error()));
        return nullptr;
    }
    fixture->console().EndProgram = [this](int code) { m_ended = code; };
    fixture->console().AllowAnyUser = true;
    return fixture;
}

std::unique_ptr<LoopbackClient> tst_startup::logOn(ConsoleFixture& fixture, const QString& name)
{
    // A failed guest connection gives null, as does any first reply to the Login other than
    // Status->LoginSuccess.
    std::unique_ptr<LoopbackClient> client = fixture.guest();
    if (!client)
        return nullptr;
    // The Login argument is a computer name and a user name, separated by a slash.
    client->send(QStringLiteral("Login"), QStringLiteral("PC1/") + name);
    return client->nextRequest() == QStringLiteral("Status->LoginSuccess") ? std::move(client) : nullptr;
}

void tst_startup::freshStart()
{
    TempDataRoot root;
    QVERIFY2(root.isValid(), qPrintable(root.error()));
    const std::unique_ptr<ServerConsole> console = makeConsole(root.path());

    // Form_Load returns true only when the start-up went through; on success EndProgram is never
    // called.
    QVERIFY(console->Form_Load());
    QVERIFY(!m_ended);
    QVERIFY(!frmSplash::Showing());
    // The splash is gone, but its counter shows every one of its steps was taken.
    QCOMPARE(frmSplash::StepCounter(), frmSplash::NumberOfSteps);

    // A good program folder becomes the server root and is stored as ServerRoot for the next
    // start.
    QCOMPARE(console->ServerRoot, root.path());
    QCOMPARE(setting(QStringLiteral("ServerRoot")), root.path());
    QVERIFY(QlmDB::IsOpen());
    QCOMPARE(console->AppLabel->text(), Welcome);
    QVERIFY(console->isVisible());

    // The options of a fresh settings file.
    QVERIFY(!console->UseNTAuth);
    QVERIFY(console->ShowInTray);
    QVERIFY(!console->AllowAnyUser);
    QVERIFY(!console->UseNTCompName);
    QVERIFY(console->ShowAgentTab);
    QVERIFY(console->NotifyLogon);
    QCOMPARE(console->CURRENT_CLIENT_LOCATION, ServerConsole::DefaultBuildLocation());
    // The default build location is a share path, beginning with two backslashes and ending in the
    // client under Tests.
    QVERIFY(console->CURRENT_CLIENT_LOCATION.startsWith(QStringLiteral("\\\\")));
    QVERIFY(console->CURRENT_CLIENT_LOCATION.endsWith(QStringLiteral("\\Tests\\Parlavo.exe")));
    QCOMPARE(console->Tabs->tabText(console->Tabs->currentIndex()), QStringLiteral("Computers / Agents"));
    QVERIFY(!console->ShowActiveOnly->isChecked());
    QVERIFY(console->IconEvent);
    // The tray tip is the program name with the texts of status panels 2 and 3 in brackets,
    // separated by a comma.
    QCOMPARE(console->IconEvent->TrayTip(), QStringLiteral("Quillmere (") + console->PanelText(2) +
                                                QStringLiteral(", ") + console->PanelText(3) +
                                                QLatin1Char(')'));

    // Both listeners serve.
    LoopbackClient client;
    // The listeners were asked for port 0, so the actual ports come from Sockets(); Init is
    // answered with Init->Echo.
    QVERIFY(client.connectTo(console->Sockets().clientPort()));
    client.send(QStringLiteral("Init"));
    QCOMPARE(client.nextRequest(), QStringLiteral("Init->Echo"));
    LoopbackClient agent;
    QVERIFY(agent.connectTo(console->Sockets().agentPort()));
}

void tst_startup::storedRootWithoutUsersFallsBackToProgramFolder()
{
    TempDataRoot root;
    QVERIFY(root.isValid());
    // The stored root is a folder that exists but holds only an empty Users.txt, so it is not
    // taken as a data root.
    QTemporaryDir stale;
    qm::RegistryStore().createKey(SettingsKey);
    qm::RegistryStore().setValue(SettingsKey, QStringLiteral("ServerRoot"), stale.path());
    // An empty Users.txt does not count.
    QFile empty(stale.filePath(QStringLiteral("Users.txt")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();

    const std::unique_ptr<ServerConsole> console = makeConsole(root.path());
    QVERIFY(console->Form_Load());
    // Falling back, the console serves the program folder and overwrites the stored ServerRoot
    // with it.
    QCOMPARE(console->ServerRoot, root.path());
    QCOMPARE(setting(QStringLiteral("ServerRoot")), root.path());
}

void tst_startup::startUpFailuresEndTheProgram_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("no data root") << QStringLiteral("root");
    QTest::newRow("no database") << QStringLiteral("database");
    QTest::newRow("port taken") << QStringLiteral("port");
}

void tst_startup::startUpFailuresEndTheProgram()
{
    QFETCH(QString, failure);
    TempDataRoot root;
    QVERIFY(root.isValid());
    QTemporaryDir other;
    // By default the program folder is a good root; each row then breaks exactly one thing.
    QString programFolder = root.path();
    QTcpServer holder;
    QString expected;
    QString title = QStringLiteral("Quillmere");

    if (failure == QStringLiteral("root")) {
        // A folder without data: the only failure shown under the "Error!" title, the others using
        // the program's name.
        programFolder = other.path();
        expected = NoDataRoot;
        title = QStringLiteral("Error!");
    } else if (failure == QStringLiteral("database")) {
        QVERIFY(QFile::remove(root.databasePath()));
        // The console will show the error text OpenDatabase gives for the missing file, so the
        // same call fetches it here.
        QVERIFY(!QlmDB::OpenDatabase(root.path(), &expected));
        QVERIFY(!expected.isEmpty());
    } else {
        // The holder keeps a free IPv4 port open and that port is given to the console, so its
        // client listener cannot bind.
        QVERIFY(holder.listen(QHostAddress::AnyIPv4));
        qputenv("QUILLMERE_CLIENT_PORT", QByteArray::number(holder.serverPort()));
        expected = QStringLiteral("Unable to open port: Address already in use");
    }
    m_boxes.expect(expected);

    const std::unique_ptr<ServerConsole> console = makeConsole(programFolder);
    QVERIFY(!console->Form_Load());
    QCOMPARE(m_ended, std::optional<int>(1));
    // One box and only one: a failed start shows its error once and ends with code 1.
    QCOMPARE(m_boxes.shown().size(), 1);
    QCOMPARE(m_boxes.shown().first().title, title);
    QVERIFY(!console->isVisible());
    QVERIFY(!frmSplash::Showing());
    // Only the missing root leaves the database closed and ServerRoot unstored; the other failures
    // happen after the root was found.
    if (failure == QStringLiteral("root")) {
        QVERIFY(!QlmDB::IsOpen());
        QCOMPARE(m_boxes.shown().first().icon, qm::MsgIcon::Exclamation);
        QVERIFY(setting(QStringLiteral("ServerRoot")).isEmpty());
    }
}

void tst_startup::domainModeLine_data()
{
    QTest::addColumn<bool>("ntAuth");
    QTest::addColumn<bool>("anyUser");
    QTest::newRow("both") << true << true;
    QTest::newRow("NT names only") << true << false;
    QTest::newRow("any user only") << false << true;
    QTest::newRow("neither") << false << false;
}

void tst_startup::domainModeLine()
{
    QFETCH(bool, ntAuth);
    QFETCH(bool, anyUser);
    // The console is never loaded here; only its options and menu handlers are exercised, so the
    // folder passed does not matter.
    const std::unique_ptr<ServerConsole> console = makeConsole(m_registry->path());
    console->ApplyOptions();
    // Ticked from the menus, as the operator does.
    if (ntAuth)
        console->mnuUseNTAuth->trigger();
    if (anyUser)
        console->mnuAllowAnyUser->trigger();
    // Welcome alone, unless both flags are ticked: of the four rows only "both" gets the domain
    // line.
    QCOMPARE(console->AppLabel->text(), Welcome + (ntAuth && anyUser ? DomainLine : QString()));
    QCOMPARE(console->UseNTAuth, ntAuth);
    QCOMPARE(console->AllowAnyUser, anyUser);

    // The computer-name option changes no label; unticking either flag ends domain mode.
    console->mnuUseNTCompName->trigger();
    QVERIFY(console->UseNTCompName);
    QCOMPARE(console->AppLabel->text(), Welcome + (ntAuth && anyUser ? DomainLine : QString()));
    if (ntAuth && anyUser) {
        // Unticking any-user mode alone is enough to drop the domain line again.
        console->mnuAllowAnyUser->trigger();
        QCOMPARE(console->AppLabel->text(), Welcome);
    }
}

void tst_startup::optionMenuWritesAllSevenValues()
{
    qm::RegistryStore().createKey(SettingsKey);
    const std::unique_ptr<ServerConsole> console = makeConsole(m_registry->path());
    console->CURRENT_CLIENT_LOCATION = QStringLiteral("\\\\PC7\\Builds\\Parlavo.exe");
    console->ShowAgentTab = false;
    // One menu change writes all seven options, including values set straight on the members, such
    // as the build location and ShowAgentTab.
    console->mnuUseNTCompName->trigger();

    // Booleans are written as the words True and False, and the build location as given.
    const std::pair<const char*, const char*> expected[] = {
        {"ShowInTray", "True"},
        {"UseNTAuth", "False"},
        {"AllowAnyUser", "False"},
        {"UseNTCompName", "True"},
        {"ShowAgentTab", "False"},
        {"NotifyLogon", "True"},
        {"CurrentBuildLocation", "\\\\PC7\\Builds\\Parlavo.exe"}};
    for (const auto& [name, value] : expected)
        QCOMPARE(setting(QString::fromLatin1(name)), QString::fromLatin1(value));

    // A second console reads them back, and an empty build location gives the default.
    qm::RegistryStore().setValue(SettingsKey, QStringLiteral("UseNTAuth"), QStringLiteral("1"));
    qm::RegistryStore().setValue(SettingsKey, QStringLiteral("NotifyLogon"), QStringLiteral("fALSE"));
    const std::unique_ptr<ServerConsole> next = makeConsole(m_registry->path());
    next->GetOptions();
    QVERIFY(next->UseNTAuth);
    QVERIFY(next->UseNTCompName);
    QVERIFY(!next->ShowAgentTab);
    QVERIFY(!next->NotifyLogon);
    QCOMPARE(next->CURRENT_CLIENT_LOCATION, QStringLiteral("\\\\PC7\\Builds\\Parlavo.exe"));
    // An empty build location is replaced by DefaultBuildLocation on reading.
    qm::RegistryStore().setValue(SettingsKey, QStringLiteral("CurrentBuildLocation"), QString());
    next->GetOptions();
    QCOMPARE(next->CURRENT_CLIENT_LOCATION, ServerConsole::DefaultBuildLocation());
}

void tst_startup::shutdownAnsweredNoKeepsRunning()
{
    const std::unique_ptr<ConsoleFixture> made = shutdownFixture();
    QVERIFY(made);
    ConsoleFixture& fixture = *made;
    ServerConsole& console = fixture.console();
    fixture.addUser(QStringLiteral("Ann"), QStringLiteral("*"), QStringLiteral("Students"));
    const std::unique_ptr<LoopbackClient> ann = logOn(fixture, QStringLiteral("Ann"));
    QVERIFY(ann);
    // Checked so that the saved ShowActiveOnly read below is "1".
    console.ShowActiveOnly->setChecked(true);
    console.show();

    // The question lists the connected users between CRLF pairs, so the expected text is built
    // from ConnectedUsers itself.
    const QString question = QStringLiteral("The following users are still connected: \r\n") +
                             console.UserData().ConnectedUsers() +
                             QStringLiteral("\r\n\r\n Continue with shutdown?");
    QVERIFY(console.UserData().ConnectedUsers().contains(QStringLiteral("Ann")));
    // From the menu, then from the title bar.
    m_boxes.expect(question, qm::MsgResult::No);
    m_boxes.expect(question, qm::MsgResult::No);
    console.mnuShutdown->trigger();
    // close returns false because the answer No refused it.
    QVERIFY(!console.close());

    QVERIFY(!m_ended);
    QVERIFY(!console.ShutdownUnderWay);
    QVERIFY(console.isVisible());
    QCOMPARE(m_boxes.shown().first().title, QStringLiteral("Prompt"));
    QCOMPARE(m_boxes.shown().first().buttons, qm::MsgButtons::YesNo);
    QCOMPARE(m_boxes.shown().first().icon, qm::MsgIcon::None);
    // The view settings and the placement stay saved.
    QCOMPARE(setting(QStringLiteral("ShowActiveOnly")), QStringLiteral("1"));
    QCOMPARE(setting(QStringLiteral("LastTab")), QString::number(console.SelectedTabPosition()));
    QVERIFY(!setting(QStringLiteral("ServerConsole"), WindowPosKey).isEmpty());
    // The server still serves, and Ann is still connected.
    QVERIFY(fixture.guest());
    QVERIFY(console.UserData().Item(QStringLiteral("Ann"))->IsConnected());
}

void tst_startup::shutdownAnsweredYesSettlesConnectedSessions()
{
    const std::unique_ptr<ConsoleFixture> made = shutdownFixture();
    QVERIFY(made);
    ConsoleFixture& fixture = *made;
    ServerConsole& console = fixture.console();
    for (const char* name : {"Ann", "Bob", "Carl"})
        fixture.addUser(QString::fromLatin1(name), QStringLiteral("*"), QStringLiteral("Students"));
    const std::unique_ptr<LoopbackClient> ann = logOn(fixture, QStringLiteral("Ann"));
    const std::unique_ptr<LoopbackClient> bob = logOn(fixture, QStringLiteral("Bob"));
    QVERIFY(ann && bob);
    // Looking up Q#1 in Ann's quiz data gives her session a current question to save.
    console.UserData().Item(QStringLiteral("Ann"))->QuizDat->ByID(QStringLiteral("Q#1"));
    // Bob's session is empty and Carl is not connected: their files stay as they are.
    const QString annFile = fixture.root().filePath(QStringLiteral("Sessions/Ann.txt"));
    for (const char* name : {"Bob", "Carl"}) {
        // Bob and Carl get marker files; their bytes, unchanged after shutdown, show nothing was
        // written for an empty session or a user not connected.
        QFile file(fixture.root().filePath(QStringLiteral("Sessions/%1.txt").arg(QString::fromLatin1(name))));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept\r\n");
    }
    // Counted before, so that a close that logged anything would show as extra rows.
    const int logRowsBefore = fixture.logRows().size();
    // Kept now, since after the shutdown the console's listeners are gone.
    const quint16 port = console.Sockets().clientPort();

    m_boxes.expect(QStringLiteral("The following users are still connected: \r\n") +
                       console.UserData().ConnectedUsers() +
                       QStringLiteral("\r\n\r\n Continue with shutdown?"),
                   qm::MsgResult::Yes);
    console.show();
    console.mnuShutdown->trigger();

    // Answered Yes, the shutdown ends the program with code 0 and hides the console.
    QCOMPARE(m_ended, std::optional<int>(0));
    QVERIFY(!console.isVisible());
    // Ann's session is saved; QTRY_VERIFY runs events until the file appears.
    QTRY_VERIFY(QFile::exists(annFile));
    for (const char* name : {"Bob", "Carl"}) {
        QFile file(fixture.root().filePath(QStringLiteral("Sessions/%1.txt").arg(QString::fromLatin1(name))));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept\r\n"));
    }
    // The listeners are closed, and the connections' close runs nothing and sends nothing.
    LoopbackClient late;
    // The client port no longer accepts: a connection attempt fails within 500 ms.
    QVERIFY(!late.connectTo(port, 500));
    ann->send(QStringLiteral("Init"));
    // A request on a connection left open gets no answer for 200 ms.
    QVERIFY(ann->silentFor(200));
    ann->close();
    // Gives the console time to handle the close, whose handling must add no log rows.
    QTest::qWait(100);
    QCOMPARE(fixture.logRows().size(), logRowsBefore);
    QCOMPARE(console.UserData().Count(), 0);
}

// The program ends once the shutdown is through, and its event loop with it: the saves of the
// connected users are made durable, every one, by the database's close at the end.
void tst_startup::shutdownSavesAreOnDiskBeforeTheProgramEnds()
{
    const std::unique_ptr<ConsoleFixture> made = shutdownFixture();
    QVERIFY(made);
    ConsoleFixture& fixture = *made;
    ServerConsole& console = fixture.console();
    const QStringList names{"Ann", "Bob", "Cal"};
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (const QString& name : names) {
        fixture.addUser(name, QStringLiteral("*"), QStringLiteral("Students"));
        clients.push_back(logOn(fixture, name));
        QVERIFY(clients.back());
        console.UserData().Item(name)->QuizDat->ByID(QStringLiteral("Q#1"));
    }
    // Records the file operations under the data root from here on, so their order can be checked
    // after the shutdown.
    SyncWorkerSeam seam(fixture.root().path());
    m_boxes.expect(QStringLiteral("The following users are still connected: \r\n") +
                       console.UserData().ConnectedUsers() +
                       QStringLiteral("\r\n\r\n Continue with shutdown?"),
                   qm::MsgResult::Yes);
    console.show();
    console.mnuShutdown->trigger();
    QCOMPARE(m_ended, std::optional<int>(0));
    // Closed here, as at the program's end, before the record is read.
    QlmDB::CloseDatabase();

    for (const QString& name : names) {
        // Each session must have been written under a temporary name and put in place as
        // Sessions/<name>.txt; a non-empty answer says what was seen instead.
        const QString problem =
            seam.replacedInOrder("Sessions/.." + name + ".txt.", "Sessions/" + name + ".txt");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QFile file(fixture.root().filePath("Sessions/" + name + ".txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The saved session starts with the CurQuestion line the look-up of Q#1 gave it.
        QVERIFY(file.readAll().startsWith("CurQuestion="));
    }
}

void tst_startup::shutdownWithNobodyConnectedAsksNothing()
{
    TempDataRoot root;
    QVERIFY(root.isValid());
    const std::unique_ptr<ServerConsole> console = makeConsole(root.path());
    QVERIFY(console->Form_Load());
    // Nobody connected: closing asks nothing, ends with code 0 and removes the tray icon.
    console->close();
    QCOMPARE(m_ended, std::optional<int>(0));
    QVERIFY(m_boxes.shown().isEmpty());
    QVERIFY(!console->IconEvent);
}

// Closing a channel window tells each member, 40 ms apart; the program ends only after the last
// of them. Ending the program here releases every connection, as the real end does.
void tst_startup::shutdownTellsEveryChannelMember()
{
    qm::RegistryStore().createKey(SettingsKey);
    ConsoleFixture fixture;
    QVERIFY2(fixture.error().isEmpty(), qPrintable(fixture.error()));
    ServerConsole& console = fixture.console();
    console.EndProgram = [this, &console](int code) {
        m_ended = code;
        for (const qint16 index : console.Sockets().clientIndexes())
            console.Sockets().releaseClient(index);
    };
    console.AllowAnyUser = true;
    QList<std::shared_ptr<LoopbackClient>> members;
    for (const char* name : {"Ann", "Bob", "Cy"}) {
        fixture.addUser(QString::fromLatin1(name), QStringLiteral("*"), QStringLiteral("Students"));
        const std::shared_ptr<LoopbackClient> member = logOn(fixture, QString::fromLatin1(name));
        QVERIFY(member);
        // Joining Room: every member so far, the new one included, is told Chat->AddUser, and then
        // the new one gets the room's user list.
        member->send(QStringLiteral("Chat->GetUserList"), QStringLiteral("Room"));
        members.append(member);
        for (const std::shared_ptr<LoopbackClient>& told : members)
            QCOMPARE(told->nextRequest(), QStringLiteral("Chat->AddUser"));
        QCOMPARE(member->nextRequest(), QStringLiteral("Chat->UserList"));
    }

    m_boxes.expect(QStringLiteral("The following users are still connected: \r\n") +
                       console.UserData().ConnectedUsers() +
                       QStringLiteral("\r\n\r\n Continue with shutdown?"),
                   qm::MsgResult::Yes);
    console.mnuShutdown->trigger();
    // Each member gets one Chat->RemoveUser from SysAdmin in Room.
    for (const std::shared_ptr<LoopbackClient>& member : members) {
        const std::optional<MessageFrame> frame = member->next();
        QVERIFY(frame);
        QCOMPARE(*frame, (MessageFrame{QStringLiteral("Chat->RemoveUser"), QStringLiteral("Room.SysAdmin"),
                                       QStringLiteral("0")}));
    }
    // QTRY_COMPARE keeps running events while the messages go out apart; with three members the
    // last is at least 80 ms after the first.
    QTRY_COMPARE(m_ended, std::optional<int>(0));
}

// "&Shutdown Server" runs inside the tray menu's own handling of the click; the menu outlives it.
void tst_startup::shutdownFromTheTrayMenu()
{
    TempDataRoot root;
    QVERIFY(root.isValid());
    const std::unique_ptr<ServerConsole> console = makeConsole(root.path());
    QVERIFY(console->Form_Load());
    const QPointer<QMenu> menu = console->TrayMenu;
    QVERIFY(menu);
    const QList<QAction*> actions = menu->actions();
    // Shutdown is the last action of the tray menu.
    QAction* shutdown = actions.last();
    QCOMPARE(shutdown->text(), QStringLiteral("&Shutdown Server"));
    menu->popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // The click goes through the menu's own handling, so the shutdown runs while the menu is still
    // handling it.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(shutdown).center());
    QCOMPARE(m_ended, std::optional<int>(0));
    QVERIFY(!console->IconEvent);
    // The menu is deleted afterwards, once control has left its click handling.
    QTRY_VERIFY(!menu);
}

void tst_startup::placementRoundTrip_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::newRow("normal") << false;
    QTest::newRow("minimised") << true;
}

void tst_startup::placementRoundTrip()
{
    QFETCH(bool, minimised);
    qm::RegistryStore().createKey(SettingsKey);
    const std::unique_ptr<ServerConsole> first = makeConsole(m_registry->path());
    // In twips at 15 a pixel: top 60 is 900, left 40 is 600, 500 wide is 7500 and 400 high is
    // 6000, as the saved value shows.
    first->move(40, 60);
    first->resize(500, 400);
    first->show();
    QVERIFY(QTest::qWaitForWindowExposed(first.get()));
    if (minimised) {
        first->showMinimized();
        QTRY_VERIFY(first->isMinimized());
        // Placement changes while minimised are not the normal-state ones.
        first->move(-32000, -32000);
    }
    // Saved after the move to -32000, the value still holds the normal placement, with only its
    // last field set to 1.
    first->SaveWindowPosition(*first);
    QCOMPARE(setting(QStringLiteral("ServerConsole"), WindowPosKey),
             QStringLiteral("900,600,7500,6000,%1").arg(minimised ? 1 : 0));
    // Neither saving nor reading a placement changes the settings key path.
    QCOMPARE(ServerConsole::SettingsKeyPath, SettingsKey);

    const std::unique_ptr<ServerConsole> second = makeConsole(m_registry->path());
    second->GetWindowPosition(*second);
    QCOMPARE(ServerConsole::SettingsKeyPath, SettingsKey);
    QCOMPARE(second->pos(), QPoint(40, 60));
    QCOMPARE(second->size(), QSize(500, 400));
    // A console saved minimised is not made minimised before it shows: it starts in the tray.
    QVERIFY(!second->isMinimized());
}

void tst_startup::placementRestore_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QRect>("expected");
    QTest::addColumn<bool>("maximised");
    const QRect unchanged(10, 20, 300, 200);
    // Minus ones mean nothing saved: the console keeps the place and size it had.
    QTest::newRow("none saved") << QStringLiteral("-1,-1,-1,-1,0") << unchanged << false;
    // A first field that is not a number leaves the whole placement unused.
    QTest::newRow("first field no number") << QStringLiteral("x,600,7500,6000,0") << unchanged << false;
    // A fraction still gives top 60 from 900.7, as 900 would.
    QTest::newRow("fractions") << QStringLiteral("900.7,600,7500,6000,0") << QRect(40, 60, 500, 400) << false;
    // Two fields move the console to left 40, top 60 and leave its 300 x 200 size.
    QTest::newRow("too few fields") << QStringLiteral("900,600") << QRect(40, 60, 300, 200) << false;
    // Only the bad field is skipped: left stays 10 while top, width and height apply.
    QTest::newRow("a bad field skipped")
        << QStringLiteral("900,abc,7500,6000") << QRect(10, 60, 500, 400) << false;
    // Values past a signed 16-bit range are taken whole: 45000 gives top 3000 and 60000 left 4000.
    QTest::newRow("beyond 16 bits") << QStringLiteral("45000,60000,7500,6000,0")
                                    << QRect(4000, 3000, 500, 400) << false;
    // State 2 restores the normal placement and then maximises.
    QTest::newRow("maximised") << QStringLiteral("900,600,7500,6000,2") << QRect(40, 60, 500, 400) << true;
}

void tst_startup::placementRestore()
{
    QFETCH(QString, stored);
    QFETCH(QRect, expected);
    QFETCH(bool, maximised);
    qm::RegistryStore().createKey(WindowPosKey);
    qm::RegistryStore().setValue(WindowPosKey, QStringLiteral("ServerConsole"), stored);
    const std::unique_ptr<ServerConsole> console = makeConsole(m_registry->path());
    console->move(10, 20);
    console->resize(300, 200);
    console->GetWindowPosition(*console);
    QCOMPARE(QRect(console->pos(), console->size()), expected);
    QCOMPARE(console->windowState().testFlag(Qt::WindowMaximized), maximised);
}

void tst_startup::lastTabIsPositionInFullStrip()
{
    qm::RegistryStore().createKey(SettingsKey);
    const std::unique_ptr<ServerConsole> first = makeConsole(m_registry->path());
    first->ShowAgentTab = false;
    first->ApplyOptions();
    // With the agents tab hidden three tabs show, and Users sits at index 1.
    QCOMPARE(first->Tabs->count(), 3);
    first->Tabs->setCurrentIndex(1);
    QCOMPARE(first->Tabs->tabText(1), QStringLiteral("Users"));
    first->SaveViewSettings();
    // The tab is saved as its position in the full strip of four, "3", not as index 1 among the
    // three shown.
    QCOMPARE(setting(QStringLiteral("LastTab")), QStringLiteral("3"));

    // The next start reads it while all four tabs are there, then hides the agents tab.
    const std::unique_ptr<ServerConsole> next = makeConsole(m_registry->path());
    next->GetViewSettings();
    // Read before the agents tab is hidden, LastTab still names the position in the full strip;
    // hiding it then leaves Users current.
    QCOMPARE(next->LastTab, QStringLiteral("3"));
    next->ShowAgentTab = false;
    next->ApplyOptions();
    QCOMPARE(next->Tabs->tabText(next->Tabs->currentIndex()), QStringLiteral("Users"));
}

void tst_startup::keepsTheSizeItWasGiven_data()
{
    QTest::addColumn<QString>("placement");
    QTest::newRow("as it first opens") << QString();
    QTest::newRow("placed small") << QStringLiteral("900,600,7200,4800,0");
}

// Switching tabs, adding and removing the agents tab and closing dialogs leave the console at
// the size its placement gave it, and that size is what is saved.
void tst_startup::keepsTheSizeItWasGiven()
{
    QFETCH(QString, placement);
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    if (!placement.isEmpty()) {
        qm::RegistryStore().createKey(WindowPosKey);
        qm::RegistryStore().setValue(WindowPosKey, QStringLiteral("ServerConsole"), placement);
        // Only the second row applies a placement; the first keeps the size the console opens
        // with.
        console.GetWindowPosition(console);
    }
    console.Tabs->setCurrentIndex(1);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    // Layout requests still queued could change the size after show, so they are delivered before
    // it is taken as given.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QSize given = console.size();
    // Runs events and then the layout requests they post, so any change of size is in place before
    // each compare.
    const auto settle = [] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    for (int round = 0; round < 2; ++round) {
        for (int tab = 0; tab < console.Tabs->count(); ++tab) {
            console.Tabs->setCurrentIndex(tab);
            settle();
            QCOMPARE(console.size(), given);
        }
        // After the first round the agents tab is shown and after the second hidden, so the tabs
        // are walked again with the strip changed.
        console.ShowAgentTab = round == 0;
        console.ApplyOptions();
        settle();
        QCOMPARE(console.size(), given);
    }
    console.mnuAbout_Click();
    settle();
    // About is opened from the menu and then every other visible top-level window is closed.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != &console && window->isVisible())
            window->close();
    }
    settle();
    QCOMPARE(console.size(), given);
    console.SaveWindowPosition(console);
    const QStringList saved = setting(QStringLiteral("ServerConsole"), WindowPosKey).split(u',');
    // Fields 2 and 3 of the saved placement are the given width and height in twips.
    QCOMPARE(saved.value(2), QString::number(qm::pixelsToTwips(given.width())));
    QCOMPARE(saved.value(3), QString::number(qm::pixelsToTwips(given.height())));
}

void tst_startup::trayAbsentOffscreen()
{
    const std::unique_ptr<ServerConsole> console = makeConsole(m_registry->path());
    FakeAdminWindows admin;
    console->SetAdminWindows(&admin);
    console->InitTrayIcon();
    QVERIFY(console->IconEvent);
    // The icon counts as in the tray but is not visible, as on the offscreen platform.
    QVERIFY(console->IconEvent->InTray());
    QVERIFY(!console->IconEvent->IconVisible());

    // Minimising without a visible icon must not hide the console out of reach.
    console->show();
    QVERIFY(QTest::qWaitForWindowExposed(console.get()));
    console->showMinimized();
    QTRY_VERIFY(console->isMinimized());
    // The console's handling of the change is queued before this.
    QVERIFY(qm::test::deferredWorkRan());
    QVERIFY(console->isVisible());

    QStringList captions;
    QList<QAction*> commands;
    for (QAction* action : console->TrayMenu->actions()) {
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
        if (!action->isSeparator())
            commands << action;
    }
    QCOMPARE(captions, QStringList({QStringLiteral("&Server Console"), QStringLiteral("&Server Config"),
                                    QStringLiteral("&About"), QStringLiteral("-"),
                                    QStringLiteral("&Shutdown Server")}));
    // The default action, Server Console, is the first command; after it come Server Config, About
    // and Shutdown Server.
    QCOMPARE(console->TrayMenu->defaultAction(), commands[0]);

    commands[1]->trigger();
    QCOMPARE(admin.opened, QStringList{QStringLiteral("ShowServerConfig")});
    commands[2]->trigger();
    QVERIFY(console->findChild<frmAbout*>());
    // Server Console brings the minimised console back to normal and visible.
    commands[0]->trigger();
    QVERIFY(!console->isMinimized());
    QVERIFY(console->isVisible());
    // Shutdown with nobody connected ends with code 0 and removes the tray icon.
    commands[3]->trigger();
    QCOMPARE(m_ended, std::optional<int>(0));
    QVERIFY(!console->IconEvent);
    // After shutdown any About left is not a visible direct child of the console.
    QVERIFY(!console->findChild<frmAbout*>(QString(), Qt::FindDirectChildrenOnly) ||
            !console->findChild<frmAbout*>()->isVisible());
}

void tst_startup::savedPlacementOpensOnTheScreen_data()
{
    QTest::addColumn<QString>("placement");
    // 30000 by 22500 twips is 2000 by 1500 pixels at 15 twips a pixel, more than the screen.
    QTest::newRow("larger than the screen") << QStringLiteral("3000,6000,30000,22500,0");
    QTest::newRow("below the screen") << QStringLiteral("15000,1500,7500,6000,0");
    // Where a run at a smaller font left a console centred on a 1366 x 768 screen.
    QTest::newRow("saved by a run at a smaller font") << QStringLiteral("2775,5730,9015,6180,0");
}

// A saved placement that would leave the console partly off the screen is moved onto it, and
// one larger than the screen is held to it: the whole frame shows, title bar and status bar.
void tst_startup::savedPlacementOpensOnTheScreen()
{
    QFETCH(QString, placement);
    qm::keepWindowsOnScreen();
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    qm::RegistryStore().createKey(WindowPosKey);
    qm::RegistryStore().setValue(WindowPosKey, QStringLiteral("ServerConsole"), placement);
    console.GetWindowPosition(console);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    // frameOffScreen gives an empty string when the whole frame, title bar included, lies on the
    // screen, and otherwise describes what does not.
    const QString offScreen = frameOffScreen(console);
    QVERIFY2(offScreen.isEmpty(), qPrintable(offScreen));
}

void tst_startup::restartsWhereItWas_data()
{
    QTest::addColumn<QString>("placement");
    QTest::addColumn<QString>("saved");
    const QString normal = QStringLiteral("1500,3000,7500,6000,0");
    QTest::newRow("normal") << normal << normal;
    QTest::newRow("at the corner") << QStringLiteral("0,0,7500,6000,0") << QStringLiteral("0,0,7500,6000,0");
    QTest::newRow("minimised") << QStringLiteral("1500,3000,7500,6000,1")
                               << QStringLiteral("1500,3000,7500,6000,1");
    // Left where no screen is, as by a screen since taken away.
    QTest::newRow("minimised off the screen")
        << QStringLiteral("3000,45000,7500,6000,1") << QStringLiteral("3000,45000,7500,6000,1");
    // The console never stays maximised: it opens in its normal state.
    QTest::newRow("maximised") << QStringLiteral("1500,3000,7500,6000,2") << normal;
}

// Started, shut down and started again, the console opens where it was: its placement is saved
// as it was restored however the window system frames it, and a console restored minimised or
// maximised keeps its normal placement, a minimised one even off the screen.
void tst_startup::restartsWhereItWas()
{
    QFETCH(QString, placement);
    QFETCH(QString, saved);
    qm::keepWindowsOnScreen();
    // A console restored minimised starts in the tray, which tests stand in for.
    SysTray::StandInForNotificationArea(true);
    const auto noTray = qScopeGuard([] { SysTray::StandInForNotificationArea(false); });
    TempDataRoot root;
    QVERIFY2(root.isValid(), qPrintable(root.error()));
    qm::RegistryStore().createKey(WindowPosKey);
    qm::RegistryStore().setValue(WindowPosKey, QStringLiteral("ServerConsole"), placement);
    // The second run starts from what the first one saved, and must save the same again.
    for (int run = 0; run < 2; ++run) {
        const std::unique_ptr<ServerConsole> console = makeConsole(root.path());
        QVERIFY(console->Form_Load());
        // Restored minimised, the console is not visible and there is no window to wait for.
        if (console->isVisible())
            QVERIFY(QTest::qWaitForWindowExposed(console.get()));
        QCoreApplication::processEvents();
        console->close();
        QCOMPARE(m_ended, std::optional<int>(0));
        m_ended.reset();
        QlmDB::CloseDatabase();
        QCOMPARE(setting(QStringLiteral("ServerConsole"), WindowPosKey), saved);
    }
}

void tst_startup::comesToItsNormalStateWhereItWasPlaced_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QPoint>("place");
    // Places a pixel apart, so that each fraction a scale of 4/3 or 3/2 gives one falls on shows.
    for (int state : {1, 2}) {
        for (int step = 0; step < 3; ++step) {
            QTest::addRow("%s at +%d", state == 1 ? "minimised" : "maximised", step)
                << state << QPoint(200 + step, 100 + step);
        }
    }
    // Left where no screen is, as by a screen since taken away.
    QTest::newRow("minimised off the screen") << 1 << QPoint(3000, 200);
}

// A console restored minimised or maximised comes to its normal state where its saved placement
// puts it, and saves that placement again, however the window system frames it and whatever the
// scale; one saved off the screen comes onto it.
void tst_startup::comesToItsNormalStateWhereItWasPlaced()
{
    QFETCH(int, state);
    QFETCH(QPoint, place);
    qm::keepWindowsOnScreen();
    TempDataRoot root;
    QVERIFY2(root.isValid(), qPrintable(root.error()));
    // Top comes before left: at 15 twips a pixel, place (200, 100) gives 1500,3000,7500,6000
    // followed by the state.
    const QString placement = QStringLiteral("%1,%2,7500,6000,")
                                  .arg(qm::pixelsToTwips(place.y()))
                                  .arg(qm::pixelsToTwips(place.x()));
    qm::RegistryStore().createKey(WindowPosKey);
    qm::RegistryStore().setValue(WindowPosKey, QStringLiteral("ServerConsole"),
                                 placement + QString::number(state));
    const std::unique_ptr<ServerConsole> console = makeConsole(root.path());
    QVERIFY(console->Form_Load());
    // The operator brings the minimised one back; the maximised one comes back by itself.
    if (state == 1)
        console->showNormal();
    // The maximised one leaves that state without help; QTRY_COMPARE waits for either to reach it.
    QTRY_COMPARE(console->windowState(), Qt::WindowNoState);
    QVERIFY(QTest::qWaitForWindowExposed(console.get()));
    QCoreApplication::processEvents();
    // Only a place left of the screen's right edge must be kept exactly; the off-screen row only
    // has to end up fully on the screen.
    if (place.x() < console->screen()->availableGeometry().right()) {
        QTRY_COMPARE(console->pos(), place);
        console->close();
        // Closed in its normal state, the console saves the same placement with state 0.
        QCOMPARE(setting(QStringLiteral("ServerConsole"), WindowPosKey), placement + u'0');
    } else {
        QTRY_VERIFY2(frameOffScreen(*console).isEmpty(), qPrintable(frameOffScreen(*console)));
        console->close();
    }
    QCOMPARE(m_ended, std::optional<int>(0));
}

// A console nearly as high as the free area of its screen, with its frame on it, restarts where
// it was: held to the screen by the frame it is expected to get as it shows, a frame as high as a
// title bar in its font, it is put back by the frame it got, which fits.
void tst_startup::nearlyAsHighAsTheScreenRestartsWhereItWas()
{
    qm::keepWindowsOnScreen();
    TempDataRoot root;
    QVERIFY2(root.isValid(), qPrintable(root.error()));
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    // 40 pixels in and 6 down from the free area, 20 pixels less high than it, so a title bar
    // taller than 14 pixels would not fit.
    const QRect place(free.left() + 40, free.top() + 6, 500, free.height() - 20);
    const QString placement = QStringLiteral("%1,%2,%3,%4,0")
                                  .arg(qm::pixelsToTwips(place.top()))
                                  .arg(qm::pixelsToTwips(place.left()))
                                  .arg(qm::pixelsToTwips(place.width()))
                                  .arg(qm::pixelsToTwips(place.height()));
    qm::RegistryStore().createKey(WindowPosKey);
    qm::RegistryStore().setValue(WindowPosKey, QStringLiteral("ServerConsole"), placement);
    for (int run = 0; run < 2; ++run) {
        const std::unique_ptr<ServerConsole> console = makeConsole(root.path());
        QVERIFY(console->Form_Load());
        QVERIFY(QTest::qWaitForWindowExposed(console.get()));
        QCoreApplication::processEvents();
        QVERIFY2(frameOffScreen(*console).isEmpty(), qPrintable(frameOffScreen(*console)));
        // Both runs open at exactly the saved place and size, and save the same value again.
        QCOMPARE(QRect(console->pos(), console->size()), place);
        console->close();
        QCOMPARE(m_ended, std::optional<int>(0));
        m_ended.reset();
        QlmDB::CloseDatabase();
        QCOMPARE(setting(QStringLiteral("ServerConsole"), WindowPosKey), placement);
    }
}

// Made as small as the frame of any one tab allows, the console keeps that size whichever tab
// is shown afterwards: no tab's frame asks for more room than the others.
void tst_startup::smallestSizeOfOneTabHoldsForEveryTab()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    console.ShowAgentTab = true;
    console.ApplyOptions();
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    const auto settle = [] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    for (int smallest = 0; smallest < console.Tabs->count(); ++smallest) {
        console.Tabs->setCurrentIndex(smallest);
        settle();
        // Asking for 1 x 1 leaves the console at the smallest size the current tab allows.
        console.resize(1, 1);
        settle();
        const QSize given = console.size();
        for (int tab = 0; tab < console.Tabs->count(); ++tab) {
            console.Tabs->setCurrentIndex(tab);
            settle();
            // The message names the tab that set the smallest size, the tab shown, and both sizes.
            QVERIFY2(console.size() == given,
                     qPrintable(QStringLiteral("smallest with \"%1\": %2 x %3, with \"%4\": %5 x %6")
                                    .arg(console.Tabs->tabText(smallest))
                                    .arg(given.width())
                                    .arg(given.height())
                                    .arg(console.Tabs->tabText(tab))
                                    .arg(console.size().width())
                                    .arg(console.size().height())));
        }
    }
}

// About takes its place before it shows: a window system takes the place of a window shown but
// not yet framed as that of its client area, which would put its title bar over the console's.
void tst_startup::aboutIsPlacedBeforeItShows()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    console.move(100, 100);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));

    // Records where the first frmAbout to get a Show event stands at that moment.
    struct FirstShow : QObject {
        std::optional<QPoint> at;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show && !at && qobject_cast<frmAbout*>(watched))
                at = static_cast<QWidget*>(watched)->pos();
            // Returning false lets each event go on to its receiver.
            return false;
        }
    } watcher;
    qApp->installEventFilter(&watcher);
    console.mnuAbout_Click();
    qApp->removeEventFilter(&watcher);
    // About is placed 30 twips right of the console's left and 300 twips below its top.
    const QPoint expected = console.pos() + QPoint(qm::twipsToPixels(30), qm::twipsToPixels(300));
    QCOMPARE(watcher.at, std::optional<QPoint>(expected));
    auto* about = console.findChild<frmAbout*>();
    QVERIFY(about && about->isVisible());
    // It stays where it stood as it showed.
    QCOMPARE(about->pos(), expected);
}

// While the console asks whether to shut down, the question blocks the console alone, so the
// tray icon still takes clicks; minimised with the console, a double-click on the icon brings
// both back, the question in front.
void tst_startup::shutdownQuestionComesBackFromTheTray()
{
    const std::unique_ptr<ConsoleFixture> f = shutdownFixture();
    QVERIFY(f);
    ServerConsole& console = f->console();
    console.InitTrayIcon();
    f->addUser(QStringLiteral("Anna"), QStringLiteral("*"), QStringLiteral("Students"));
    const std::unique_ptr<LoopbackClient> anna = logOn(*f, QStringLiteral("Anna"));
    QVERIFY(anna);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    // Stands for the tray icon's own window.
    QPushButton tray(QStringLiteral("Tray"));
    tray.move(500, 500);
    tray.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tray));
    QSignalSpy trayClicks(&tray, &QPushButton::clicked);

    // The real message box comes back with no responder, so the question shows and blocks; the
    // guard puts the scripted boxes back for cleanup.
    qm::installMsgBoxWindow();
    qm::setMsgBoxResponder({});
    const auto scripted = qScopeGuard([this] { m_boxes.install(); });
    QStringList seen;
    QTimer poll;
    // Every 10 ms, until the question is found as the active modal widget; the first time it is,
    // the timer stops.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        if (box->parentWidget() != &console)
            seen << QStringLiteral("not the console's");
        QTest::mouseClick(&tray, Qt::LeftButton);
        console.showMinimized();
        box->showMinimized();
        QCoreApplication::processEvents();
        // A left double-click on the tray icon, sent directly, must bring back both the console
        // and the question.
        Q_EMIT console.IconEvent->MouseDblClick(SysTray::LeftButton, SysTray::IconId);
        QCoreApplication::processEvents();
        if (!console.isVisible() || console.isMinimized())
            seen << QStringLiteral("console not back");
        if (!box->isVisible() || box->isMinimized())
            seen << QStringLiteral("question not back");
        // Answering No ends the question's loop, so ShutdownServer returns with cancel set.
        box->button(QMessageBox::No)->click();
    });
    poll.start(10);
    bool cancel = false;
    // Blocks in the question's event loop, where the poll timer runs and answers it.
    console.ShutdownServer(cancel);
    QVERIFY(cancel);
    QCOMPARE(seen, QStringList());
    QCOMPARE(trayClicks.size(), 1);
}

QTEST_MAIN(tst_startup)
#include "tst_startup.moc"
