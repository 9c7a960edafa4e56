/*
 * Builds a multi-size icon by calling the same painting function once per requested size.
 */
#include "platform/DrawnIcon.h"

#include <QPainter>
#include <QPixmap>

namespace qm {

QIcon drawnIcon(std::span<const int> sizes, const std::function<void(QPainter&)>& draw)
{
    QIcon icon;
    for (const int size : sizes) {
        QPixmap picture(size, size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // At size 32 the factor is 2, so grid point 16 lands on the pixmap's edge.
        painter.scale(size / 16.0, size / 16.0);
        draw(painter);
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}

} // namespace qm
