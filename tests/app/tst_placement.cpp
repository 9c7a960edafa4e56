#include "platform/RegistryStore.h"
#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"
#include "server/console/ServerConsole.h"
#include "storage/QlmDB.h"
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

QString placement(QPoint frame, QSize size, int state)
{
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(qm::pixelsToTwips(frame.y()))
        .arg(qm::pixelsToTwips(frame.x()))
        .arg(qm::pixelsToTwips(size.width()))
        .arg(qm::pixelsToTwips(size.height()))
        .arg(state);
}

QString savedPlacement()
{
    return qm::RegistryStore().value(WindowPosKey, ConsoleName);
}

QAction* trayCommand(const ServerConsole& console, const QString& caption)
{
    for (QAction* action : console.TrayMenu->actions()) {
        if (action->text() == caption)
            return action;
    }
    return nullptr;
}

} // namespace

// The console restarts with its client area on the pixels it had, however it was shut down and
// however often, at the screen's scale (the test runs at 96, 128 and 144 DPI). The offscreen
// platform frames no window; a stand-in for a window manager says, as an X window manager does,
// that it has put a frame round each window once the window is on the screen, while Qt's own
// reading of the frame stays empty, as one read before the window manager framed the window does.
class tst_placement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void restartsWithItsClientAreaWhereItWas_data();
    void restartsWithItsClientAreaWhereItWas();

private:
    std::unique_ptr<ServerConsole> startConsole(const TempDataRoot& root);

    std::unique_ptr<TempRegistry> m_registry;
    std::optional<int> m_ended;
};

void tst_placement::initTestCase()
{
    qm::keepWindowsOnScreen();
    qm::setFrameReader([](const QWidget& window) -> std::optional<QMargins> {
        const QWindow* handle = window.windowHandle();
        const Qt::WindowType type = window.windowType();
        if (!handle || !handle->isExposed() || (type != Qt::Window && type != Qt::Dialog) ||
            window.windowFlags().testFlag(Qt::FramelessWindowHint))
            return std::nullopt;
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
    m_ended.reset();
}

void tst_placement::cleanup()
{
    QlmDB::CloseDatabase();
    qunsetenv("QUILLMERE_CLIENT_PORT");
    qunsetenv("QUILLMERE_AGENT_PORT");
    m_registry.reset();
}

std::unique_ptr<ServerConsole> tst_placement::startConsole(const TempDataRoot& root)
{
    auto console = std::make_unique<ServerConsole>();
    console->ProgramFolder = root.path();
    console->EndProgram = [this](int code) { m_ended = code; };
    if (!console->Form_Load())
        return nullptr;
    return console;
}

void tst_placement::restartsWithItsClientAreaWhereItWas_data()
{
    QTest::addColumn<int>("savedState");
    QTest::addColumn<Shutdown>("shutdown");
    QTest::addColumn<int>("stateSaved");
    QTest::newRow("normal") << 0 << Shutdown::Normal << 0;
    QTest::newRow("saved maximised") << 2 << Shutdown::Normal << 0;
    QTest::newRow("saved minimised, back from the tray") << 1 << Shutdown::FromTheTray << 1;
    QTest::newRow("to the tray and back") << 0 << Shutdown::FromTheTray << 1;
}

void tst_placement::restartsWithItsClientAreaWhereItWas()
{
    QFETCH(int, savedState);
    QFETCH(Shutdown, shutdown);
    QFETCH(int, stateSaved);
    TempDataRoot root;
    QVERIFY2(root.isValid(), qPrintable(root.error()));
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    // A place that no scale puts on the screen's pixels whole, well inside the free area.
    const QPoint frame = free.topLeft() + QPoint(free.width() / 7 + 1, free.height() / 9 + 2);
    const QSize size(free.width() * 2 / 3, free.height() * 2 / 3);
    qm::RegistryStore().createKey(WindowPosKey);
    qm::RegistryStore().setValue(WindowPosKey, ConsoleName, placement(frame, size, savedState));
    const QPoint clientArea = frame + QPoint(ManagerFrame.left(), ManagerFrame.top());

    constexpr int Runs = 3;
    for (int run = 1; run <= Runs; ++run) {
        const std::unique_ptr<ServerConsole> console = startConsole(root);
        QVERIFY(console);
        if (console->isMinimized()) {
            // Offscreen there is no notification area to hide the console to: it is hidden here
            // as minimising hides it there, and brought back with the tray menu's command.
            console->hide();
            QCoreApplication::processEvents();
            trayCommand(*console, QStringLiteral("&Server Console"))->trigger();
        }
        QVERIFY(QTest::qWaitForWindowExposed(console.get()));
        QTRY_COMPARE(console->windowState(), Qt::WindowNoState);
        const auto shown = [&console] { return QRect(console->geometry().topLeft(), console->size()); };
        QTRY_COMPARE(shown(), QRect(clientArea, size));
        if (shutdown == Shutdown::FromTheTray) {
            console->showMinimized();
            QTRY_VERIFY(console->isMinimized());
            console->hide();
            QCoreApplication::processEvents();
            trayCommand(*console, QStringLiteral("&Shutdown Server"))->trigger();
        } else {
            console->close();
        }
        QCOMPARE(m_ended, std::optional<int>(0));
        m_ended.reset();
        QlmDB::CloseDatabase();
        QVERIFY2(savedPlacement() == placement(frame, size, stateSaved),
                 qPrintable(QStringLiteral("run %1 saved %2").arg(run).arg(savedPlacement())));
    }
}

QTEST_MAIN(tst_placement)
#include "tst_placement.moc"
