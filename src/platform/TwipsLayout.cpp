#include "platform/TwipsLayout.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>
#include <functional>

namespace qm {

namespace {

bool placedByLayout(const QWidget& widget)
{
    const QWidget* parent = widget.parentWidget();
    if (!parent)
        return false;
    const QList<QLayout*> layouts = parent->findChildren<QLayout*>();
    return std::any_of(layouts.begin(), layouts.end(),
                       [&widget](const QLayout* layout) { return layout->indexOf(&widget) >= 0; });
}

// Plain holders of other controls, whose children are placed in them as in the window.
bool isContainer(const QWidget& widget)
{
    const QMetaObject* type = widget.metaObject();
    return qobject_cast<const QGroupBox*>(&widget) || type == &QWidget::staticMetaObject ||
           type == &QFrame::staticMetaObject;
}

// Every control placed directly (not by a layout) in the window or in a container placed so.
void forEachPlaced(QWidget& parent, const std::function<void(QWidget&)>& visit)
{
    for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || placedByLayout(*child))
            continue;
        visit(*child);
        if (isContainer(*child))
            forEachPlaced(*child, visit);
    }
}

int scaled(int value, double factor)
{
    return int(std::lround(value * factor));
}

} // namespace

QString shownCaption(const QString& caption)
{
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == u'&' && i + 1 < caption.size())
            ++i;
        shown.append(caption.at(i));
    }
    return shown;
}

double captionStretch(const QWidget& control)
{
    const int width = control.width();
    if (width <= 0)
        return 1;
    int needed = 0;
    if (const auto* label = qobject_cast<const QLabel*>(&control)) {
        if (label->text().isEmpty() || label->wordWrap())
            return 1;
        needed = label->sizeHint().width();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
        const QString caption = shownCaption(button->text());
        if (caption.isEmpty())
            return 1;
        QStyle::SubElement contents;
        if (qobject_cast<const QCheckBox*>(button))
            contents = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<const QRadioButton*>(button))
            contents = QStyle::SE_RadioButtonContents;
        else if (qobject_cast<const QPushButton*>(button))
            contents = QStyle::SE_PushButtonContents;
        else
            return 1;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const int room = button->style()->subElementRect(contents, &option, button).width();
        needed = width - room + button->fontMetrics().horizontalAdvance(caption);
    }
    return std::max(1.0, double(needed) / width);
}

void fitCaptions(QWidget& window)
{
    double factor = 1;
    forEachPlaced(window,
                  [&factor](QWidget& control) { factor = std::max(factor, captionStretch(control)); });
    if (factor <= 1)
        return;
    forEachPlaced(window, [factor](QWidget& control) {
        const QRect place = control.geometry();
        const int left = scaled(place.left(), factor);
        control.setGeometry(left, place.top(), scaled(place.left() + place.width(), factor) - left,
                            place.height());
    });
    const int width = scaled(window.width(), factor);
    if (window.minimumWidth() == window.maximumWidth())
        window.setFixedWidth(width);
    else
        window.resize(width, window.height());
}

} // namespace qm
