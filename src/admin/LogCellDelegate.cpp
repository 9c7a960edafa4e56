#include "admin/LogCellDelegate.h"

#include "admin/ServerLogModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <utility>

namespace {

// Cells kept laid out: many screens of the list, so that the rows a burst pushes down keep theirs.
constexpr qsizetype KeptCells = 4096;

} // namespace

LogCellDelegate::LogCellDelegate(const ServerLogModel& rows, QObject* parent)
    : QStyledItemDelegate(parent), m_rows(rows)
{
}

void LogCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The cell as the style draws it, background and selection, without its text or focus frame.
    QStyleOptionViewItem bare = option;
    bare.index = index;
    bare.text.clear();
    bare.state &= ~QStyle::State_HasFocus;
    style->drawControl(QStyle::CE_ItemViewItem, &bare, painter, widget);

    // The text where the style puts a cell's text, in the colour it gives it.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect room = option.rect.adjusted(margin, 0, -margin, 0);
    const Cell& shown = cell(option, index, room.width());
    QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const QPalette::ColorRole role =
        option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    painter->setClipRect(option.rect);
    painter->setPen(option.palette.color(group, role));
    painter->setFont(option.font);
    const QRect place =
        QStyle::alignedRect(option.direction, option.displayAlignment, shown.text.size().toSize(), room);
    painter->drawStaticText(place.topLeft(), shown.text);
    painter->restore();
    if (option.state & QStyle::State_HasFocus)
        paintFocusFrame(painter, option, index, *style);
}

void LogCellDelegate::paintFocusFrame(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index, const QStyle& style) const
{
    // Over the text, around the place the style gives a cell's text, and whether or not the
    // keyboard moved the focus: as the style frames the current cell of a list.
    QStyleOptionViewItem withText = option;
    withText.index = index;
    withText.features |= QStyleOptionViewItem::HasDisplay;
    withText.text = index.data().toString();
    QStyleOptionFocusRect frame;
    frame.QStyleOption::operator=(option);
    frame.rect = style.subElementRect(QStyle::SE_ItemViewItemFocusRect, &withText, option.widget);
    frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    frame.backgroundColor = option.palette.color(
        group, option.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
    style.drawPrimitive(QStyle::PE_FrameFocusRect, &frame, painter, option.widget);
}

const LogCellDelegate::Cell& LogCellDelegate::cell(const QStyleOptionViewItem& option,
                                                   const QModelIndex& index, int width) const
{
    if (option.font != m_font) {
        m_cells.clear();
        m_older.clear();
        m_font = option.font;
    }
    const quint64 key =
        quint64(m_rows.Number(index.row())) * ServerLogModel::ColumnCount + quint64(index.column());
    auto found = m_cells.find(key);
    if (found == m_cells.end()) {
        // The cells not painted for the longest go first.
        if (m_cells.size() >= KeptCells)
            m_older = std::exchange(m_cells, {});
        const auto older = m_older.constFind(key);
        found = m_cells.insert(key, older == m_older.cend() ? Cell() : *older);
    }
    if (found->width != width) {
        QString text = index.data().toString();
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        found->text.setTextFormat(Qt::PlainText);
        found->text.setText(option.fontMetrics.elidedText(text, option.textElideMode, width));
        found->text.prepare(QTransform(), option.font);
        found->width = width;
        ++m_laidOut;
    }
    return *found;
}
