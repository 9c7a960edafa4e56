/*
 * Sets up the link's look (plain, wrapped, underlined text in the highlight colour with a hand
 * cursor) and raises Clicked on a left-button release.
 */
#include "triggers/ParamLink.h"

#include <QMouseEvent>

ParamLink::ParamLink(const QString& caption, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setForegroundRole(QPalette::Highlight);
    setText(caption);
}

void ParamLink::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // The release must fall inside the label, so a press dragged off the link raises nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT Clicked();
}
