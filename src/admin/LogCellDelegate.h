#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

class ServerLogModel;

// Paints the log viewer's cells as the style paints a cell of plain text, but lays the text of a
// cell out once, while its row stays in view: painting the list again, as live rows push the
// others down or the window is exposed, lays out only the cells that were not shown before.
// Cells are known by their row's number, which no other row of the window's life carries.
class LogCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    LogCellDelegate(const ServerLogModel& rows, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // How many cells had their text laid out since the delegate was made.
    qint64 CellsLaidOut() const { return m_laidOut; }

private:
    struct Cell {
        QStaticText text;
        int width = -1;
    };

    void paintFocusFrame(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                         const QStyle& style) const;
    const Cell& cell(const QStyleOptionViewItem& option, const QModelIndex& index, int width) const;

    const ServerLogModel& m_rows;
    // The cells painted lately; those painted before them, which a later pass may still show.
    mutable QHash<quint64, Cell> m_cells;
    mutable QHash<quint64, Cell> m_older;
    mutable QFont m_font;
    mutable qint64 m_laidOut = 0;
};
