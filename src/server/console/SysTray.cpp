/*
 * Wraps a Qt tray icon whose image, tip and popup menu are kept on this object, so they outlive
 * the icon itself. SetInTray(true) makes a QSystemTrayIcon and copies the kept values onto it, and
 * SetInTray(false) destroys it. Icon activations go to modSysTray::TrayWindowProc, and balloon
 * clicks go to BalloonClick.
 */
#include "server/console/SysTray.h"

#include "platform/DrawnIcon.h"
#include "server/console/modSysTray.h"

#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace {

constexpr int BalloonTimeoutMs = 10000;
// The sizes notification areas ask for.
constexpr int BuiltInIconSizes[] = {16, 22, 24, 32, 48, 64};

// Shared by every SysTray: while set, IconVisible counts an added icon as visible even when no
// QSystemTrayIcon was made.
bool standInArea = false;

// Keeps field - 1 characters: a field of 64 keeps the first 63.
QString cutToField(const QString& text, int field)
{
    return text.left(field - 1);
}

// Codes 1, 2 and 3 give information, warning and critical; any other code gives no icon.
QSystemTrayIcon::MessageIcon balloonIcon(int code)
{
    switch (code) {
    case 1: return QSystemTrayIcon::Information;
    case 2: return QSystemTrayIcon::Warning;
    case 3: return QSystemTrayIcon::Critical;
    default: return QSystemTrayIcon::NoIcon;
    }
}

} // namespace

SysTray::SysTray(QObject* parent) : QObject(parent), m_trayIcon(BuiltInIcon())
{
}

QIcon SysTray::BuiltInIcon()
{
    static const QIcon icon = qm::drawnIcon(BuiltInIconSizes, [](QPainter& painter) {
        painter.setPen(QPen(QColor(0x1B, 0x5E, 0x20), 1));
        painter.setBrush(QColor(0x43, 0xA0, 0x47));
        painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(4.2, 8.4), QPointF(7, 11.2), QPointF(12, 5.2)}));
    });
    return icon;
}

SysTray::~SysTray()
{
    SetInTray(false);
}

void SysTray::SetTrayIcon(const QString& pictureFile)
{
    // Only a readable .ico file replaces the image; anything else keeps the current one.
    QImageReader reader(pictureFile);
    if (reader.format() != "ico" || !reader.canRead())
        return;
    const QIcon icon(pictureFile);
    if (icon.isNull())
        return;
    m_trayIcon = icon;
    // A live icon takes the new image at once; otherwise addIcon applies it when the icon is made.
    if (m_icon) {
        m_icon->setIcon(m_trayIcon);
        m_icon->show();
    }
}

void SysTray::SetTrayTip(const QString& tip)
{
    m_trayTip = tip;
    if (m_icon)
        m_icon->setToolTip(cutToField(m_trayTip, TipField));
}

void SysTray::SetInTray(bool inTray)
{
    // A repeated request does nothing, so addIcon never runs over an icon that exists.
    if (inTray == m_inTray)
        return;
    if (inTray)
        addIcon();
    else if (m_shown)
        deleteIcon();
    m_inTray = inTray;
}

void SysTray::SetPopupMenu(QMenu* menu)
{
    m_menu = menu;
    if (m_icon)
        m_icon->setContextMenu(menu);
}

bool SysTray::IconVisible() const
{
    return m_shown && (standInArea || (m_icon && m_icon->isVisible()));
}

void SysTray::StandInForNotificationArea(bool standIn)
{
    standInArea = standIn;
}

void SysTray::PopupBalloon(const QString& message, const QString& title, int icon)
{
    // Balloons go only to a real icon while in the tray.
    if (!m_inTray || !m_icon)
        return;
    // A new balloon replaces the one showing.
    m_icon->showMessage(cutToField(title, BalloonTitleField), cutToField(message, BalloonTextField),
                        balloonIcon(icon), BalloonTimeoutMs);
}

void SysTray::addIcon()
{
    // Set before the availability check, so a console with no notification area still reads as
    // shown and can later be taken out.
    m_shown = true;
    // No notification area: the state changes as if the icon were there, but none is made.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_icon = std::make_unique<QSystemTrayIcon>();
    m_icon->setIcon(m_trayIcon);
    m_icon->setToolTip(cutToField(m_trayTip, TipField));
    m_icon->setContextMenu(m_menu);
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { modSysTray::TrayWindowProc(*this, reason); });
    connect(m_icon.get(), &QSystemTrayIcon::messageClicked, this, &SysTray::BalloonClick);
    m_icon->show();
}

void SysTray::deleteIcon()
{
    m_icon.reset();
    m_shown = false;
}
