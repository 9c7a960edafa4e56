// The console's tray icon, its popup menu and minimising to the tray.
#include "server/console/ServerConsole.h"

#include "platform/TwipsLayout.h"
#include "server/console/SysTray.h"
#include "server/console/modSysTray.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMoveEvent>
#include <QResizeEvent>

#include <utility>

namespace {

// The window system's moves and resizes of a drag by the operator come one after another; the
// drag is over once none has come for this long.
constexpr std::chrono::milliseconds PlacementSettles{250};

} // namespace

void ServerConsole::InitTrayIcon()
{
    TrayMenu = new QMenu(this);
    TrayMenu->setObjectName(QStringLiteral("TrayMenu"));
    for (const modSysTray::MenuEntry& entry : modSysTray::TrayMenuEntries) {
        if (!entry.caption) {
            TrayMenu->addSeparator();
            continue;
        }
        QAction* action = TrayMenu->addAction(QString::fromLatin1(entry.caption));
        const int commandId = entry.commandId;
        connect(action, &QAction::triggered, this, [this, commandId] {
            if (IconEvent)
                modSysTray::MenuCommand(*IconEvent, commandId);
        });
        if (!TrayMenu->defaultAction())
            TrayMenu->setDefaultAction(action);
    }
    m_trayMode = true;
    IconEvent = std::make_unique<SysTray>();
    // The platform shows the popup menu on a right-click itself.
    IconEvent->SetPopupMenu(TrayMenu);
    connect(IconEvent.get(), &SysTray::MouseDblClick, this, [this](qint16 button, int) {
        if (button == SysTray::LeftButton)
            showInFront();
    });
    connect(IconEvent.get(), &SysTray::MenuClick, this, &ServerConsole::IconEvent_MenuClick);
    connect(this, &ServerConsole::BalloonRequested, IconEvent.get(), &SysTray::PopupBalloon);
    // The tip is worked out as things stand at the request; only setting it waits.
    connect(this, &ServerConsole::TrayTipChanged, IconEvent.get(), [this] {
        m_trayTip = trayTipText();
        requestViews(TrayTipPart);
    });
    IconEvent->SetTrayIcon(ServerRoot + QStringLiteral("/Green Checkmark.ico"));
    IconEvent->SetFormhWnd(this);
    IconEvent->SetTrayTip(QStringLiteral("Quillmere"));
    if (ShowInTray)
        IconEvent->SetInTray(true);
}

void ServerConsole::UpdateTrayTip()
{
    m_pendingViews &= ~TrayTipPart;
    if (IconEvent)
        IconEvent->SetTrayTip(trayTipText());
}

void ServerConsole::IconEvent_MenuClick(qint16 index)
{
    switch (index) {
    case 0: showInFront(); break;
    case 1: mnuAbout_Click(); break;
    case 2: {
        bool cancel = false;
        ShutdownServer(cancel);
        break;
    }
    case 3: mnuServerConfig_Click(); break;
    default: break;
    }
}

void ServerConsole::showInFront()
{
    // Back from the tray, the console takes the place it had as it went there: the window
    // system may have moved the hidden window as it withdrew it.
    if (std::exchange(m_inTray, false) && m_trayGeometry.isValid())
        setGeometry(m_trayGeometry);
    showNormal();
    // The window manager may map it a screen pixel off the program's pixels without telling a
    // move or a resize: it is put on them once it is on the screen.
    m_settlePixels.start(PlacementSettles);
    // Shown in its normal state, as its resize handling takes it: the next minimising goes to
    // the tray.
    Form_Resize();
    raise();
    activateWindow();
    // A question of the console comes back with it, in front, where the operator can answer it.
    if (QWidget* question = QApplication::activeModalWidget(); question && question->parentWidget() == this) {
        question->showNormal();
        question->raise();
        question->activateWindow();
    }
}

void ServerConsole::ShowAsSaved()
{
    if (std::exchange(m_startMinimised, false) && IconEvent && IconEvent->IconVisible()) {
        m_inTray = true;
        m_trayMode = false;
        return;
    }
    show();
    Form_Resize();
}

void ServerConsole::Form_Resize()
{
    // A console hidden to the tray stays there until it is shown again: some window systems tell
    // the hidden window it is in its normal state once they have withdrawn it, and brought to
    // that state unseen it would be placed anew when it shows. One not shown yet still leaves a
    // saved maximised state before it shows.
    if (m_inTray)
        return;
    // Hiding is only safe while an icon is there to bring the console back; without one the
    // console stays minimised on the taskbar.
    const bool iconVisible = IconEvent && IconEvent->IconVisible();
    if (!isMinimized() || (iconVisible && !m_trayMode)) {
        if (windowState() != Qt::WindowNoState)
            setWindowState(Qt::WindowNoState);
        m_trayMode = IconEvent != nullptr;
    } else if (iconVisible) {
        // The place it comes back to is the one a shutdown from the tray saves.
        m_trayGeometry = qm::normalClientArea(*this);
        const QMargins frame = qm::frameMargins(*this);
        m_normalTwips = placementTwips(m_trayGeometry.topLeft() - QPoint(frame.left(), frame.top()),
                                       m_trayGeometry.size());
        m_inTray = true;
        hide();
        m_trayMode = false;
    }
    rememberNormalPlacement();
}

void ServerConsole::rememberNormalPlacement()
{
    // The hidden console's moves are the window system's, as it withdraws the window.
    if (!m_inTray && windowState() == Qt::WindowNoState)
        m_normalTwips = placementTwips(*this);
}

void ServerConsole::settleOnProgramPixels()
{
    if (!qm::settleOnProgramPixels(*this))
        m_settlePixels.start(PlacementSettles);
}

void ServerConsole::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitPanels();
    if (event->type() == QEvent::WindowStateChange)
        QMetaObject::invokeMethod(this, &ServerConsole::Form_Resize, Qt::QueuedConnection);
}

void ServerConsole::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    rememberNormalPlacement();
    m_settlePixels.start(PlacementSettles);
}

void ServerConsole::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    rememberNormalPlacement();
    m_settlePixels.start(PlacementSettles);
}
