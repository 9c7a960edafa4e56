#pragma once

#include <QAbstractItemView>

class QHeaderView;

// A table of rows of one height, whose places follow from their numbers: the log viewer's list,
// which holds millions of rows and gains rows at its top a few times a second. It looks and
// answers the keys, the mouse and the wheel as a table view with whole rows selected does, but
// keeps nothing for each row, where a table view keeps a header section for each and works
// their places out again, over every row, after rows come or go. Columns are the sections of
// its header, as in a table view.
class LogRowsView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit LogRowsView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    QHeaderView* horizontalHeader() const { return m_header; }
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);
    int columnWidth(int column) const;
    // The column as wide as its heading and the cells of the rows from the top of the view need,
    // as a table view measures them.
    void resizeColumnToContents(int column);
    void selectRow(int row);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    int sizeHintForColumn(int column) const override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    int rowCount() const;
    int columnCount() const;
    int topRow() const;
    // The row at the viewport's height y, or -1 where there is none.
    int rowAt(int y) const;
    // The whole rows the viewport has room for, one at least.
    int rowsInView() const;
    // The row rows from row, kept within the list.
    int rowFrom(int row, int rows) const;
    void placeHeader();

    QHeaderView* m_header;
    int m_rowHeight;
};
