#include "admin/LogCellDelegate.h"
#include "admin/LogReader.h"
#include "admin/LogRowsView.h"
#include "admin/ServerLog.h"
#include "admin/ServerLogModel.h"
#include "platform/TwipsLayout.h"
#include "server/console/ServerConsole.h"
#include "server/protocol/RegionalDateTime.h"
#include "storage/LogFunctions.h"
#include "storage/QlmDB.h"
#include "storage/ReadGate.h"
#include "storage/StepHold.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"
#include "support/ProgramOrder.h"
#include "support/WindowChecks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>

namespace {

// The selection of the active window and of an inactive one.
constexpr QPalette::ColorGroup SelectionGroups[] = {QPalette::Active, QPalette::Inactive};

// Rows enough for three blocks of a read.
constexpr int ThreeBlocks = 2 * LogReader::BlockRows + 904;

void addEntry(const QString& date, const QString& user, const QString& category, const QString& entry)
{
    QlmDB::ExecuteSQL(
        QStringLiteral("INSERT INTO ServerLog ([Date], [User], Catagory, Entry) VALUES (?, ?, ?, ?)"),
        {date, user, category, entry});
}

// count rows in one statement, row i (from 1) by user "U<i>" with entry "e<i>", one second
// apart and ending a minute ago; every tenth a "Test Start", the others "Logon/Logoff".
void addEntries(int count)
{
    QlmDB::ExecuteSQL(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO ServerLog ([Date], [User], Catagory, Entry) "
                       "SELECT datetime('now', 'localtime', '-' || (? - i + 60) || ' seconds'), 'U' || i, "
                       "CASE WHEN i % 10 = 0 THEN 'Test Start' ELSE 'Logon/Logoff' END, 'e' || i FROM n"),
        {count, count});
}

QString stamp(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString cell(const ServerLog& window, int row, int column)
{
    return window.Rows().index(row, column).data().toString();
}

QStringList columnOf(const ServerLog& window, int column)
{
    QStringList cells;
    for (int row = 0; row < window.Rows().rowCount(); ++row)
        cells.append(cell(window, row, column));
    return cells;
}

// "key user entry" of the rows from first on, top first; all of them by default.
QStringList rows(const ServerLog& window, int first = 0, int count = -1)
{
    const int end = count < 0 ? window.Rows().rowCount() : std::min(first + count, window.Rows().rowCount());
    QStringList out;
    for (int row = first; row < end; ++row)
        out.append(window.Rows().Key(row) + u' ' + cell(window, row, ServerLogModel::ColUser) + u' ' +
                   cell(window, row, ServerLogModel::ColEntry));
    return out;
}

// The keys of the rows the screen shows selected: those whose far right end, where no text
// reaches, has the selection's colour, give or take the rounding of the style's painting.
QStringList shownSelected(const ServerLog& window)
{
    const QWidget& cells = *window.Log->viewport();
    const QImage screen = shownOnScreen(cells);
    const QPalette& colours = window.Log->palette();
    const auto selection = [&](QRgb shown) {
        return std::any_of(
            std::begin(SelectionGroups), std::end(SelectionGroups), [&](QPalette::ColorGroup group) {
                const QColor highlight = colours.color(group, QPalette::Highlight);
                return std::abs(qRed(shown) - highlight.red()) + std::abs(qGreen(shown) - highlight.green()) +
                           std::abs(qBlue(shown) - highlight.blue()) <=
                       6;
            });
    };
    const int height = window.Log->rowHeight();
    QStringList keys;
    for (int row = 0; row < window.Rows().rowCount() && (row + 1) * height <= cells.height(); ++row) {
        if (selection(screen.pixel(cells.width() - 2, row * height + height / 2)))
            keys.append(window.Rows().Key(row));
    }
    return keys;
}

// The list as a list of plain text cells painted by the style paints it now.
QImage paintedPlain(ServerLog& window)
{
    QAbstractItemDelegate* own = window.Log->itemDelegate();
    QStyledItemDelegate plain;
    window.Log->setItemDelegate(&plain);
    const QImage painted = toRgb32(window.Log->viewport()->grab());
    window.Log->setItemDelegate(own);
    return painted;
}

} // namespace

class tst_serverlog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void readListsNewestFirstAndKeepsNumbering_data();
    void readListsNewestFirstAndKeepsNumbering();
    void emptyLogAndSearchWithoutResults();
    void searchByCriteria_data();
    void searchByCriteria();
    void customFilterFollowsCategory();
    void liveEntriesAndFlag();
    void liveEntriesReachTheListInBlocks_data();
    void liveEntriesReachTheListInBlocks();
    void listPaintsAsPlainTextCells_data();
    void listPaintsAsPlainTextCells();
    void paintingAgainLaysOutOnlyNewCells();
    void screenShowsTheListAfterAChange_data();
    void screenShowsTheListAfterAChange();
    void clearLog();
    void newestRowsShowWhileTheServerAnswers();
    void entryWrittenDuringReadShowsAfterIt_data();
    void entryWrittenDuringReadShowsAfterIt();
    void readHandsOverOneBlockAtATime();
    void closeDuringReadEndsIt();
    void searchDuringReadReplacesIt();
    void clearLogDuringReadEndsIt();
    void aClientIsServedWhileAReadUnderWayEnds_data();
    void aClientIsServedWhileAReadUnderWayEnds();
    void everyControlInViewAtLargeFonts();

private:
    void loadAndWait();
    // A read of ThreeBlocks rows held with its first block shown and its second on the way
    // to the list.
    void holdReadAtThirdBlock();

    std::unique_ptr<ConsoleFixture> m_f;
    QPointer<ServerLog> m_window;
    MsgBoxScript m_boxes;
    std::shared_ptr<ReadGate> m_gate;
};

void tst_serverlog::init()
{
    m_f = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_f->error().isEmpty(), qPrintable(m_f->error()));
    m_window = new ServerLog(m_f->console());
}

void tst_serverlog::cleanup()
{
    ReadGate::Set(nullptr);
    StepHold::Set(nullptr);
    // The window ends its read, wherever that waits.
    delete m_window.data();
    m_gate.reset();
    m_f.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

void tst_serverlog::loadAndWait()
{
    m_window->LoadLog();
    QTRY_VERIFY(!m_window->IsReading());
}

void tst_serverlog::holdReadAtThirdBlock()
{
    addEntries(ThreeBlocks);
    m_gate = std::make_shared<ReadGate>();
    ReadGate::Set(m_gate);
    m_window->LoadLog();
    QVERIFY(m_gate->waitForReader());
    m_gate->letGo();
    QTRY_COMPARE(m_window->Rows().rowCount(), LogReader::BlockRows);
    m_gate->letGo();
    // The second block is handed over but not yet taken, as no event has run since.
    QVERIFY(m_gate->waitForReader());
    QVERIFY(m_window->IsReading());
}

void tst_serverlog::readListsNewestFirstAndKeepsNumbering_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("three rows") << 3;
    // Past the 32,767 of a 16-bit counter, over many blocks.
    QTest::newRow("40,000 rows") << 40000;
}

void tst_serverlog::readListsNewestFirstAndKeepsNumbering()
{
    QFETCH(int, count);
    addEntries(count);
    const QString top = QString::number(count);
    loadAndWait();
    QCOMPARE(m_window->Rows().rowCount(), count);
    QCOMPARE(rows(*m_window, 0, 2),
             (QStringList{"log" + QString::number(count - 1) + " U" + top + " e" + top,
                          "log" + QString::number(count - 2) + " U" + QString::number(count - 1) + " e" +
                              QString::number(count - 1)}));
    QCOMPARE(rows(*m_window, count - 1), QStringList{"log0 U1 e1"});
    // The rows on each side of the first blocks' ends.
    for (const int row : {LogReader::BlockRows - 1, LogReader::BlockRows, 2 * LogReader::BlockRows}) {
        if (row >= count)
            continue;
        const QString entry = QString::number(count - row);
        QCOMPARE(rows(*m_window, row, 1),
                 QStringList{"log" + QString::number(count - 1 - row) + " U" + entry + " e" + entry});
        QCOMPARE(cell(*m_window, row, ServerLogModel::ColCatagory),
                 (count - row) % 10 == 0 ? QStringLiteral("Test Start") : QStringLiteral("Logon/Logoff"));
    }
    QCOMPARE(m_window->Log->currentIndex().row(), 0);
    QVERIFY(m_window->Log->isVisible() && !m_window->Label1->isVisible());
    QVERIFY(m_f->console().LogViewerFlag());
    auto newest = QlmDB::OpenQuery(QStringLiteral("SELECT [Date] FROM ServerLog ORDER BY ID DESC LIMIT 1"));
    const QDateTime stored = QDateTime::fromString(newest->Text(0), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(cell(*m_window, 0, ServerLogModel::ColDate), RegionalDateTime::ToText(stored));
    QTest::mouseClick(m_window->Refresh, Qt::LeftButton);
    QTRY_VERIFY(!m_window->IsReading());
    QCOMPARE(m_window->Rows().Key(0), "log" + QString::number(2 * count - 1));
    QCOMPARE(rows(*m_window, count - 1), QStringList{"log" + top + " U1 e1"});
}

void tst_serverlog::emptyLogAndSearchWithoutResults()
{
    loadAndWait();
    QVERIFY(QTest::qWaitForWindowExposed(m_window, qm::test::EventWaitMs));
    QCOMPARE(m_window->Rows().rowCount(), 0);
    // The window keeps its size while the box is up.
    const QSize size = m_window->size();
    QSize sizeWhileShown;
    m_boxes.expect(QStringLiteral("No Results Found!"), qm::MsgResult::Ok, [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        sizeWhileShown = m_window->size();
        QVERIFY(!m_window->Search->isEnabled());
    });
    QTest::mouseClick(m_window->Search, Qt::LeftButton);
    QTRY_VERIFY(!m_window->IsReading());
    QCOMPARE(sizeWhileShown, size);
    QCOMPARE(m_boxes.shown().last().title, QStringLiteral("Quillmere"));
    QVERIFY(m_window->Search->isEnabled());
    QVERIFY(!m_window->LiveUpdates->isChecked());
    QVERIFY(m_f->console().LogViewerFlag());
}

void tst_serverlog::searchByCriteria_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("custom");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("everything in range")
        << QString() << QString() << QString()
        << QStringList{"Cy on'x", "Ben User has completed test `T10`.", "Anna User has completed test `T1`."};
    QTest::newRow("test finish T1") << QStringLiteral("Test Finish") << QStringLiteral("T1") << QString()
                                    << QStringList{"Ben User has completed test `T10`.",
                                                   "Anna User has completed test `T1`."};
    QTest::newRow("user") << QString() << QString() << QStringLiteral("be")
                          << QStringList{"Ben User has completed test `T10`."};
    QTest::newRow("quote in pattern")
        << QString() << QStringLiteral("on'x") << QString() << QStringList{"Cy on'x"};
}

void tst_serverlog::searchByCriteria()
{
    QFETCH(QString, category);
    QFETCH(QString, custom);
    QFETCH(QString, user);
    QFETCH(QStringList, expected);
    const QDateTime start(QDate::currentDate().addDays(-14), QTime(0, 1, 1));
    // Just before the default start: outside.
    addEntry(stamp(QDateTime(start.date(), QTime(0, 0, 30))), QStringLiteral("Old"),
             QStringLiteral("Test Finish"), QStringLiteral("User has completed test `T1`."));
    addEntry(stamp(start), QStringLiteral("Anna"), QStringLiteral("Test Finish"),
             QStringLiteral("User has completed test `T1`."));
    addEntry(stamp(QDateTime::currentDateTime().addSecs(-60)), QStringLiteral("Ben"),
             QStringLiteral("Test Finish"), QStringLiteral("User has completed test `T10`."));
    addEntry(stamp(QDateTime::currentDateTime().addSecs(-5)), QStringLiteral("Cy"),
             QStringLiteral("Logon/Logoff"), QStringLiteral("on'x"));
    m_f->addTest(QStringLiteral("T1"), QStringLiteral("One"));
    loadAndWait();
    m_window->Catagory->setEditText(category);
    m_window->Custom1->setEditText(custom);
    m_window->sUser->setText(user);
    QTest::mouseClick(m_window->Search, Qt::LeftButton);
    QTRY_VERIFY(!m_window->IsReading());
    QStringList shown = rows(*m_window);
    for (QString& row : shown)
        row = row.section(u' ', 1);
    QCOMPARE(shown, expected);
}

void tst_serverlog::customFilterFollowsCategory()
{
    m_f->addTest(QStringLiteral("T1"), QStringLiteral("One"));
    m_f->addTest(QStringLiteral("T2"), QStringLiteral("Two"));
    m_window->show();
    QVERIFY(!m_window->Custom1->isVisible());
    m_window->Catagory->setCurrentIndex(3);
    QCOMPARE(m_window->Custom1Label->text(), QStringLiteral("Test"));
    QVERIFY(m_window->Custom1->isVisible());
    QCOMPARE(m_window->Custom1->count(), 3);
    QCOMPARE(m_window->Custom1->itemText(2), QStringLiteral("T2"));
    m_window->Custom1->setEditText(QStringLiteral("T2"));
    m_window->Catagory->setEditText(QStringLiteral("Logon/Logoff"));
    QCOMPARE(m_window->Custom1Label->text(), QStringLiteral("Type"));
    QVERIFY(m_window->Custom1->currentText().isEmpty());
    QCOMPARE(m_window->Custom1->itemText(1), QStringLiteral("on"));
    m_window->Catagory->setEditText(QStringLiteral("my test"));
    QVERIFY(!m_window->Custom1->isVisible());
    m_window->Catagory->setEditText(QStringLiteral("my Test"));
    QVERIFY(m_window->Custom1->isVisible());
}

void tst_serverlog::liveEntriesAndFlag()
{
    QVERIFY(m_f->console().LogViewerFlag());
    loadAndWait();
    const QDateTime before = QDateTime::currentDateTime();
    LogFunctions::WriteLogEntry(m_f->console(), QStringLiteral("Test Finish"), QStringLiteral("Anna"),
                                QStringLiteral("User has completed test 'T1'."));
    const QDateTime after = QDateTime::currentDateTime();
    QTRY_COMPARE(rows(*m_window), (QStringList{"log0 Anna User has completed test `T1`."}));
    // The moment it was handed over.
    const QString shownDate = cell(*m_window, 0, ServerLogModel::ColDate);
    QVERIFY2(shownDate == RegionalDateTime::ToText(before) || shownDate == RegionalDateTime::ToText(after),
             qPrintable(shownDate));
    m_window->LiveUpdates->setChecked(false);
    LogFunctions::WriteLogEntry(m_f->console(), QStringLiteral("Test Finish"), QStringLiteral("Ben"),
                                QStringLiteral("x"));
    QVERIFY(!m_window->LiveRowsPending());
    QCOMPARE(m_window->Rows().rowCount(), 1);
    m_window->close();
    QVERIFY(!m_f->console().LogViewerFlag());
}

void tst_serverlog::liveEntriesReachTheListInBlocks_data()
{
    QTest::addColumn<int>("passes");
    QTest::newRow("in one pass of the event loop") << 1;
    QTest::newRow("over ten passes") << 10;
}

// A burst of live entries reaches the list in at most one block per pass of the event loop that
// wrote them, however many they are: each entry once, newest on top, numbered in the order
// written, and none left waiting once the screen has been brought up to date.
void tst_serverlog::liveEntriesReachTheListInBlocks()
{
    QFETCH(int, passes);
    constexpr int Entries = 1000;
    loadAndWait();
    const QSignalSpy blocks(&m_window->Rows(), &QAbstractItemModel::rowsInserted);
    for (int pass = 0; pass < passes; ++pass) {
        for (int i = pass * Entries / passes; i < (pass + 1) * Entries / passes; ++i)
            LogFunctions::WriteLogEntry(m_f->console(), QStringLiteral("Logon/Logoff"),
                                        "U" + QString::number(i), "e" + QString::number(i));
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY(!m_window->LiveRowsPending());
    QCOMPARE(m_window->Rows().rowCount(), Entries);
    QVERIFY2(blocks.count() <= passes, qPrintable(QString::number(blocks.count())));
    QStringList expected;
    for (int i = Entries - 1; i >= 0; --i)
        expected.append("log" + QString::number(i) + " U" + QString::number(i) + " e" + QString::number(i));
    QCOMPARE(rows(*m_window), expected);
}

void tst_serverlog::listPaintsAsPlainTextCells_data()
{
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("focused");
    QTest::newRow("9 pt") << 9.0 << true << false;
    QTest::newRow("12 pt") << 12.0 << true << false;
    QTest::newRow("9 pt, another window active") << 9.0 << false << false;
    QTest::newRow("9 pt, the list focused") << 9.0 << true << true;
    QTest::newRow("12 pt, the list focused") << 12.0 << true << true;
}

// The list looks as a list of plain text cells painted by the style looks: the same text in the
// same place, cut short with an ellipsis where its column is too narrow, selection and all, and
// the focus frame on the current cell while the list has the focus.
void tst_serverlog::listPaintsAsPlainTextCells()
{
    QFETCH(double, points);
    QFETCH(bool, active);
    QFETCH(bool, focused);
    delete m_window.data();
    const ScopedFontSize font(points);
    m_window = new ServerLog(m_f->console());
    addEntry(stamp(QDateTime::currentDateTime()), QStringLiteral("<b>Anna</b>"), QStringLiteral("Test Start"),
             QStringLiteral("user has started test `T1`."));
    addEntry(stamp(QDateTime::currentDateTime()), QStringLiteral("Ben"), QStringLiteral("Logon/Logoff"),
             QStringLiteral("A long entry ").repeated(20));
    loadAndWait();
    m_window->AppendLog(QStringLiteral("Test Finish"), QStringLiteral("Cy"),
                        QStringLiteral("User has completed test `T1`."));
    QTRY_COMPARE(m_window->Rows().rowCount(), 3);
    m_window->Log->selectRow(1);
    QVERIFY(QTest::qWaitForWindowExposed(m_window, qm::test::EventWaitMs));
    QWidget other;
    if (!active) {
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!m_window->isActiveWindow());
    }
    if (focused) {
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window, qm::test::EventWaitMs));
        m_window->Log->setFocus();
        QVERIFY(m_window->Log->hasFocus());
    }
    QWidget& cells = *m_window->Log->viewport();
    const QImage painted = cells.grab().toImage();
    QStyledItemDelegate plain;
    m_window->Log->setItemDelegate(&plain);
    const QImage byStyle = cells.grab().toImage();
    m_window->Log->setItemDelegate(nullptr);
    QCOMPARE(painted, byStyle);
}

// Painting the list again lays out no text anew: only the cells of rows that come into view are
// laid out.
void tst_serverlog::paintingAgainLaysOutOnlyNewCells()
{
    addEntries(100);
    loadAndWait();
    QVERIFY(QTest::qWaitForWindowExposed(m_window, qm::test::EventWaitMs));
    const auto& delegate = *qobject_cast<LogCellDelegate*>(m_window->Log->itemDelegate());
    QWidget& cells = *m_window->Log->viewport();
    // The end of the read hides its label, and the window's layout that follows, like the scroll
    // bar that the rows call for, comes on a later pass and resizes the list: the cells are
    // counted once the list stands as it stays, however late a loaded machine runs that pass.
    QVERIFY(qm::test::deferredWorkRan());
    const QHeaderView& columns = *m_window->Log->horizontalHeader();
    QTRY_VERIFY(m_window->Log->verticalScrollBar()->isVisible() && columns.length() == cells.width());
    cells.grab();
    const qint64 first = delegate.CellsLaidOut();
    QVERIFY(first > 0);
    cells.grab();
    QCOMPARE(delegate.CellsLaidOut(), first);
    for (int i = 0; i < 2; ++i)
        m_window->AppendLog(QStringLiteral("Logon/Logoff"), "New" + QString::number(i), QStringLiteral("e"));
    QTRY_COMPARE(m_window->Rows().rowCount(), 102);
    QVERIFY(qm::test::deferredWorkRan());
    cells.grab();
    QCOMPARE(delegate.CellsLaidOut(), first + 2 * ServerLogModel::ColumnCount);
}

using Change = std::function<void(ServerLog&)>;

void tst_serverlog::screenShowsTheListAfterAChange_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QStringList>("selected");
    const QStringList read = {"Ben", "U4", "U3", "U2", "U1"};
    const auto live = [](ServerLog& window) {
        for (const QString user : {"Live1", "Live2", "Live3"})
            window.AppendLog(QStringLiteral("Logon/Logoff"), user, QStringLiteral("User has logged on."));
        QVERIFY(window.LiveRowsPending());
    };
    QTest::newRow("a burst of live entries")
        << Change(live) << QStringList{"Live3", "Live2", "Live1"} + read << QStringList{"log2"};
    QTest::newRow("Clear Log before live entries show") << Change([live](ServerLog& window) {
        live(window);
        QTest::mouseClick(window.ClearLog, Qt::LeftButton);
    }) << QStringList{} << QStringList{};
    // The search's rows take the numbers after the five read and the three live entries.
    QTest::newRow("a search before live entries show") << Change([live](ServerLog& window) {
        live(window);
        window.sUser->setText(QStringLiteral("u"));
        QTest::mouseClick(window.Search, Qt::LeftButton);
    }) << QStringList{"U4", "U3", "U2", "U1"} << QStringList{"log11"};
    // A new font of the program reaches a window as this change of its font.
    QTest::newRow("the window's font larger") << Change([](ServerLog& window) {
        QFont larger = window.font();
        larger.setPointSizeF(larger.pointSizeF() + 1);
        window.setFont(larger);
    }) << read << QStringList{"log2"};
    QTest::newRow("a column narrowed, the last one wider") << Change([](ServerLog& window) {
        window.Log->horizontalHeader()->resizeSection(ServerLogModel::ColUser, 24);
    }) << read << QStringList{"log2"};
    QTest::newRow("a column widened, the last one narrower") << Change([](ServerLog& window) {
        QHeaderView& columns = *window.Log->horizontalHeader();
        columns.resizeSection(ServerLogModel::ColCatagory,
                              columns.sectionSize(ServerLogModel::ColCatagory) + 90);
    }) << read << QStringList{"log2"};
    QTest::newRow("another row clicked") << Change([](ServerLog& window) {
        const QRect cell = window.Log->visualRect(window.Rows().index(4, ServerLogModel::ColCatagory));
        QTest::mouseClick(window.Log->viewport(), Qt::LeftButton, {}, cell.center());
    }) << read << QStringList{"log0"};
}

// With the third row of the list selected by a click, a change reaches the screen whole: every
// row the list holds, the entry the operator selected still selected, and every cell of every row
// painted as the style paints plain text cut to its column, in the font now in use.
void tst_serverlog::screenShowsTheListAfterAChange()
{
    QFETCH(Change, change);
    QFETCH(QStringList, users);
    QFETCH(QStringList, selected);
    addEntries(4);
    addEntry(stamp(QDateTime::currentDateTime()), QStringLiteral("Ben"), QStringLiteral("Logon/Logoff"),
             QStringLiteral("A long entry ").repeated(20));
    loadAndWait();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window, qm::test::EventWaitMs));
    const QRect third = m_window->Log->visualRect(m_window->Rows().index(2, ServerLogModel::ColEntry));
    QTest::mouseClick(m_window->Log->viewport(), Qt::LeftButton, {}, third.center());
    QWidget& cells = *m_window->Log->viewport();
    QTRY_COMPARE(shownOnScreen(cells), toRgb32(cells.grab()));
    QCOMPARE(shownSelected(*m_window), QStringList{"log2"});

    change(*m_window);
    QTRY_VERIFY(!m_window->IsReading() && !m_window->LiveRowsPending());
    // Once the live entries would have shown, the list holds what it should, and the screen shows
    // it.
    QTRY_COMPARE(columnOf(*m_window, ServerLogModel::ColUser), users);
    QTRY_COMPARE(shownOnScreen(cells), toRgb32(cells.grab()));
    QCOMPARE(shownSelected(*m_window), selected);
    QCOMPARE(shownOnScreen(cells), paintedPlain(*m_window));
}

void tst_serverlog::clearLog()
{
    addEntry(stamp(QDateTime::currentDateTime()), QStringLiteral("Anna"), QStringLiteral("Logon/Logoff"),
             QStringLiteral("a"));
    loadAndWait();
    QTest::mouseClick(m_window->ClearLog, Qt::LeftButton);
    QCOMPARE(m_window->Rows().rowCount(), 0);
    auto count = QlmDB::OpenQuery(QStringLiteral("SELECT count(*) FROM ServerLog"));
    QCOMPARE(count->Number(0), 0);
    m_window->AppendLog(QStringLiteral("Logon/Logoff"), QStringLiteral("Ben"), QStringLiteral("b"));
    QTRY_COMPARE(rows(*m_window), (QStringList{"log1 Ben b"}));
}

// The newest rows show as soon as the read has them, and the server answers its clients while
// the rest are read.
void tst_serverlog::newestRowsShowWhileTheServerAnswers()
{
    std::unique_ptr<LoopbackClient> client = m_f->guest();
    QVERIFY(client);
    holdReadAtThirdBlock();
    if (QTest::currentTestFailed())
        return;
    const QString top = QString::number(ThreeBlocks);
    QCOMPARE(rows(*m_window, 0, 1),
             QStringList{"log" + QString::number(ThreeBlocks - 1) + " U" + top + " e" + top});
    QVERIFY(m_window->Label1->isVisible() && m_window->Log->isVisible());
    QVERIFY(!m_f->console().LogViewerFlag());
    client->send(QStringLiteral("NOOP"));
    QCOMPARE(client->nextRequest(), QStringLiteral("NOOP->OK"));
    QVERIFY(m_window->IsReading());
    m_gate->letGo(2);
    QTRY_VERIFY(!m_window->IsReading());
    QCOMPARE(m_window->Rows().rowCount(), ThreeBlocks);
    QCOMPARE(rows(*m_window, ThreeBlocks - 1), QStringList{"log0 U1 e1"});
    QVERIFY(!m_window->Label1->isVisible());
    QVERIFY(m_f->console().LogViewerFlag());
}

void tst_serverlog::entryWrittenDuringReadShowsAfterIt_data()
{
    QTest::addColumn<bool>("liveUpdates");
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("live updates") << true << false;
    QTest::newRow("no live updates") << false << false;
    QTest::newRow("live updates, handed over too") << true << true;
    QTest::newRow("no live updates, handed over too") << false << true;
}

// An entry written while a read runs is in the table, and shows on top once the read is over,
// once, with the next number; with "Live Updates" unticked it does not show. Handed over to the
// window meanwhile as well, it still shows once: the read lists it from the table.
void tst_serverlog::entryWrittenDuringReadShowsAfterIt()
{
    QFETCH(bool, liveUpdates);
    QFETCH(bool, handedOver);
    addEntries(2);
    m_gate = std::make_shared<ReadGate>();
    ReadGate::Set(m_gate);
    m_window->LoadLog();
    QVERIFY(m_gate->waitForReader());
    m_window->LiveUpdates->setChecked(liveUpdates);
    LogFunctions::WriteLogEntry(m_f->console(), QStringLiteral("Logon/Logoff"), QStringLiteral("Zed"),
                                QStringLiteral("User has logged on."));
    if (handedOver)
        m_window->AppendLog(QStringLiteral("Logon/Logoff"), QStringLiteral("Zed"),
                            QStringLiteral("User has logged on."));
    QCOMPARE(m_f->logRows().last(), QStringLiteral("Zed|Logon/Logoff|User has logged on."));
    QCOMPARE(m_window->Rows().rowCount(), 0);
    m_gate->letGo();
    QTRY_VERIFY(!m_window->IsReading());
    const QStringList read = {"log1 U2 e2", "log0 U1 e1"};
    QCOMPARE(rows(*m_window), liveUpdates ? QStringList{"log2 Zed User has logged on."} + read : read);
    m_window->LiveUpdates->setChecked(true);
    LogFunctions::WriteLogEntry(m_f->console(), QStringLiteral("Logon/Logoff"), QStringLiteral("Amy"),
                                QStringLiteral("User has logged on."));
    QTRY_COMPARE(rows(*m_window, 0, 1),
                 QStringList{"log" + QString::number(liveUpdates ? 3 : 2) + " Amy User has logged on."});
}

// However fast the read goes, it hands the window a block only once the window has taken the
// one before: while the window is busy, no more than one block waits for it.
void tst_serverlog::readHandsOverOneBlockAtATime()
{
    constexpr int Blocks = 5;
    addEntries((Blocks - 1) * LogReader::BlockRows + 7);
    m_gate = std::make_shared<ReadGate>();
    ReadGate::Set(m_gate);
    m_window->LoadLog();
    QVERIFY(m_gate->waitForReader());
    // Three blocks may go at once, but the window takes none while this runs: the read waits
    // for the window to take the first before it hands over the second, and never comes to the
    // gate for a fourth.
    m_gate->letGo(3);
    QCOMPARE(m_gate->waitForReaderToWait(), std::optional(ReadGate::Wait::ForTheTaker));
    QTRY_COMPARE(m_window->Rows().rowCount(), 3 * LogReader::BlockRows);
    QVERIFY(m_gate->waitForReader());
    m_gate->letGo(Blocks - 3);
    QTRY_VERIFY(!m_window->IsReading());
    QCOMPARE(m_window->Rows().rowCount(), (Blocks - 1) * LogReader::BlockRows + 7);
}

void tst_serverlog::closeDuringReadEndsIt()
{
    holdReadAtThirdBlock();
    if (QTest::currentTestFailed())
        return;
    m_window->close();
    QVERIFY(!m_f->console().LogViewerFlag());
    // The block on its way when the window closed never reaches it.
    QCoreApplication::sendPostedEvents(m_window, QEvent::MetaCall);
    QCOMPARE(m_window->Rows().rowCount(), LogReader::BlockRows);
    // The window goes, with the read it ended: nothing of it sets the flag again.
    QTRY_VERIFY(!m_window);
    QCoreApplication::processEvents();
    QVERIFY(!m_f->console().LogViewerFlag());
}

// A search made while a read runs replaces it: none of the read's later blocks reach the list,
// and the search's rows take the numbers after those the read handed out.
void tst_serverlog::searchDuringReadReplacesIt()
{
    holdReadAtThirdBlock();
    if (QTest::currentTestFailed())
        return;
    m_window->Catagory->setEditText(QStringLiteral("Test Start"));
    m_window->Search->click();
    QVERIFY(!m_window->Search->isEnabled());
    m_gate->letGo(3);
    QTRY_VERIFY(!m_window->IsReading());
    const int found = ThreeBlocks / 10;
    QCOMPARE(m_window->Rows().rowCount(), found);
    const QString first = QString::number(ThreeBlocks);
    QCOMPARE(rows(*m_window, found - 1), QStringList{"log" + first + " U10 e10"});
    QCOMPARE(m_window->Rows().Key(0), "log" + QString::number(ThreeBlocks + found - 1));
    for (int row = 0; row < found; ++row)
        QCOMPARE(cell(*m_window, row, ServerLogModel::ColCatagory), QStringLiteral("Test Start"));
    QVERIFY(m_window->Search->isEnabled());
}

void tst_serverlog::clearLogDuringReadEndsIt()
{
    holdReadAtThirdBlock();
    if (QTest::currentTestFailed())
        return;
    m_window->ClearLog->click();
    QCOMPARE(m_window->Rows().rowCount(), 0);
    QVERIFY(!m_window->IsReading() && !m_window->Label1->isVisible());
    QVERIFY(m_f->console().LogViewerFlag());
    QCoreApplication::processEvents();
    QCOMPARE(m_window->Rows().rowCount(), 0);
    // The rows go a slice at a time.
    QTRY_VERIFY(m_f->logRows().isEmpty());
    m_window->AppendLog(QStringLiteral("Logon/Logoff"), QStringLiteral("Ben"), QStringLiteral("b"));
    QTRY_COMPARE(rows(*m_window), QStringList{"log" + QString::number(ThreeBlocks) + " Ben b"});
}

void tst_serverlog::aClientIsServedWhileAReadUnderWayEnds_data()
{
    QTest::addColumn<QString>("caption");
    for (const char* caption : {"&Close", "&Refresh Live Log", "&Search", "Clear Log"})
        QTest::newRow(caption) << caption;
}

// The read of the log stands in the middle of a long statement when the operator clicks a
// button that ends it: the statement is broken off there, and a client who asked just before is
// answered at once, not once the read has run its course.
void tst_serverlog::aClientIsServedWhileAReadUnderWayEnds()
{
    QFETCH(QString, caption);
    addEntries(20);
    const std::unique_ptr<LoopbackClient> client = m_f->guest();
    QVERIFY(client);
    const auto hold = std::make_shared<StepHold>();
    StepHold::Set(hold);
    m_window->LoadLog();
    QVERIFY(hold->waitForStatement());
    client->send(QStringLiteral("NOOP"));
    const QList<QPushButton*> buttons = m_window->findChildren<QPushButton*>();
    const auto button = std::find_if(buttons.begin(), buttons.end(),
                                     [&](const QPushButton* each) { return each->text() == caption; });
    QVERIFY(button != buttons.end());
    QTest::mouseClick(*button, Qt::LeftButton);
    QCOMPARE(client->nextRequest(), QStringLiteral("NOOP->OK"));
    QVERIFY2(hold->gaveUp() == 0, "the client was answered once the read had run its course");
    QCOMPARE(hold->brokenOff(), 1);
    hold->letGo();
    QTRY_VERIFY(!m_window || !m_window->IsReading());
}

// At 12 points, and (run with the laptop's screen) at 144 DPI on 1366 x 768, the window opens
// whole on its screen: every control in view, none under a scroll area.
void tst_serverlog::everyControlInViewAtLargeFonts()
{
    delete m_window.data();
    const ScopedFontSize font(12);
    qm::keepWindowsOnScreen();
    m_window = new ServerLog(m_f->console());
    loadAndWait();
    QVERIFY(QTest::qWaitForWindowExposed(m_window, qm::test::EventWaitMs));
    const QString offScreen = frameOffScreen(*m_window);
    QVERIFY2(offScreen.isEmpty(), qPrintable(offScreen));
    QVERIFY(!m_window->findChild<QScrollArea*>(QStringLiteral("FittedScroller")));
    for (QWidget* control : m_window->findChildren<QWidget*>()) {
        if (!control->isVisible() || control->isWindow())
            continue;
        const QRect place(control->mapTo(m_window, QPoint()), control->size());
        QVERIFY2(m_window->rect().contains(place),
                 qPrintable(control->metaObject()->className() + (u' ' + control->objectName())));
    }
}

QTEST_MAIN(tst_serverlog)
#include "tst_serverlog.moc"
