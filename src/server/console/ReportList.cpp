#include "server/console/ReportList.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QList>
#include <QMouseEvent>

#include <algorithm>
#include <utility>

namespace {

constexpr int KeyRole = Qt::UserRole;
// Rows to place again for each row of the list below which they are moved one by one rather
// than sorted: a move costs a walk of the list.
constexpr qsizetype MovesPerSort = 32;

// Orders two cell values as the list view's own sort does; a cell never written goes after
// every text.
bool valueLess(const QVariant& a, const QVariant& b)
{
    if (!a.isValid())
        return false;
    if (!b.isValid())
        return true;
    return a.toString().compare(b.toString()) < 0;
}

} // namespace

// A row that remembers what a pending sort needs: which requests came before it was added, and
// the values its sort cell had when requests were made, where the cell changed since.
class ReportList::Row : public QTreeWidgetItem {
public:
    // Made out of the view; a row that waits to join it keeps its cells all the same.
    Row(ReportList& list, quint64 requestsBefore) : m_list(list), m_addedAfter(requestsBefore) {}

    bool operator<(const QTreeWidgetItem& other) const override
    {
        const auto* row = dynamic_cast<const Row*>(&other);
        if (m_list.m_settling == Settling::No || !row)
            return QTreeWidgetItem::operator<(other);
        // The sort asks whether the first row is less in ascending order, the second in
        // descending.
        const int placed =
            m_list.m_settling == Settling::ByRank ? m_rank - row->m_rank : m_list.placement(*this, *row);
        return m_list.m_sortOrder == Qt::AscendingOrder ? placed < 0 : placed > 0;
    }

    void setData(int column, int role, const QVariant& value) override
    {
        if (column == m_list.m_sortColumn && (role == Qt::DisplayRole || role == Qt::EditRole) &&
            value != data(column, role))
            m_list.noteSortCellChange(*this);
        QTreeWidgetItem::setData(column, role, value);
    }

    // The sort cell's value when request `level` was made; null when the row came after it.
    const QVariant* valueAt(quint64 level) const
    {
        if (level <= m_addedAfter)
            return nullptr;
        for (const auto& [upTo, value] : m_history) {
            if (level <= upTo)
                return &value;
        }
        return &m_value;
    }

    // The request below which valueAt may differ from its value at `level`: it is the same
    // for every request after the one returned, up to `level`.
    quint64 sameSince(quint64 level) const
    {
        if (level <= m_addedAfter)
            return 0;
        quint64 since = m_addedAfter;
        for (const auto& entry : m_history) {
            if (level <= entry.first)
                break;
            since = entry.first;
        }
        return since;
    }

    ReportList& m_list;
    const quint64 m_addedAfter;
    // Added while the screen waited, and not in the view yet.
    bool m_arriving = false;
    // (request, value): the value the cell held at that request and back to the entry before.
    QList<std::pair<quint64, QVariant>> m_history;
    // The cell's value now, taken when the row is placed.
    QVariant m_value;
    // Among the rows to place again.
    bool m_moved = false;
    // Where the row stands as the sort starts, and where it goes.
    int m_place = 0;
    int m_rank = 0;
};

ReportList::ReportList(const QStringList& headers, QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(int(headers.size()));
    setHeaderLabels(headers);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

ReportList::Row* ReportList::newRow(const QString& key, const QString& text)
{
    auto* row = new Row(*this, m_requests);
    // A report row has no children: the view then lays its rows out without asking.
    row->setFlags(row->flags() | Qt::ItemNeverHasChildren);
    row->setText(0, text);
    row->setData(0, KeyRole, key);
    m_rows.insert(key, row);
    noteSortCellChange(*row);
    return row;
}

ReportList::~ReportList()
{
    qDeleteAll(m_arriving);
}

void ReportList::addRow(const QString& key, const QString& text)
{
    if (m_rows.contains(key))
        return;
    // The first row is the first of the order that the asked-for sorts make.
    const bool selectFirst =
        m_selectsFirstRow && selectedItems().isEmpty() && (m_rows.isEmpty() || !m_selectionLeavesWithItsRow);
    if (selectFirst)
        settleOrder();
    Row* row = newRow(key, text);
    if (m_gathered && !selectFirst) {
        row->m_arriving = true;
        m_arriving.append(row);
        m_screen.request();
        return;
    }
    addTopLevelItem(row);
    if (selectFirst)
        setCurrentItem(topLevelItem(0));
}

bool ReportList::removeRow(const QString& key)
{
    return takeRow(key, !m_selectionLeavesWithItsRow);
}

bool ReportList::takeRow(const QString& key, bool passSelection)
{
    Row* row = m_rows.value(key);
    if (!row)
        return false;
    // The view would make a neighbour current and selected, which the asked-for sorts decide, at
    // once. A row that does not pass the selection on leaves none.
    bool current = row == currentItem() || row->isSelected();
    if (current && !passSelection) {
        selectionModel()->clear();
        current = false;
    }
    if (current)
        settleOrder();
    m_rows.remove(key);
    m_movedRows.remove(row);
    if (row->m_arriving) {
        m_arriving.removeOne(row);
    } else if (m_gathered && !current) {
        // It leaves the screen with the next update.
        m_leaving.append(row);
        m_screen.request();
        return true;
    }
    delete row;
    return true;
}

void ReportList::clearRows()
{
    // The rows the asked-for sorts would order go, and no rows stand in every order.
    m_sortPending = false;
    m_windowStart = m_requests;
    m_movedRows.clear();
    m_rows.clear();
    qDeleteAll(std::exchange(m_arriving, {}));
    m_leaving.clear();
    clear();
    m_inOrder = true;
}

QString ReportList::cell(const QString& key, int column) const
{
    const QTreeWidgetItem* item = m_rows.value(key);
    return item ? item->text(column) : QString();
}

void ReportList::setCell(const QString& key, int column, const QString& text)
{
    if (QTreeWidgetItem* item = m_rows.value(key))
        item->setText(column, text);
}

QString ReportList::key(const QTreeWidgetItem* item) const
{
    return item ? item->data(0, KeyRole).toString() : QString();
}

QTreeWidgetItem* ReportList::selectedRow() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

QString ReportList::selectedKey() const
{
    return key(selectedRow());
}

QTreeWidgetItem* ReportList::row(const QString& key) const
{
    Row* row = m_rows.value(key);
    // The caller may use it as a row of the view; bringing it in changes nothing the list holds.
    if (row && row->m_arriving)
        const_cast<ReportList*>(this)->placeWaitingRows();
    return row;
}

void ReportList::selectRow(const QString& key)
{
    if (QTreeWidgetItem* item = row(key))
        setCurrentItem(item);
}

QStringList ReportList::keys()
{
    settleOrder();
    QStringList result;
    for (int i = 0; i < topLevelItemCount(); ++i)
        result.append(key(topLevelItem(i)));
    return result;
}

void ReportList::sortLater(int column, Qt::SortOrder order)
{
    if (m_sortPending && (column != m_sortColumn || order != m_sortOrder))
        settleOrder();
    if (!m_sortPending) {
        // The order of another column tells nothing of this one.
        if (column != m_sortColumn || order != m_sortOrder)
            m_inOrder = false;
        m_sortPending = true;
        m_sortColumn = column;
        m_sortOrder = order;
        m_windowStart = m_requests;
    }
    ++m_requests;
    if (m_gathered)
        m_screen.request();
}

void ReportList::settleOrder()
{
    placeWaitingRows();
    if (!m_sortPending)
        return;
    if (m_inOrder) {
        placeMovedRows();
    } else {
        for (int i = 0; i < topLevelItemCount(); ++i)
            static_cast<Row*>(topLevelItem(i))->m_value =
                topLevelItem(i)->data(m_sortColumn, Qt::DisplayRole);
        sortRows(false);
        m_inOrder = true;
    }
    closeSortWindow();
}

void ReportList::placeWaitingRows()
{
    // Each removal takes its row out of the view's model at once; the view lays its rows out
    // again once, on the next pass.
    qDeleteAll(std::exchange(m_leaving, {}));
    if (m_arriving.isEmpty())
        return;
    for (Row* row : std::as_const(m_arriving))
        row->m_arriving = false;
    QList<QTreeWidgetItem*> rows(m_arriving.begin(), m_arriving.end());
    m_arriving.clear();
    addTopLevelItems(rows);
}

void ReportList::showGathered()
{
    settleOrder();
    if (std::exchange(m_cellsChanged, false) && topLevelItemCount() > 0)
        QAbstractItemView::dataChanged(model()->index(0, 0),
                                       model()->index(topLevelItemCount() - 1, columnCount() - 1));
}

void ReportList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                             const QList<int>& roles)
{
    if (!m_gathered) {
        QTreeWidget::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    m_cellsChanged = true;
    m_screen.request();
}

bool ReportList::viewportEvent(QEvent* event)
{
    if (!m_gathered)
        return QTreeWidget::viewportEvent(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: return mouseOnDrawnRows(*static_cast<QMouseEvent*>(event));
    case QEvent::ContextMenu: return menuOnDrawnRows(*static_cast<QContextMenuEvent*>(event));
    case QEvent::Wheel:
        // The turn scrolls the rows as they stand: brought in, and laid out now rather than on
        // the view's next pass, so that the scroll bar reaches them.
        flushScreen();
        executeDelayedItemsLayout();
        break;
    default: break;
    }
    return QTreeWidget::viewportEvent(event);
}

void ReportList::aimAt(const QPoint& pos, Qt::MouseButton button)
{
    // The view still holds the rows as drawn: those removed since stand in it, those added wait
    // out of it, the sorts asked for are not done. A removed row's key may be taken again by a
    // row the operator has not seen.
    const QTreeWidgetItem* drawn = itemAt(pos);
    const QString drawnKey = key(drawn);
    m_aim = drawn && m_rows.value(drawnKey) == drawn ? Aim{drawnKey, visualItemRect(drawn).top(), button}
                                                     : Aim{QString(), 0, button};
    flushScreen();
}

std::optional<QPoint> ReportList::onAimedRow(const QPoint& pos)
{
    QTreeWidgetItem* aimed = m_aim.key.isNull() ? nullptr : row(m_aim.key);
    if (!aimed)
        return std::nullopt;
    return QPoint(pos.x(), visualItemRect(aimed).top() + pos.y() - m_aim.drawnTop);
}

bool ReportList::mouseOnDrawnRows(QMouseEvent& event)
{
    const QPoint pos = event.position().toPoint();
    switch (event.type()) {
    case QEvent::MouseButtonPress:
        // The first button of a press aims it; the others join it.
        if (event.buttons() == event.button())
            aimAt(pos, event.button());
        break;
    case QEvent::MouseButtonDblClick:
        // The second click of a double click goes where the first went.
        flushScreen();
        break;
    default:
        // The pointer passing over the list, no button down, aims nothing.
        if (event.type() == QEvent::MouseMove && event.buttons() == Qt::NoButton)
            return QTreeWidget::viewportEvent(&event);
        break;
    }
    const std::optional<QPoint> aimed = onAimedRow(pos);
    if (!aimed) {
        // Aimed at no row: the view's own handling would find the row that came there since.
        event.accept();
        return true;
    }
    if (*aimed == pos)
        return QTreeWidget::viewportEvent(&event);
    const QPointF shift = *aimed - pos;
    QMouseEvent moved(event.type(), event.position() + shift, event.scenePosition() + shift,
                      event.globalPosition() + shift, event.button(), event.buttons(), event.modifiers(),
                      event.pointingDevice());
    moved.setTimestamp(event.timestamp());
    const bool handled = QTreeWidget::viewportEvent(&moved);
    event.setAccepted(moved.isAccepted());
    return handled;
}

bool ReportList::menuOnDrawnRows(QContextMenuEvent& event)
{
    if (event.reason() != QContextMenuEvent::Mouse) {
        flushScreen();
        return QTreeWidget::viewportEvent(&event);
    }
    // A menu asked for with the mouse comes with its right-button press or just after it, and
    // goes where the press went; one that comes alone is aimed itself.
    if (m_aim.button == Qt::RightButton)
        flushScreen();
    else
        aimAt(event.pos(), Qt::NoButton);
    m_aim.button = Qt::NoButton;
    const std::optional<QPoint> aimed = onAimedRow(event.pos());
    if (!aimed) {
        event.accept();
        return true;
    }
    const QPoint shift = *aimed - event.pos();
    QContextMenuEvent moved(event.reason(), *aimed, event.globalPos() + shift, event.modifiers());
    moved.setTimestamp(event.timestamp());
    const bool handled = QTreeWidget::viewportEvent(&moved);
    event.setAccepted(moved.isAccepted());
    return handled;
}

void ReportList::keyPressEvent(QKeyEvent* event)
{
    flushScreen();
    QTreeWidget::keyPressEvent(event);
}

void ReportList::placeMovedRows()
{
    if (m_movedRows.isEmpty())
        return;
    // Every row comes from addRow. The rows that did not move keep their order, so each moved
    // row goes where the asked-for sorts put it among them.
    const int count = topLevelItemCount();
    QList<Row*> kept;
    QList<Row*> moved;
    kept.reserve(count);
    moved.reserve(m_movedRows.size());
    for (int i = 0; i < count; ++i) {
        auto* row = static_cast<Row*>(topLevelItem(i));
        row->m_place = i;
        (row->m_moved ? moved : kept).append(row);
    }
    for (Row* row : std::as_const(moved))
        row->m_value = row->data(m_sortColumn, Qt::DisplayRole);
    const auto goesFirst = [this](const Row* a, const Row* b) {
        const int placed = placement(*a, *b);
        return placed != 0 ? placed < 0 : a->m_place < b->m_place;
    };
    std::sort(moved.begin(), moved.end(), goesFirst);
    int rank = 0;
    bool unchanged = true;
    const auto rankRow = [&](Row* row) {
        unchanged = unchanged && row->m_place == rank;
        row->m_rank = rank++;
    };
    auto next = kept.begin();
    for (Row* row : std::as_const(moved)) {
        const auto end =
            std::partition_point(next, kept.end(), [&](const Row* other) { return goesFirst(other, row); });
        for (; next != end; ++next)
            rankRow(*next);
        rankRow(row);
    }
    for (; next != kept.end(); ++next)
        rankRow(*next);
    if (unchanged)
        return;
    // A few rows are taken out and put back in their places, unless one of them is current or
    // selected, which taking it out would change; many are sorted by rank in one go.
    const bool holdsSelection = std::any_of(moved.begin(), moved.end(), [this](const Row* row) {
        return row == currentItem() || row->isSelected();
    });
    if (holdsSelection || moved.size() * MovesPerSort > count) {
        sortRows(true);
        return;
    }
    for (Row* row : std::as_const(moved))
        takeTopLevelItem(indexOfTopLevelItem(row));
    for (Row* row : std::as_const(moved))
        insertTopLevelItem(row->m_rank, row);
}

void ReportList::sortRows(bool byRank)
{
    m_settling = byRank ? Settling::ByRank : Settling::ByPlacement;
    sortItems(m_sortColumn, m_sortOrder);
    m_settling = Settling::No;
}

void ReportList::noteSortCellChange(Row& row)
{
    if (!row.m_moved) {
        row.m_moved = true;
        m_movedRows.insert(&row);
    }
    // A row added after the latest request is placed after the rows that request sorted, and
    // one whose value at that request is kept already keeps it.
    if (!m_sortPending || row.m_addedAfter >= m_requests ||
        (!row.m_history.isEmpty() && row.m_history.constLast().first == m_requests))
        return;
    row.m_history.append({m_requests, row.data(m_sortColumn, Qt::DisplayRole)});
}

int ReportList::placement(const Row& a, const Row& b) const
{
    // The latest request decides unless the two were alike then; an earlier one decides next.
    quint64 level = m_requests;
    while (level > m_windowStart) {
        const QVariant* va = a.valueAt(level);
        const QVariant* vb = b.valueAt(level);
        // A row added after this request stood after the rows it sorted, as the list still
        // holds them.
        if (!va || !vb)
            return 0;
        const bool ascending = m_sortOrder == Qt::AscendingOrder;
        if (ascending ? valueLess(*va, *vb) : valueLess(*vb, *va))
            return -1;
        if (ascending ? valueLess(*vb, *va) : valueLess(*va, *vb))
            return 1;
        level = std::max(a.sameSince(level), b.sameSince(level));
    }
    return 0;
}

void ReportList::closeSortWindow()
{
    m_sortPending = false;
    m_windowStart = m_requests;
    // A row added or changed after the latest request stands where that request's value put it:
    // it is placed again by the next sort.
    QSet<Row*> placeAgain;
    for (Row* row : std::as_const(m_movedRows)) {
        if (row->m_addedAfter >= m_requests ||
            (!row->m_history.isEmpty() && row->m_history.constLast().first == m_requests))
            placeAgain.insert(row);
        else
            row->m_moved = false;
        row->m_history.clear();
    }
    m_movedRows = std::move(placeAgain);
}
