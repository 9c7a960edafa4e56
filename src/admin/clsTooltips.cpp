/*
 * Stores a tip's properties and turns them into a BalloonTipWindow on the control. Every setter
 * except setActive stores its value and calls create. create deletes the current window and builds
 * a new one from all the stored properties, then passes it the stored active state.
 */
#include "admin/clsTooltips.h"

#include "admin/BalloonTipWindow.h"

namespace {

// 0 gives an invalid QColor, which leaves the system colour; any other value is read as RGB.
QColor colourOf(QRgb value)
{
    return value == 0 ? QColor() : QColor::fromRgb(value);
}

} // namespace

clsTooltips::clsTooltips(QObject* parent) : QObject(parent)
{
}

void clsTooltips::CreateBalloon(QWidget* control, const QString& text, const QString& title, int icon)
{
    m_style = Balloon;
    m_parentControl = control;
    m_tipText = text;
    m_title = title;
    m_icon = icon;
    create();
    // Activated after create, so the new window receives the change as well as the stored flag.
    setActive(true);
}

void clsTooltips::CreateTip(QWidget* control, const QString& text, const QString& title, int icon)
{
    m_style = PlainTip;
    m_parentControl = control;
    m_tipText = text;
    m_title = title;
    // Plain tips show no info icon: 1 becomes 0, as do values above 3, while 2 and 3 are kept.
    m_icon = icon == InfoIcon || icon > ErrorIcon ? NoIcon : icon;
    create();
    setActive(true);
}

void clsTooltips::Remove()
{
    // The QPointer is null once the window is gone, whether with its control or through an earlier
    // Remove, and deleting null does nothing.
    delete m_window.data();
}

void clsTooltips::setActive(bool active)
{
    m_active = active;
    if (m_window)
        m_window->setActive(active);
}

void clsTooltips::setParentControl(QWidget* control)
{
    m_parentControl = control;
    create();
}

void clsTooltips::setStyle(int style)
{
    m_style = style;
    create();
}

void clsTooltips::setCentered(bool centered)
{
    m_centered = centered;
    create();
}

void clsTooltips::setIcon(int icon)
{
    m_icon = icon;
    create();
}

void clsTooltips::setForeColor(QRgb colour)
{
    m_foreColor = colour;
    create();
}

void clsTooltips::setTitle(const QString& title)
{
    m_title = title;
    create();
}

void clsTooltips::setBackColor(QRgb colour)
{
    m_backColor = colour;
    create();
}

void clsTooltips::setTipText(const QString& text)
{
    m_tipText = text;
    create();
}

void clsTooltips::create()
{
    Remove();
    // Without a control no window is made, so hWnd stays null until a control is set.
    if (!m_parentControl)
        return;
    BalloonTipWindow::Look look;
    look.balloon = m_style == Balloon;
    look.text = m_tipText;
    look.title = m_title;
    look.icon = m_icon;
    look.foreground = colourOf(m_foreColor);
    look.background = colourOf(m_backColor);
    look.centered = m_centered;
    m_window = new BalloonTipWindow(m_parentControl, look);
    m_window->setActive(m_active);
}
