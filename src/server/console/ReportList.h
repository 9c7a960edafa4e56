#pragma once

#include "server/protocol/ConsoleView.h"

#include <QHash>
#include <QSet>
#include <QTreeWidget>

// A list view in report mode whose rows carry a key (exact, letter case counts). Its rows are
// also run-time state, so cells are read and written by key. Whenever the list gains rows and
// none is selected, its first row becomes selected.
class ReportList : public QTreeWidget, public KeyedRows {
    Q_OBJECT
public:
    explicit ReportList(const QStringList& headers, QWidget* parent = nullptr);

    int rowCount() const override { return topLevelItemCount(); }
    bool hasRow(const QString& key) const override { return m_rows.contains(key); }
    QTreeWidgetItem* row(const QString& key) const { return m_rows.value(key); }
    // Adds a row keyed and titled text, at the end; nothing when the key is taken.
    void addRow(const QString& key, const QString& text) override;
    bool removeRow(const QString& key) override;
    void clearRows();

    // Column 0 is the row's text, 1 and up its sub-items. Unknown keys read "" and write nothing.
    QString cell(const QString& key, int column) const override;
    void setCell(const QString& key, int column, const QString& text) override;

    QString key(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* selectedRow() const;
    bool hasSelectedRow() const override { return selectedRow() != nullptr; }
    QString selectedKey() const override;
    void selectRow(const QString& key) override;
    // Row keys in display order.
    QStringList keys() override;

    // Asks for the stable sort that sortItems would do at this moment, and does it later, when
    // settleOrder runs or the order is needed (keys, the first-row selection): the rows then
    // stand exactly as they would after each asked-for sort had been done at once, however
    // the cells and rows changed in between. Removing the current row, whose neighbour becomes
    // current, sorts first; clearing the rows drops what was asked for.
    void sortLater(int column, Qt::SortOrder order);
    void settleOrder();

private:
    class Row;
    // Keeps the value a row's sort cell had when the latest sort was asked for, before it
    // changes.
    void noteSortCellChange(Row& row);
    // Where the asked-for sorts, done one after another, would have put a and b: negative when a
    // goes first, positive when b does, 0 when they keep their order.
    int placement(const Row& a, const Row& b) const;
    void closeSortWindow();

    QHash<QString, QTreeWidgetItem*> m_rows;
    // Sort requests ever made; those after m_windowStart are not done yet.
    quint64 m_requests = 0;
    quint64 m_windowStart = 0;
    bool m_sortPending = false;
    bool m_settling = false;
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    // The rows whose sort cell changed while sorts were pending.
    QSet<Row*> m_changedRows;
};
