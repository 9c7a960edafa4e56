#include "support/WindowChecks.h"

#include "platform/TwipsLayout.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

ScopedFontSize::ScopedFontSize(double points) : m_previous(QApplication::font())
{
    if (points <= 0)
        return;
    QFont font = m_previous;
    font.setPointSizeF(points);
    QApplication::setFont(font);
}

ScopedFontSize::~ScopedFontSize()
{
    QApplication::setFont(m_previous);
}

QString frameOffScreen(const QWidget& window)
{
    const QRect free = window.screen()->availableGeometry();
    const QRect frame = window.geometry().marginsAdded(qm::frameMargins(window));
    if (free.contains(frame))
        return {};
    return QStringLiteral("its frame at %1,%2 %3 x %4 leaves the free area at %5,%6 %7 x %8")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(free.x())
        .arg(free.y())
        .arg(free.width())
        .arg(free.height());
}
