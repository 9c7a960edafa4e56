#include "server/console/ReportList.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace {

constexpr int KeyRole = Qt::UserRole;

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
    Row(ReportList* list, quint64 requestsBefore) : QTreeWidgetItem(list), m_addedAfter(requestsBefore) {}

    bool operator<(const QTreeWidgetItem& other) const override
    {
        const auto* list = static_cast<const ReportList*>(treeWidget());
        const auto* row = dynamic_cast<const Row*>(&other);
        if (!list || !list->m_settling || !row)
            return QTreeWidgetItem::operator<(other);
        // The sort asks whether the first row is less in ascending order, the second in
        // descending.
        const int placed = list->placement(*this, *row);
        return list->m_sortOrder == Qt::AscendingOrder ? placed < 0 : placed > 0;
    }

    void setData(int column, int role, const QVariant& value) override
    {
        auto* list = static_cast<ReportList*>(treeWidget());
        if (list && list->m_sortPending && column == list->m_sortColumn &&
            (role == Qt::DisplayRole || role == Qt::EditRole))
            list->noteSortCellChange(*this);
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

    const quint64 m_addedAfter;
    // (request, value): the value the cell held at that request and back to the entry before.
    QList<std::pair<quint64, QVariant>> m_history;
    // The cell's value now, taken when the sort starts.
    QVariant m_value;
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

void ReportList::addRow(const QString& key, const QString& text)
{
    if (m_rows.contains(key))
        return;
    // The first row is the first of the order that the asked-for sorts make.
    const bool selectFirst = selectedItems().isEmpty();
    if (selectFirst)
        settleOrder();
    auto* item = new Row(this, m_requests);
    item->setText(0, text);
    item->setData(0, KeyRole, key);
    m_rows.insert(key, item);
    if (selectFirst)
        setCurrentItem(topLevelItem(0));
}

bool ReportList::removeRow(const QString& key)
{
    QTreeWidgetItem* item = m_rows.take(key);
    if (!item)
        return false;
    // The view moves the current row to a neighbour, which the asked-for sorts decide.
    if (item == currentItem() || item->isSelected())
        settleOrder();
    m_changedRows.remove(static_cast<Row*>(item));
    delete item;
    return true;
}

void ReportList::clearRows()
{
    // The rows the asked-for sorts would order go.
    closeSortWindow();
    m_rows.clear();
    clear();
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

void ReportList::selectRow(const QString& key)
{
    if (QTreeWidgetItem* item = m_rows.value(key))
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
        m_sortPending = true;
        m_sortColumn = column;
        m_sortOrder = order;
        m_windowStart = m_requests;
    }
    ++m_requests;
}

void ReportList::settleOrder()
{
    if (!m_sortPending)
        return;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (auto* row = dynamic_cast<Row*>(topLevelItem(i)))
            row->m_value = row->data(m_sortColumn, Qt::DisplayRole);
    }
    m_settling = true;
    sortItems(m_sortColumn, m_sortOrder);
    m_settling = false;
    closeSortWindow();
}

void ReportList::noteSortCellChange(Row& row)
{
    // A row added after the latest request is placed after the rows that request sorted, and
    // one whose value at that request is kept already keeps it.
    if (row.m_addedAfter >= m_requests ||
        (!row.m_history.isEmpty() && row.m_history.constLast().first == m_requests))
        return;
    row.m_history.append({m_requests, row.data(m_sortColumn, Qt::DisplayRole)});
    m_changedRows.insert(&row);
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
    for (Row* row : std::as_const(m_changedRows))
        row->m_history.clear();
    m_changedRows.clear();
}
