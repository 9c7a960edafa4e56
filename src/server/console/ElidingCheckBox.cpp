/*
 * Paints a check box's caption cut short with an ellipsis to fit the room its style gives the
 * text, and asks as its minimum for only the box and an ellipsis.
 */
#include "server/console/ElidingCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

const QString Ellipsis = QStringLiteral("\u2026");

} // namespace

ElidingCheckBox::ElidingCheckBox(const QString& caption, QWidget* parent) : QCheckBox(parent)
{
    // A check box never gives up width its caption asks for; this one may.
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    SetCaption(caption);
}

void ElidingCheckBox::SetCaption(const QString& caption)
{
    setText(caption);
    setToolTip(caption);
}

QSize ElidingCheckBox::minimumSizeHint() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // The ellipsis alone, measured with the caption's mnemonic handling, stands in for the text;
    // the style adds the box and spacing round it.
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, Ellipsis);
    return style()->sizeFromContents(QStyle::CT_CheckBox, &option, text, this);
}

void ElidingCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect room = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    // Only the painted copy is cut, so text() keeps the whole caption and a wider box shows it all
    // again.
    option.text = fontMetrics().elidedText(text(), Qt::ElideRight, room.width(), Qt::TextShowMnemonic);
    painter.drawControl(QStyle::CE_CheckBox, option);
}
