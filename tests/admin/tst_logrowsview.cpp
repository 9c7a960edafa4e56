#include "admin/LogRowsView.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <functional>

namespace {

constexpr int Columns = 5;
constexpr int RowHeight = 19;

// Rows numbered from the top; rows added at the top take the numbers after the others. Cell
// texts of many widths, so that a column measured over other rows comes out at another width.
class NumberedRows : public QAbstractTableModel {
public:
    explicit NumberedRows(int rows) : m_rows(rows) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : Columns; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        const int number = m_rows - index.row();
        return QString(QStringLiteral("%1:%2 ").arg(number).arg(index.column()) +
                       QString((number * 7 + index.column()) % 23, QLatin1Char('w')));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return QStringLiteral("Column %1").arg(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    void addAtTop(int rows)
    {
        beginInsertRows({}, 0, rows - 1);
        m_rows += rows;
        endInsertRows();
    }
    void clear()
    {
        beginResetModel();
        m_rows = 0;
        endResetModel();
    }

private:
    int m_rows;
};

void setUp(QAbstractItemView& view, QAbstractItemModel& rows)
{
    view.setModel(&rows);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.resize(420, 260);
    view.show();
}

// What the operator meets of a list: how wide its rows are, where the cursor is, what is
// selected, which row and column stand at the top left, how far each scroll bar goes.
QString state(QAbstractItemView& view)
{
    // Two passes of the event loop: a scroll bar that new rows bring resizes the view in the pass
    // after their layout.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QStringList selected;
    for (const QModelIndex& index : view.selectionModel()->selectedRows())
        selected.append(QString::number(index.row()));
    const QModelIndex corner = view.indexAt(QPoint(1, 1));
    return QString::number(view.viewport()->width()) +
           QStringLiteral(" current %1,%2 selected [%3] top-left %4,%5 rows %6/%7 columns %8/%9")
               .arg(view.currentIndex().row())
               .arg(view.currentIndex().column())
               .arg(selected.join(QLatin1Char(',')))
               .arg(corner.row())
               .arg(corner.column())
               .arg(view.verticalScrollBar()->value())
               .arg(view.verticalScrollBar()->maximum())
               .arg(view.horizontalScrollBar()->value())
               .arg(view.horizontalScrollBar()->maximum());
}

using Step = std::function<void(QAbstractItemView&, NumberedRows&)>;
using Presses = QList<std::pair<Qt::Key, Qt::KeyboardModifiers>>;

Step keys(const Presses& presses)
{
    return [presses](QAbstractItemView& view, NumberedRows&) {
        for (const auto& [key, modifiers] : presses)
            QTest::keyClick(&view, key, modifiers);
    };
}

Step click(QPoint at)
{
    return [at](QAbstractItemView& view, NumberedRows&) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
    };
}

Step wheel(int notches)
{
    return [notches](QAbstractItemView& view, NumberedRows&) {
        const QPoint at = view.viewport()->rect().center();
        QWheelEvent event(at, view.viewport()->mapToGlobal(at), {}, QPoint(0, 120 * notches), Qt::NoButton,
                          {}, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.viewport(), &event);
    };
}

Step addAtTop(int rows)
{
    return [rows](QAbstractItemView&, NumberedRows& model) { model.addAtTop(rows); };
}

Step scrollTo(int row, QAbstractItemView::ScrollHint hint)
{
    return [row, hint](QAbstractItemView& view, NumberedRows& model) {
        view.scrollTo(model.index(row, 0), hint);
    };
}

Step narrowColumns()
{
    return [](QAbstractItemView& view, NumberedRows&) {
        auto* header = view.findChild<QHeaderView*>();
        if (auto* table = qobject_cast<QTableView*>(&view))
            header = table->horizontalHeader();
        for (int column = 0; column < Columns; ++column)
            header->resizeSection(column, 160);
    };
}

Step selectRow(int row)
{
    return [row](QAbstractItemView& view, NumberedRows&) {
        if (auto* table = qobject_cast<QTableView*>(&view))
            table->selectRow(row);
        else
            static_cast<LogRowsView&>(view).selectRow(row);
    };
}

Step clear()
{
    return [](QAbstractItemView&, NumberedRows& model) { model.clear(); };
}

} // namespace

class tst_logrowsview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersAsATableViewDoes_data();
    void answersAsATableViewDoes();
    void columnsMeasureAsATableViewDoes();
};

void tst_logrowsview::answersAsATableViewDoes_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<Step>>("steps");
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) { return std::pair(k, m); };
    QTest::newRow("arrows") << 200
                            << QList<Step>{keys({key(Qt::Key_Down)}), keys({key(Qt::Key_Down)}),
                                           keys({key(Qt::Key_Up)}), keys({key(Qt::Key_Up)}),
                                           keys({key(Qt::Key_Up)})};
    QTest::newRow("pages") << 200
                           << QList<Step>{keys({key(Qt::Key_Down)}),
                                          keys({key(Qt::Key_PageDown)}),
                                          keys({key(Qt::Key_PageDown)}),
                                          keys({key(Qt::Key_PageUp)}),
                                          keys({key(Qt::Key_Down), key(Qt::Key_PageUp)}),
                                          keys({key(Qt::Key_PageUp)})};
    QTest::newRow("ends") << 200
                          << QList<Step>{
                                 keys({key(Qt::Key_Down)}), keys({key(Qt::Key_End, Qt::ControlModifier)}),
                                 keys({key(Qt::Key_Down)}), keys({key(Qt::Key_Home)}),
                                 keys({key(Qt::Key_End)}),  keys({key(Qt::Key_Home, Qt::ControlModifier)})};
    QTest::newRow("tab across cells and rows") << 3
                                               << QList<Step>{keys({key(Qt::Key_Down)}),
                                                              keys(Presses(6, key(Qt::Key_Tab))),
                                                              keys(Presses(8, key(Qt::Key_Backtab))),
                                                              keys({key(Qt::Key_End, Qt::ControlModifier)}),
                                                              keys({key(Qt::Key_Tab)}),
                                                              keys({key(Qt::Key_Backtab)})};
    QTest::newRow("columns wider than the view")
        << 50
        << QList<Step>{
               narrowColumns(),          keys({key(Qt::Key_Down)}), keys(Presses(3, key(Qt::Key_Right))),
               keys({key(Qt::Key_End)}), keys({key(Qt::Key_Left)}), keys({key(Qt::Key_Home)})};
    QTest::newRow("clicks") << 200
                            << QList<Step>{click(QPoint(30, 5)), click(QPoint(250, 3 * RowHeight + 2)),
                                           click(QPoint(10, 12 * RowHeight - 1)), click(QPoint(10, 240))};
    QTest::newRow("a click below the last row")
        << 4 << QList<Step>{click(QPoint(30, 5)), click(QPoint(30, 200))};
    QTest::newRow("wheel") << 200
                           << QList<Step>{wheel(-1), wheel(-5), click(QPoint(30, 30)), wheel(2), wheel(10)};
    QTest::newRow("rows at the top, the top in view")
        << 200 << QList<Step>{keys({key(Qt::Key_Down)}), addAtTop(5), addAtTop(1), keys({key(Qt::Key_Up)})};
    QTest::newRow("rows at the top, scrolled down")
        << 200
        << QList<Step>{keys({key(Qt::Key_Down)}), wheel(-4), addAtTop(3), keys({key(Qt::Key_PageDown)}),
                       addAtTop(40)};
    QTest::newRow("rows at the top of a list that fills no page")
        << 2
        << QList<Step>{keys({key(Qt::Key_Down)}), addAtTop(3), addAtTop(30),
                       keys({key(Qt::Key_End, Qt::ControlModifier)})};
    QTest::newRow("scrolled to a row")
        << 200 << QList<Step>{scrollTo(120, QAbstractItemView::EnsureVisible),
                              scrollTo(40, QAbstractItemView::PositionAtCenter),
                              scrollTo(41, QAbstractItemView::EnsureVisible),
                              scrollTo(180, QAbstractItemView::PositionAtTop),
                              scrollTo(199, QAbstractItemView::PositionAtTop),
                              scrollTo(3, QAbstractItemView::PositionAtBottom)};
    QTest::newRow("rows selected by the program")
        << 200 << QList<Step>{selectRow(150), selectRow(0), narrowColumns(),
                              wheel(-3),      selectRow(7), selectRow(199)};
    QTest::newRow("cleared and filled again")
        << 200
        << QList<Step>{keys({key(Qt::Key_PageDown)}), clear(), addAtTop(20), keys({key(Qt::Key_Down)})};
}

// What a list answers to each step, from its window shown and active to the last step.
QStringList walk(QAbstractItemView& view, NumberedRows& rows, const QList<Step>& steps)
{
    setUp(view, rows);
    view.activateWindow();
    if (!QTest::qWaitForWindowActive(&view))
        return {QStringLiteral("not shown")};
    QStringList states{state(view)};
    for (const Step& step : steps) {
        step(view, rows);
        // Where the row below the top one stands, as each cell's place follows from it.
        const QModelIndex below = view.indexAt(QPoint(1, RowHeight + 1));
        QRect place;
        if (below.isValid())
            place = view.visualRect(rows.index(below.row(), 1));
        states.append(state(view) + QStringLiteral(" place %1,%2 %3x%4")
                                        .arg(place.x())
                                        .arg(place.y())
                                        .arg(place.width())
                                        .arg(place.height()));
    }
    view.hide();
    return states;
}

// The same rows in the log list's view and in Qt's table view, set up as the log viewer sets
// up its list, answer each key, click, turn of the wheel, new rows and scroll alike.
void tst_logrowsview::answersAsATableViewDoes()
{
    QFETCH(int, rows);
    QFETCH(QList<Step>, steps);
    NumberedRows tableRows(rows);
    QTableView table;
    table.setShowGrid(false);
    table.setWordWrap(false);
    table.verticalHeader()->hide();
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->setDefaultSectionSize(RowHeight);
    table.horizontalHeader()->setStretchLastSection(true);
    const QStringList expected = walk(table, tableRows, steps);
    NumberedRows ownRows(rows);
    LogRowsView view;
    view.setRowHeight(RowHeight);
    view.horizontalHeader()->setStretchLastSection(true);
    const QStringList states = walk(view, ownRows, steps);
    QCOMPARE(states.size(), expected.size());
    for (qsizetype i = 0; i < states.size(); ++i) {
        QVERIFY2(states[i] == expected[i],
                 qPrintable(QStringLiteral("after step %1: %2, where a table view has %3")
                                .arg(i)
                                .arg(states[i], expected[i])));
    }
}

// A column sized to its contents takes the width a table view gives it, from the rows at the top
// of the view, however far the list goes on below.
void tst_logrowsview::columnsMeasureAsATableViewDoes()
{
    NumberedRows ownRows(3000);
    NumberedRows tableRows(3000);
    LogRowsView view;
    view.setRowHeight(RowHeight);
    setUp(view, ownRows);
    QTableView table;
    table.setShowGrid(false);
    table.verticalHeader()->hide();
    table.verticalHeader()->setDefaultSectionSize(RowHeight);
    setUp(table, tableRows);
    QVERIFY(QTest::qWaitForWindowExposed(&view) && QTest::qWaitForWindowExposed(&table));
    for (int column = 0; column < Columns; ++column) {
        view.resizeColumnToContents(column);
        table.resizeColumnToContents(column);
        QCOMPARE(view.columnWidth(column), table.columnWidth(column));
    }
}

QTEST_MAIN(tst_logrowsview)
#include "tst_logrowsview.moc"
