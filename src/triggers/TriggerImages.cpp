#include "triggers/TriggerImages.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace TriggerImages {

namespace {

// One colour per picture; the pictures only need to tell the node kinds apart.
constexpr QRgb Colours[Count] = {0xd9534f, 0xf0ad4e, 0xe8c15a, 0xffffff, 0x5bc0de, 0xb0b0b0, 0x8e6cc2,
                                 0x3c8dbc, 0xdddddd, 0x5cb85c, 0x777777, 0x9b59b6, 0x2e86c1, 0x95a5a6,
                                 0x1abc9c, 0xe67e22, 0xf39c12, 0x27ae60, 0x444444, 0x888888};

} // namespace

QIcon Icon(int number)
{
    static QHash<int, QIcon> icons;
    if (number < 1 || number > Count)
        return {};
    auto it = icons.find(number);
    if (it == icons.end()) {
        QPixmap picture(16, 16);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setPen(Qt::black);
        painter.setBrush(QColor(Colours[number - 1]));
        painter.drawRoundedRect(1, 1, 13, 13, 3, 3);
        painter.end();
        it = icons.insert(number, QIcon(picture));
    }
    return *it;
}

} // namespace TriggerImages
