#include "platform/RegistryStore.h"
#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"
#include "server/console/ServerConsole.h"
#include "server/console/SysTray.h"
#include "storage/QlmDB.h"
#include "support/ProgramOrder.h"
#include "support/TempDataRoot.h"
#include "support/TempRegistry.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <memory>
#include <optional>

namespace {

const QString SettingsKey = QStringLiteral("Software\\Morvantel Inc\\Quillmere");
const QString WindowPosKey = SettingsKey + QStringLiteral("\\WindowPos");
const QString ConsoleName = QStringLiteral("ServerConsole");
const QString ServerConsoleCommand = QStringLiteral("&Server Console");
const QString ShutdownCommand = QStringLiteral("&Shutdown Server");

// The frame the stand-in window manager puts round each window of its own: not the one the
// style would draw, so that a window placed by a guessed frame shows it.
const QMargins ManagerFrame(3, 22, 3, 4);

// How the console was shut down, and so how it is to come back.
enum class Shutdown {
    // From the File menu in its normal state.
    Normal,
    // Minimised to the tray, shut down from the tray menu, brought back with "Server Console".
    FromTheTray,
};

// What the stand-in window manager does with a window the program hides, as real ones do.
enum class Withdrawal {
    // Says nothing of its frame any more.
    SaysNothing,
    // Says it has no frame.
    SaysNoFrame,
    // Tells a window hidden while minimised that it is in its normal state.
    TellsItNormal,
    // Moves the hidden window's client area to where the corner of its frame was.
    MovesItToItsFrame,
};

QString placement(QPoint frame, QSize size, int state)
{
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(qm::pixelsToTwips(frame.y()))
        .arg(qm::pixelsToTwips(frame.x()))
        .arg(qm::pixelsToTwips(size.width()))
        .arg(qm::pixelsToTwips(size.height()))
        .arg(state);
}

// The placement a console shut down with its frame at place in the state leaves.
void savePlacement(QRect place, int state)
{
    qm::RegistryStore().createKey(WindowPosKey);
    qm::RegistryStore().setValue(WindowPosKey, ConsoleName, placement(place.topLeft(), place.size(), state));
}

QString savedPlacement()
{
    return qm::RegistryStore().value(WindowPosKey, ConsoleName);
}

QString shownAt(const QWidget& window)
{
    const QRect client = window.geometry();
    return QStringLiteral("(%1, %2) %3x%4")
        .arg(client.x())
        .arg(client.y())
        .arg(client.width())
        .arg(client.height());
}

// Picks the entry of the tray menu as the operator would; false, with the entries there are,
// when the menu has none of that caption.
bool pickFromTray(const ServerConsole& console, const QString& caption)
{
    QStringList captions;
    for (QAction* action : console.TrayMenu->actions()) {
        if (action->text() == caption) {
            action->trigger();
            return true;
        }
        captions.append(action->text());
    }
    qWarning("The tray menu has no \"%s\" among: %s", qPrintable(caption), qPrintable(captions.join(u'|')));
    return false;
}

// How a window placed in its normal state comes to be minimised.
enum class Minimising {
    None,
    // By the operator, once it is framed.
    ByTheOperator,
};

// The window manager's doings with a window that the program has just hidden.
void withdraw(QWidget& window, Withdrawal withdrawal)
{
    QWindow& handle = *window.windowHandle();
    if (withdrawal == Withdrawal::TellsItNormal)
        handle.setWindowStates(Qt::WindowNoState);
    else if (withdrawal == Withdrawal::MovesItToItsFrame)
        handle.setPosition(handle.position() - QPoint(ManagerFrame.left(), ManagerFrame.top()));
    QCoreApplication::processEvents();
}

} // namespace

// The console restarts with its client area on the pixels it had, however it was shut down and
// however often, at the screen's scale (the test runs at 96, 128 and 144 DPI). The offscreen
// platform frames no window; a stand-in for a window manager says, as an X window manager does,
// that it has put a frame round each window once the window is on the screen, while Qt's own
// reading of the frame stays empty, as one read before the window manager framed the window does.
// The offscreen platform has no notification area either: tests stand in for one.
class tst_placement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void restartsWithItsClientAreaWhereItWas_data();
    void restartsWithItsClientAreaWhereItWas();
    void withoutATrayTheConsoleStaysOnTheScreen_data();
    void withoutATrayTheConsoleStaysOnTheScreen();
    void windowsShownNotNormalOpenWhereTheyWerePlaced_data();
    void windowsShownNotNormalOpenWhereTheyWerePlaced();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<ServerConsole> startConsole(const TempDataRoot& root);
    // A place for a window's frame that no scale puts on the screen's pixels whole, well inside
    // the free area, and a size for it.
    static QRect somePlace();

    std::unique_ptr<TempRegistry> m_registry;
    std::optional<int> m_ended;
    Withdrawal m_withdrawal = Withdrawal::SaysNothing;
    // The window states the console was in each time it came on the screen.
    QList<Qt::WindowStates> m_shownStates;
};

void tst_placement::initTestCase()
{
    qm::keepWindowsOnScreen();
    qm::setFrameReader([this](const QWidget& window) -> std::optional<QMargins> {
        const QWindow* handle = window.windowHandle();
        const Qt::WindowType type = window.windowType();
        if (!handle || (type != Qt::Window && type != Qt::Dialog) ||
            window.windowFlags().testFlag(Qt::FramelessWindowHint))
            return std::nullopt;
        if (!handle->isExposed()) {
            if (m_withdrawal == Withdrawal::SaysNoFrame &&
                window.testAttribute(Qt::WA_WState_ExplicitShowHide))
                return QMargins();
            return std::nullopt;
        }
        return ManagerFrame;
    });
}

void tst_placement::init()
{
    m_registry = std::make_unique<TempRegistry>();
    QVERIFY(m_registry->isValid());
    qputenv("QUILLMERE_CLIENT_PORT", "0");
    qputenv("QUILLMERE_AGENT_PORT", "0");
    ServerConsole::SettingsKeyPath = SettingsKey;
    SysTray::StandInForNotificationArea(true);
    m_ended.reset();
    m_withdrawal = Withdrawal::SaysNothing;
    m_shownStates.clear();
}

void tst_placement::cleanup()
{
    SysTray::StandInForNotificationArea(false);
    QlmDB::CloseDatabase();
    qunsetenv("QUILLMERE_CLIENT_PORT");
    qunsetenv("QUILLMERE_AGENT_PORT");
    m_registry.reset();
}

bool tst_placement::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && static_cast<QWidget*>(watched)->isVisible())
        m_shownStates.append(static_cast<QWidget*>(watched)->windowState());
    return false;
}

std::unique_ptr<ServerConsole> tst_placement::startConsole(const TempDataRoot& root)
{
    auto console = std::make_unique<ServerConsole>();
    console->installEventFilter(this);
    console->ProgramFolder = root.path();
    console->EndProgram = [this](int code) { m_ended = code; };
    if (!console->Form_Load())
        return nullptr;
    return console;
}

QRect tst_placement::somePlace()
{
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    return {free.topLeft() + QPoint(free.width() / 7 + 1, free.height() / 9 + 2),
            QSize(free.width() * 2 / 3, free.height() * 2 / 3)};
}

void tst_placement::restartsWithItsClientAreaWhereItWas_data()
{
    QTest::addColumn<int>("savedState");
    QTest::addColumn<Shutdown>("shutdown");
    QTest::addColumn<int>("stateSaved");
    QTest::addColumn<Withdrawal>("withdrawal");
    QTest::newRow("normal") << 0 << Shutdown::Normal << 0 << Withdrawal::SaysNothing;
    QTest::newRow("saved maximised") << 2 << Shutdown::Normal << 0 << Withdrawal::SaysNothing;
    struct Manager {
        const char* name;
        Withdrawal withdrawal;
    };
    constexpr Manager managers[] = {
        {"says nothing of a hidden window", Withdrawal::SaysNothing},
        {"says a hidden window has no frame", Withdrawal::SaysNoFrame},
        {"tells a window hidden minimised it is normal", Withdrawal::TellsItNormal},
        {"moves a hidden window to its frame's corner", Withdrawal::MovesItToItsFrame},
    };
    for (const Manager& manager : managers) {
        QTest::addRow("saved minimised, back from the tray; the manager %s", manager.name)
            << 1 << Shutdown::FromTheTray << 1 << manager.withdrawal;
        QTest::addRow("to the tray and back; the manager %s", manager.name)
            << 0 << Shutdown::FromTheTray << 1 << manager.withdrawal;
    }
}

void tst_placement::restartsWithItsClientAreaWhereItWas()
{
    QFETCH(int, savedState);
    QFETCH(Shutdown, shutdown);
    QFETCH(int, stateSaved);
    QFETCH(Withdrawal, withdrawal);
    m_withdrawal = withdrawal;
    TempDataRoot root;
    QVERIFY2(root.isValid(), qPrintable(root.error()));
    const QRect place = somePlace();
    savePlacement(place, savedState);
    const QRect clientArea(place.topLeft() + QPoint(ManagerFrame.left(), ManagerFrame.top()), place.size());
    const auto whereItWas = [&clientArea](const ServerConsole& console, const char* when) {
        return QStringLiteral("%1: client area at %2 where it was at (%3, %4)")
            .arg(QLatin1String(when), shownAt(console))
            .arg(clientArea.x())
            .arg(clientArea.y());
    };

    constexpr int Runs = 3;
    for (int run = 1; run <= Runs; ++run) {
        m_shownStates.clear();
        const std::unique_ptr<ServerConsole> console = startConsole(root);
        QVERIFY(console);
        if (savedState == 1 || (shutdown == Shutdown::FromTheTray && run > 1)) {
            QVERIFY2(!console->isVisible(), "a console saved minimised is on the screen, not in the tray");
            QVERIFY(console->ConsoleMinimized());
            QVERIFY(pickFromTray(*console, ServerConsoleCommand));
        }
        QVERIFY(QTest::qWaitForWindowExposed(console.get()));
        QTRY_COMPARE(console->windowState(), Qt::WindowNoState);
        QTRY_VERIFY2(console->geometry() == clientArea, qPrintable(whereItWas(*console, "restarted")));
        QVERIFY2(m_shownStates == QList<Qt::WindowStates>{Qt::WindowNoState},
                 qPrintable(QStringLiteral("the console came on the screen in the states %1")
                                .arg(QDebug::toString(m_shownStates))));
        if (shutdown == Shutdown::FromTheTray) {
            // A trip to the tray and back, then to the tray and a shutdown from there.
            for (int trip = 1; trip <= 2; ++trip) {
                console->showMinimized();
                QTRY_VERIFY2(!console->isVisible(), "minimising left the console on the screen");
                withdraw(*console, withdrawal);
                if (trip == 2)
                    break;
                QVERIFY(pickFromTray(*console, ServerConsoleCommand));
                QVERIFY(QTest::qWaitForWindowExposed(console.get()));
                QTRY_COMPARE(console->windowState(), Qt::WindowNoState);
                QTRY_VERIFY2(console->geometry() == clientArea,
                             qPrintable(whereItWas(*console, "back from the tray")));
            }
            QVERIFY(pickFromTray(*console, ShutdownCommand));
        } else {
            console->close();
        }
        QCOMPARE(m_ended, std::optional<int>(0));
        m_ended.reset();
        QlmDB::CloseDatabase();
        QVERIFY2(savedPlacement() == placement(place.topLeft(), place.size(), stateSaved),
                 qPrintable(QStringLiteral("run %1 saved %2").arg(run).arg(savedPlacement())));
    }
}

void tst_placement::withoutATrayTheConsoleStaysOnTheScreen_data()
{
    QTest::addColumn<int>("savedState");
    QTest::addColumn<bool>("minimised");
    QTest::newRow("saved minimised") << 1 << false;
    QTest::newRow("minimised by the operator") << 0 << true;
}

// Where no notification area is offered (Wayland desktops among them), nothing could bring a
// console back from the tray, and a minimised one may have no way back either.
void tst_placement::withoutATrayTheConsoleStaysOnTheScreen()
{
    QFETCH(int, savedState);
    QFETCH(bool, minimised);
    SysTray::StandInForNotificationArea(false);
    TempDataRoot root;
    QVERIFY2(root.isValid(), qPrintable(root.error()));
    const QRect place = somePlace();
    savePlacement(place, savedState);
    const std::unique_ptr<ServerConsole> console = startConsole(root);
    QVERIFY(console);
    if (minimised) {
        console->showMinimized();
        QTRY_VERIFY(console->isMinimized());
        // The console's handling of the change is queued before this.
        QVERIFY(qm::test::deferredWorkRan());
        QVERIFY2(console->isVisible(), "the console went to a tray that is not there");
    } else {
        QVERIFY2(console->isVisible(), "the console saved minimised started hidden");
        QVERIFY2(!console->isMinimized(), "the console saved minimised started minimised");
        QVERIFY(QTest::qWaitForWindowExposed(console.get()));
        QTRY_COMPARE(console->geometry().size(), place.size());
    }
}

void tst_placement::windowsShownNotNormalOpenWhereTheyWerePlaced_data()
{
    QTest::addColumn<Qt::WindowState>("shownAs");
    QTest::addColumn<Minimising>("minimising");
    QTest::addColumn<bool>("hiddenMeanwhile");
    QTest::addColumn<Withdrawal>("withdrawal");
    QTest::newRow("shown minimised") << Qt::WindowMinimized << Minimising::None << false
                                     << Withdrawal::SaysNothing;
    QTest::newRow("shown minimised, hidden meanwhile")
        << Qt::WindowMinimized << Minimising::None << true << Withdrawal::SaysNothing;
    QTest::newRow("shown minimised, hidden and told normal meanwhile")
        << Qt::WindowMinimized << Minimising::None << true << Withdrawal::TellsItNormal;
    QTest::newRow("shown maximised") << Qt::WindowMaximized << Minimising::None << false
                                     << Withdrawal::SaysNothing;
    QTest::newRow("minimised by the operator, hidden and moved meanwhile")
        << Qt::WindowNoState << Minimising::ByTheOperator << true << Withdrawal::MovesItToItsFrame;
}

// A window the program places and shows minimised or maximised, or that the operator minimises,
// takes the place it was given once it comes to its normal state, hidden
// meanwhile (as to a tray) or not, wherever the window manager put the hidden window.
void tst_placement::windowsShownNotNormalOpenWhereTheyWerePlaced()
{
    QFETCH(Qt::WindowState, shownAs);
    QFETCH(Minimising, minimising);
    QFETCH(bool, hiddenMeanwhile);
    QFETCH(Withdrawal, withdrawal);
    const QRect place = somePlace();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Placed"));
    window.resize(place.size());
    window.move(place.topLeft());
    window.setWindowState(shownAs);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (minimising == Minimising::ByTheOperator) {
        const QPoint clientArea = place.topLeft() + QPoint(ManagerFrame.left(), ManagerFrame.top());
        QTRY_COMPARE(window.geometry(), QRect(clientArea, place.size()));
        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());
    }
    if (hiddenMeanwhile) {
        window.hide();
        withdraw(window, withdrawal);
    }
    window.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint clientArea = place.topLeft() + QPoint(ManagerFrame.left(), ManagerFrame.top());
    QTRY_VERIFY2(window.geometry() == QRect(clientArea, place.size()),
                 qPrintable(QStringLiteral("client area at %1 where its frame was placed at (%2, %3)")
                                .arg(shownAt(window))
                                .arg(place.x())
                                .arg(place.y())));
}

QTEST_MAIN(tst_placement)
#include "tst_placement.moc"
