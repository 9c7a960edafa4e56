/*
 * Implements an item view where every row has the height m_rowHeight, so a row's place follows
 * from its number and the vertical scroll bar's value is the top row. The horizontal scroll bar
 * counts visual columns, and the header's offset follows it. updateGeometries sets both ranges
 * from the row count and the column widths. paintEvent paints only the cells the exposed area
 * touches, each with a row panel under the delegate's text. moveCursor, setSelection and scrollTo
 * turn keys, drags and requested positions into rows and columns by the same arithmetic.
 */
#include "admin/LogRowsView.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

// The rows a column's width is measured over, from the top of the view, as a table view does.
constexpr int MeasuredRows = 1000;

} // namespace

LogRowsView::LogRowsView(QWidget* parent)
    : QAbstractItemView(parent), m_header(new QHeaderView(Qt::Horizontal, this)),
      m_rowHeight(style()->pixelMetric(QStyle::PM_HeaderDefaultSectionSizeVertical, nullptr, this))
{
    m_header->setSectionsClickable(true);
    m_header->setHighlightSections(true);
    setTabKeyNavigation(true);
    // A column the operator or the program resizes moves the cells right of it.
    connect(m_header, &QHeaderView::sectionResized, this, [this] { scheduleDelayedItemsLayout(); });
    // A double click on a column's divider fits the column, as in a table view.
    connect(m_header, &QHeaderView::sectionHandleDoubleClicked, this, &LogRowsView::resizeColumnToContents);
}

void LogRowsView::setModel(QAbstractItemModel* model)
{
    // The header takes its sections from the model's columns.
    m_header->setModel(model);
    QAbstractItemView::setModel(model);
}

void LogRowsView::setRowHeight(int height)
{
    // Held at 1 or more, since rowAt, rowsInView and scrollTo divide by it.
    m_rowHeight = std::max(1, height);
    scheduleDelayedItemsLayout();
}

int LogRowsView::columnWidth(int column) const
{
    return m_header->sectionSize(column);
}

void LogRowsView::resizeColumnToContents(int column)
{
    ensurePolished();
    // A hidden heading adds nothing, so the width is the widest measured cell.
    const int heading = m_header->isHidden() ? 0 : m_header->sectionSizeHint(column);
    m_header->resizeSection(column, std::max(sizeHintForColumn(column), heading));
}

void LogRowsView::selectRow(int row)
{
    if (!model() || !selectionModel() || row < 0 || row >= rowCount())
        return;
    // The cursor goes to the column shown at the viewport's left edge, or to column 0 when no
    // section is there.
    const int column = std::max(0, m_header->logicalIndexAt(0));
    const QModelIndex index = model()->index(row, column, rootIndex());
    const QItemSelectionModel::SelectionFlags command = selectionCommand(index);
    // NoUpdate moves the cursor without touching the selection; the select below then covers every
    // column of the row, with the command the view picks for this index.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    selectionModel()->select(QItemSelection(model()->index(row, 0, rootIndex()),
                                            model()->index(row, columnCount() - 1, rootIndex())),
                             command);
}

QRect LogRowsView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex())
        return {};
    // For example, row 10 with rows 20 high and an offset of 150 starts at y 50.
    return QRect(m_header->sectionViewportPosition(index.column()),
                 index.row() * m_rowHeight - verticalOffset(), m_header->sectionSize(index.column()),
                 m_rowHeight);
}

void LogRowsView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.parent() != rootIndex())
        return;
    // Columns, one at a time, as the rows are.
    const int viewWidth = viewport()->width();
    const int place = m_header->sectionPosition(index.column()) - m_header->offset();
    const int width = m_header->sectionSize(index.column());
    const bool atLeft = place < 0;
    const bool atRight = place + width > viewWidth;
    int column = m_header->visualIndex(index.column());
    // Walks left from the target, adding the widths of the columns before it until they overflow
    // the room. For example, with a view 300 wide, a target 100 wide at visual 5 and neighbours
    // 120 wide, column 4 gives 220, column 3 gives 340, so column 4 becomes the leftmost column.
    if (hint == PositionAtCenter || atRight) {
        const int room = hint == PositionAtCenter ? viewWidth / 2 : viewWidth;
        for (int x = width; column > 0; --column) {
            x += m_header->sectionSize(m_header->logicalIndex(column - 1));
            if (x > room)
                break;
        }
    }
    // A target cut off at the left becomes the leftmost column, since the walk above left column
    // unchanged.
    if (hint == PositionAtCenter || atLeft || atRight)
        horizontalScrollBar()->setValue(column);

    const int viewHeight = viewport()->height();
    const int top = index.row() * m_rowHeight - verticalOffset();
    // A row above the view, or taller than the view, goes to the top; a row below it goes to the
    // bottom; a fully shown row causes no scroll.
    if (hint == EnsureVisible) {
        if (top < 0 || m_rowHeight > viewHeight)
            hint = PositionAtTop;
        else if (top + m_rowHeight > viewHeight)
            hint = PositionAtBottom;
        else
            return;
    }
    int row = index.row();
    if (hint == PositionAtBottom || hint == PositionAtCenter) {
        const int room = hint == PositionAtCenter ? viewHeight / 2 : viewHeight;
        // The rows above it that fit with it into the room.
        row = std::max(0, row - std::max(0, room / m_rowHeight - 1));
    }
    verticalScrollBar()->setValue(row);
}

QModelIndex LogRowsView::indexAt(const QPoint& point) const
{
    const int row = rowAt(point.y());
    const int column = m_header->logicalIndexAt(point.x());
    if (!model() || row < 0 || column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

int LogRowsView::sizeHintForColumn(int column) const
{
    if (!model())
        return -1;
    ensurePolished();
    const int rows = rowCount();
    // Up to MeasuredRows rows ending MeasuredRows past the top row, moved back near the end: with
    // 5000 rows and the top at 4500, rows 4000 to 4999 are measured.
    const int last = std::min(rows, topRow() + MeasuredRows);
    const int first = std::max(0, last - MeasuredRows);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int hint = 0;
    for (int row = first; row < last; ++row) {
        const QModelIndex index = model()->index(row, column, rootIndex());
        // The delegate gets the cell's own rectangle, as painting would give it.
        option.rect = visualRect(index);
        hint = std::max(hint, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    return hint;
}

QModelIndex LogRowsView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const int rows = rowCount();
    const int columns = columnCount();
    if (!model() || rows == 0 || columns == 0)
        return {};
    const QModelIndex current = currentIndex();
    // With no current cell, movement starts at row 0 in the first visual column.
    if (!current.isValid())
        return model()->index(0, m_header->logicalIndex(0), rootIndex());
    int row = current.row();
    // Columns move in visual order and are mapped back to logical ones at the return.
    int column = m_header->visualIndex(current.column());
    // A page is the rows above or below the current one by the viewport's height, counted from
    // the current row's far edge.
    const qint64 height = viewport()->height();
    switch (action) {
    case MoveUp: row = rowFrom(row, -1); break;
    case MoveDown: row = rowFrom(row, 1); break;
    case MovePageUp: {
        // For example, from row 50, with rows 20 high and a viewport 400 high, the current row's
        // bottom pixel 1019 minus 400 is 619, which is row 30.
        const qint64 y = qint64(row + 1) * m_rowHeight - 1 - height;
        row = y < 0 ? 0 : int(y / m_rowHeight);
        break;
    }
    case MovePageDown: {
        // For example, from row 50, with rows 20 high and a viewport 400 high, 1000 + 400 is pixel
        // 1400, row 70, clamped to the last row.
        const qint64 y = qint64(row) * m_rowHeight + height;
        row = int(std::min<qint64>(rows - 1, y / m_rowHeight));
        break;
    }
    case MoveLeft: column = std::max(0, column - 1); break;
    case MoveRight: column = std::min(columns - 1, column + 1); break;
    case MovePrevious:
        // Moving back past the first column wraps to the last column of the row above, and from
        // row 0 to the last row.
        if (--column < 0) {
            column = columns - 1;
            row = row == 0 ? rows - 1 : row - 1;
        }
        break;
    case MoveNext:
        // Moving forward past the last column wraps to the first column of the next row, and from
        // the last row to row 0.
        if (++column == columns) {
            column = 0;
            row = row == rows - 1 ? 0 : row + 1;
        }
        break;
    case MoveHome:
        column = 0;
        if (modifiers & Qt::ControlModifier)
            row = 0;
        break;
    case MoveEnd:
        column = columns - 1;
        if (modifiers & Qt::ControlModifier)
            row = rows - 1;
        break;
    }
    return model()->index(row, m_header->logicalIndex(column), rootIndex());
}

int LogRowsView::horizontalOffset() const
{
    return m_header->offset();
}

int LogRowsView::verticalOffset() const
{
    // Scrolled to the end, the last row stands at the bottom, as a table view puts it.
    const QScrollBar* bar = verticalScrollBar();
    // For example, 1000 rows 20 high in a viewport 390 high give a maximum of 981; there the
    // offset is 20000 - 390 = 19610, not 19620, so no gap shows below the last row.
    if (bar->maximum() > 0 && bar->value() == bar->maximum())
        return std::max(0, rowCount() * m_rowHeight - viewport()->height());
    return bar->value() * m_rowHeight;
}

void LogRowsView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect area = rect.normalized();
    // The normalized rectangle puts from above to, but the logical columns may stand in any visual
    // order, hence the minimum and maximum below; a corner off the cells selects nothing.
    const QModelIndex from = indexAt(area.topLeft());
    const QModelIndex to = indexAt(area.bottomRight());
    if (!selectionModel() || !from.isValid() || !to.isValid())
        return;
    selectionModel()->select(
        QItemSelection(model()->index(from.row(), std::min(from.column(), to.column()), rootIndex()),
                       model()->index(to.row(), std::max(from.column(), to.column()), rootIndex())),
        command);
}

QRegion LogRowsView::visualRegionForSelection(const QItemSelection& selection) const
{
    const QRect shown = viewport()->rect();
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex() || !range.isValid())
            continue;
        const QRect top = visualRect(range.topLeft());
        const QRect bottom = visualRect(range.bottomRight());
        // Each range covers the cells from its top-left to its bottom-right, clipped to the
        // viewport.
        region += QRect(top.topLeft(), bottom.bottomRight()).normalized().intersected(shown);
    }
    return region;
}

void LogRowsView::paintEvent(QPaintEvent* event)
{
    const int rows = rowCount();
    if (rows == 0 || m_header->count() == 0)
        return;
    const QRect area = event->rect();
    // No cell under the exposed area's top-left means nothing is painted; a bottom or right edge
    // past the cells stops at the last row or column.
    const int first = rowAt(std::max(0, area.top()));
    const int leftmost = m_header->visualIndexAt(std::max(0, area.left()));
    if (first < 0 || leftmost < 0)
        return;
    const int atBottom = rowAt(area.bottom());
    const int last = atBottom < 0 ? rows - 1 : atBottom;
    const int atRight = m_header->visualIndexAt(area.right());
    const int rightmost = atRight < 0 ? m_header->count() - 1 : atRight;

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The selection's highlight fills the whole cell, as when whole rows are selected.
    option.showDecorationSelected = true;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    QPainter painter(viewport());
    for (int row = first; row <= last; ++row) {
        for (int visual = leftmost; visual <= rightmost; ++visual) {
            const int column = m_header->logicalIndex(visual);
            if (m_header->isSectionHidden(column))
                continue;
            const QModelIndex index = model()->index(row, column, rootIndex());
            QStyleOptionViewItem cell = option;
            cell.rect = visualRect(index);
            if (selectionModel() && selectionModel()->isSelected(index))
                cell.state |= QStyle::State_Selected;
            if (cell.state & QStyle::State_Enabled) {
                const bool enabled = model()->flags(index) & Qt::ItemIsEnabled;
                if (!enabled)
                    cell.state &= ~QStyle::State_Enabled;
                // A disabled item is drawn with the disabled colors even when the view itself is
                // enabled.
                cell.palette.setCurrentColorGroup(enabled ? QPalette::Normal : QPalette::Disabled);
            }
            if (focus && index == current)
                cell.state |= QStyle::State_HasFocus;
            // The row panel goes down first, so the delegate's text is drawn over its background.
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
            itemDelegateForIndex(index)->paint(&painter, cell, index);
        }
    }
}

void LogRowsView::updateGeometries()
{
    const int headerHeight =
        m_header->isHidden() ? 0 : std::max(m_header->minimumHeight(), m_header->sizeHint().height());
    // The top margin leaves room for the header, which is set just above the viewport.
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect place = viewport()->geometry();
    m_header->setGeometry(place.left(), place.top() - headerHeight, place.width(), headerHeight);

    const int rows = rowCount();
    const int inView = std::min(rows, rowsInView());
    // For example, 1000 rows with 19 in view give a top row from 0 to 981, so the last page shows
    // the last 19 rows.
    verticalScrollBar()->setRange(0, std::max(0, rows - std::max(1, inView)));
    verticalScrollBar()->setPageStep(std::max(1, inView));
    verticalScrollBar()->setSingleStep(1);

    // The columns that fit whole from the right end: the scroll bar steps a column at a time.
    const int columns = m_header->count();
    int columnsInView = 0;
    // Counts the whole visible columns that fit from the right end, keeping at least 1, so the
    // scroll bar's last value shows the last column.
    for (int width = 0, visual = columns - 1; visual >= 0; --visual) {
        const int column = m_header->logicalIndex(visual);
        if (m_header->isSectionHidden(column))
            continue;
        width += m_header->sectionSize(column);
        if (width > place.width())
            break;
        ++columnsInView;
    }
    columnsInView = std::max(columnsInView, 1);
    horizontalScrollBar()->setRange(0, std::max(0, columns - columnsInView));
    horizontalScrollBar()->setPageStep(columnsInView);
    horizontalScrollBar()->setSingleStep(1);
    // A scroll bar that came or went changes the room, and where the last column stands.
    if (columnsInView >= columns)
        m_header->setOffset(0);
    else
        placeHeader();
    QAbstractItemView::updateGeometries();
}

void LogRowsView::scrollContentsBy(int dx, int)
{
    // Only a horizontal scroll moves the header; the viewport is always repainted rather than
    // scrolled.
    if (dx != 0)
        placeHeader();
    // The cells keep their text laid out, so painting them anew costs little.
    viewport()->update();
}

void LogRowsView::placeHeader()
{
    // Scrolled to the end, the last column stands at the right edge, as a table view puts it.
    const QScrollBar* bar = horizontalScrollBar();
    // At the maximum, the last column's right edge meets the viewport's; otherwise the leftmost
    // column is the visual section whose number is the scroll bar's value.
    if (bar->maximum() > 0 && bar->value() == bar->maximum())
        m_header->setOffsetToLastSection();
    else
        m_header->setOffsetToSectionPosition(bar->value());
}

void LogRowsView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    // The delayed layout runs updateGeometries, so the scroll range follows the new row count.
    scheduleDelayedItemsLayout();
}

void LogRowsView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // The delayed layout runs updateGeometries, so the scroll range follows the new row count.
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    scheduleDelayedItemsLayout();
}

int LogRowsView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int LogRowsView::columnCount() const
{
    return model() ? model()->columnCount(rootIndex()) : 0;
}

int LogRowsView::topRow() const
{
    return verticalScrollBar()->value();
}

int LogRowsView::rowAt(int y) const
{
    const int place = y + verticalOffset();
    if (place < 0)
        return -1;
    // For example, y 50 with an offset of 150 and rows 20 high is pixel 200, row 10; a row at or
    // past the count gives -1.
    const int row = place / m_rowHeight;
    return row < rowCount() ? row : -1;
}

int LogRowsView::rowsInView() const
{
    return std::max(1, viewport()->height() / m_rowHeight);
}

int LogRowsView::rowFrom(int row, int rows) const
{
    // On an empty list the result is 0.
    return std::clamp(row + rows, 0, std::max(0, rowCount() - 1));
}
