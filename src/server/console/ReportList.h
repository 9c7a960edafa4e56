#pragma once

#include "platform/ScreenUpdate.h"
#include "server/protocol/ConsoleView.h"

#include <QHash>
#include <QSet>
#include <QTreeWidget>

#include <optional>

// A list view in report mode whose rows carry a key (exact, letter case counts). Its rows are
// also run-time state, so cells are read and written by key. Whenever the list gains rows and
// none is selected, its first row becomes selected, unless the list is told otherwise. A
// selected row that goes passes the selection to a neighbour, as the view does, unless the list
// is told otherwise.
class ReportList : public QTreeWidget, public KeyedRows {
    Q_OBJECT
public:
    explicit ReportList(const QStringList& headers, QWidget* parent = nullptr);
    ~ReportList() override;

    // A list whose rows requests write many times a second: what it holds changes at once, its
    // screen follows with one update at most qm::ScreenLag after the first change since the
    // last, so a burst costs one layout and one repaint of its rows. Rows added meanwhile join
    // the view then (row() and selectRow() bring one in at once), rows removed stay on the
    // screen till then, and the sorts asked for are done then. The operator's clicks, keys
    // and wheel bring the screen up to date first; a press, a double click and a menu asked for
    // with the mouse act on the row drawn under the pointer, wherever it then stands, and on no
    // row when it has gone or none was drawn there. Set before the list has rows.
    void setScreenGathered(bool gathered) { m_gathered = gathered; }
    // Brings the screen up to date now, when it waits.
    void flushScreen() { m_screen.flush(); }
    bool screenWaits() const { return m_screen.isPending(); }
    // Off: gaining rows selects none.
    void setSelectsFirstRow(bool selects) { m_selectsFirstRow = selects; }
    // For a list whose rows come and go under the operator: a selected (or current) row that
    // goes leaves no row selected or current, and gaining rows selects the first only when the
    // list held none, so what acts on the selection never acts on a row the operator did not
    // choose.
    void setSelectionLeavesWithItsRow(bool leaves) { m_selectionLeavesWithItsRow = leaves; }

    int rowCount() const override { return int(m_rows.size()); }
    bool hasRow(const QString& key) const override { return m_rows.contains(key); }
    QTreeWidgetItem* row(const QString& key) const;
    // Adds a row keyed and titled text, at the end; nothing when the key is taken.
    void addRow(const QString& key, const QString& text) override;
    bool removeRow(const QString& key) override;
    // The operator's own removal of a row: a selected row passes the selection to a neighbour
    // as the view does, whatever the list is told.
    bool removeRowPassingSelection(const QString& key) { return takeRow(key, true); }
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
    // settleOrder runs, the gathered screen is brought up to date or the order is needed (keys,
    // the first-row selection): the rows then stand exactly as they would after each asked-for
    // sort had been done at once, however the cells and rows changed in between. Removing the
    // current row, whose neighbour becomes current, sorts first; clearing the rows drops what was
    // asked for. Once the rows are in the order of a column, a later sort by it moves only the
    // rows added or whose cell in that column changed since, and does nothing when there are none.
    void sortLater(int column, Qt::SortOrder order);
    // Also brings in the rows added and takes out those removed while the screen waited.
    void settleOrder();

protected:
    // A gathered list draws changed cells with its next screen update: rows are one height.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Row;
    // Where the operator aimed the latest press: the row drawn under the pointer then and where
    // it was drawn. The press's later events, and the double click or menu that go with it, are
    // placed on that row as it stands now.
    struct Aim {
        QString key;
        int drawnTop = 0;
        Qt::MouseButton button = Qt::NoButton;
    };
    // Takes the row drawn at pos, then brings the screen up to date.
    void aimAt(const QPoint& pos, Qt::MouseButton button);
    // pos moved onto the aimed row; nothing when no row was aimed at or it has gone since.
    std::optional<QPoint> onAimedRow(const QPoint& pos);
    bool mouseOnDrawnRows(QMouseEvent& event);
    bool menuOnDrawnRows(QContextMenuEvent& event);
    Row* newRow(const QString& key, const QString& text);
    bool takeRow(const QString& key, bool passSelection);
    // The rows added and removed while the screen waited join and leave the view.
    void placeWaitingRows();
    void showGathered();
    // Keeps the value a row's sort cell had when the latest sort was asked for, before it
    // changes, and counts the row among those to place again.
    void noteSortCellChange(Row& row);
    // Where the asked-for sorts, done one after another, would have put a and b: negative when a
    // goes first, positive when b does, 0 when they keep their order.
    int placement(const Row& a, const Row& b) const;
    // Places the rows to place again among the others, which keep their order.
    void placeMovedRows();
    // Sorts the rows in the order the comparison of the settling mode gives.
    void sortRows(bool byRank);
    void closeSortWindow();

    QHash<QString, Row*> m_rows;
    bool m_gathered = false;
    bool m_selectsFirstRow = true;
    bool m_selectionLeavesWithItsRow = false;
    qm::ScreenUpdate m_screen{[this] { showGathered(); }};
    Aim m_aim;
    // Rows added, not in the view yet, in the order they came; rows removed, still in the view.
    QList<Row*> m_arriving;
    QList<Row*> m_leaving;
    bool m_cellsChanged = false;
    // Sort requests ever made; those after m_windowStart are not done yet.
    quint64 m_requests = 0;
    quint64 m_windowStart = 0;
    bool m_sortPending = false;
    // How a sort under way compares rows: by the asked-for sorts, or by the rank each was given.
    enum class Settling { No, ByPlacement, ByRank };
    Settling m_settling = Settling::No;
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    // The rows stand in the order of the sort column but for the moved rows.
    bool m_inOrder = false;
    // The rows added, or whose sort cell changed, since the rows were last put in order.
    QSet<Row*> m_movedRows;
};
