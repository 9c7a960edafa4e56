#include "admin/LogRowsView.h"
#include "support/WindowChecks.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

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

// The operator tabs from the button above the list into it.
Step tabIn()
{
    return [](QAbstractItemView& view, NumberedRows&) {
        auto* button = view.parentWidget()->findChild<QPushButton*>();
        button->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(button, Qt::Key_Tab);
    };
}

QHeaderView& columnsOf(QAbstractItemView& view)
{
    if (auto* table = qobject_cast<QTableView*>(&view))
        return *table->horizontalHeader();
    return *static_cast<LogRowsView&>(view).horizontalHeader();
}

// A table view set up as the log viewer sets up its list.
void setUpAsTheLog(QTableView& table)
{
    table.setShowGrid(false);
    table.setWordWrap(false);
    table.verticalHeader()->hide();
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->setDefaultSectionSize(RowHeight);
    table.horizontalHeader()->setStretchLastSection(true);
}

void setUpAsTheLog(LogRowsView& view)
{
    view.setRowHeight(RowHeight);
    view.horizontalHeader()->setStretchLastSection(true);
}

} // namespace

class tst_logrowsview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersAsATableViewDoes_data();
    void answersAsATableViewDoes();
    void columnsMeasureAsATableViewDoes();
    void dividerDoubleClickFitsAsATableViewDoes_data();
    void dividerDoubleClickFitsAsATableViewDoes();
    void paintsAsATableViewDoes_data();
    void paintsAsATableViewDoes();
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
    setUpAsTheLog(table);
    const QStringList expected = walk(table, tableRows, steps);
    NumberedRows ownRows(rows);
    LogRowsView view;
    setUpAsTheLog(view);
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
    QVERIFY(QTest::qWaitForWindowExposed(&view, qm::test::EventWaitMs) &&
            QTest::qWaitForWindowExposed(&table, qm::test::EventWaitMs));
    for (int column = 0; column < Columns; ++column) {
        view.resizeColumnToContents(column);
        table.resizeColumnToContents(column);
        QCOMPARE(view.columnWidth(column), table.columnWidth(column));
    }
}

void tst_logrowsview::dividerDoubleClickFitsAsATableViewDoes_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("column");
    QTest::addColumn<QList<Step>>("before");
    QTest::newRow("first column, fewer rows than it measures") << 200 << 0 << QList<Step>{};
    QTest::newRow("middle column, at the top") << 3000 << 2 << QList<Step>{};
    QTest::newRow("middle column, scrolled to the end")
        << 3000 << 3 << QList<Step>{keys({std::pair(Qt::Key_End, Qt::ControlModifier)})};
    QTest::newRow("last column, the columns wider than the view") << 200 << 4 << QList<Step>{narrowColumns()};
    QTest::newRow("scrolled right") << 200 << 3
                                    << QList<Step>{narrowColumns(), keys(Presses(4, {Qt::Key_Right, {}}))};
}

// The widths of the columns after the operator narrows one to 60 pixels and double-clicks the
// divider at its right end.
QList<int> fitByDoubleClick(QAbstractItemView& view, NumberedRows& rows, int column,
                            const QList<Step>& before)
{
    setUp(view, rows);
    view.activateWindow();
    if (!QTest::qWaitForWindowActive(&view))
        return {};
    for (const Step& step : before)
        step(view, rows);
    QHeaderView& header = columnsOf(view);
    header.resizeSection(column, 60);
    QCoreApplication::processEvents();
    const int divider = header.sectionViewportPosition(column) + header.sectionSize(column) - 1;
    QTest::mouseDClick(header.viewport(), Qt::LeftButton, {}, QPoint(divider, header.height() / 2));
    QList<int> widths;
    for (int each = 0; each < Columns; ++each)
        widths.append(header.sectionSize(each));
    view.hide();
    return widths;
}

// A double click on a column's divider fits the column to its heading and the cells from the top
// of the view, as the table view fits it, and leaves the other columns as they were.
void tst_logrowsview::dividerDoubleClickFitsAsATableViewDoes()
{
    QFETCH(int, rows);
    QFETCH(int, column);
    QFETCH(QList<Step>, before);
    NumberedRows tableRows(rows);
    QTableView table;
    setUpAsTheLog(table);
    const QList<int> expected = fitByDoubleClick(table, tableRows, column, before);
    QVERIFY(!expected.isEmpty());
    // The table view fits the column: it is no longer 60 pixels wide.
    QVERIFY2(expected[column] > 60, qPrintable(QString::number(expected[column])));
    NumberedRows ownRows(rows);
    LogRowsView view;
    setUpAsTheLog(view);
    QCOMPARE(fitByDoubleClick(view, ownRows, column, before), expected);
}

void tst_logrowsview::paintsAsATableViewDoes_data()
{
    QTest::addColumn<QList<Step>>("steps");
    const auto key = [](Qt::Key k) { return std::pair(k, Qt::KeyboardModifiers()); };
    QTest::newRow("a row clicked") << QList<Step>{click(QPoint(250, 3 * RowHeight + 2))};
    QTest::newRow("another row clicked")
        << QList<Step>{click(QPoint(250, 3 * RowHeight + 2)), click(QPoint(30, 6 * RowHeight + 2))};
    QTest::newRow("a row selected by the program, then another") << QList<Step>{selectRow(2), selectRow(5)};
    QTest::newRow("tabbed into") << QList<Step>{tabIn()};
    QTest::newRow("tabbed into, then a cell down and right")
        << QList<Step>{tabIn(), keys({key(Qt::Key_Down), key(Qt::Key_Right), key(Qt::Key_Right)})};
    QTest::newRow("tabbed into, then from cell to cell")
        << QList<Step>{tabIn(), keys({key(Qt::Key_Down)}), keys(Presses(3, key(Qt::Key_Tab)))};
    QTest::newRow("tabbed into, a row clicked")
        << QList<Step>{tabIn(), click(QPoint(250, 4 * RowHeight + 2))};
}

// What reaches the screen of a list, in a window with a button above it, after each step.
QList<QImage> screens(QAbstractItemView& view, NumberedRows& rows, const QList<Step>& steps)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QPushButton(QStringLiteral("Above"), &window));
    layout->addWidget(&view);
    window.resize(620, 300);
    view.setModel(&rows);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    window.show();
    window.activateWindow();
    QList<QImage> shown;
    if (QTest::qWaitForWindowActive(&window)) {
        for (const Step& step : steps) {
            step(view, rows);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            shown.append(shownOnScreen(*view.viewport()));
        }
    }
    layout->removeWidget(&view);
    view.setParent(nullptr);
    return shown;
}

// The same rows in the log list's view and in Qt's table view look alike on the screen after each
// step: the selected row whole in every cell, the focus frame on the current cell when the list
// has the keyboard's focus, and nothing of a row or cell they left behind.
void tst_logrowsview::paintsAsATableViewDoes()
{
    QFETCH(QList<Step>, steps);
    NumberedRows tableRows(200);
    QTableView table;
    setUpAsTheLog(table);
    const QList<QImage> expected = screens(table, tableRows, steps);
    QCOMPARE(expected.size(), steps.size());
    NumberedRows ownRows(200);
    LogRowsView view;
    setUpAsTheLog(view);
    const QList<QImage> shown = screens(view, ownRows, steps);
    QCOMPARE(shown.size(), steps.size());
    for (qsizetype i = 0; i < shown.size(); ++i)
        QVERIFY2(shown[i] == expected[i], qPrintable(QStringLiteral("after step %1").arg(i + 1)));
}

QTEST_MAIN(tst_logrowsview)
#include "tst_logrowsview.moc"
