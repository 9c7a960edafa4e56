/*
 * Builds the log viewer window and runs its reads and its live feed. A read, begun by LoadLog,
 * Search or Refresh, stops any earlier one, empties the list and turns the console's viewer flag
 * off. The reader then calls counted with the row count, takeBlock with each block of rows and
 * readEnded at the end, which adds the rows written meanwhile, turns the flag back on and hides
 * the loading label. While the flag is on, the console passes each new entry to AppendLog, which
 * queues it as a numbered live row shown with its burst. m_rowNumber numbers both kinds of row and
 * only grows, and m_read is set from the start of a read until stopRead or showReadEnded clears
 * it.
 */
#include "admin/ServerLog.h"

#include "admin/LogCellDelegate.h"
#include "admin/LogReader.h"
#include "admin/LogRowsView.h"
#include "admin/ServerLogModel.h"
#include "platform/MessageBox.h"
#include "platform/TwipsLayout.h"
#include "server/console/AdminConsole.h"
#include "storage/LogFunctions.h"
#include "storage/QlmDB.h"
#include "storage/ServerLogTable.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The empty first choice lets the box show no category, as resetCriteria leaves it.
const QStringList Categories = {QString(), LogFunctions::LogonCategory, LogFunctions::TestStartCategory,
                                LogFunctions::TestFinishCategory, LogFunctions::TestSessionCategory};
// How far back the default search reaches: resetCriteria starts it this many days before today.
constexpr int SearchDays = 14;
// The list as drawn, and the fewest rows it keeps on a small screen.
constexpr int ListWidth = 640;
constexpr int ListHeight = 300;
constexpr int FewestRows = 4;

} // namespace

ServerLog::ServerLog(LogViewerLink& console, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_console(console)
{
    setObjectName(QStringLiteral("ServerLog"));
    // Closing deletes the window, which is why later steps that can let other events run hold a
    // QPointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Server Log"));

    auto* menuBar = new QMenuBar(this);
    Export = menuBar->addMenu(QStringLiteral("&Export"));
    Export->addAction(QStringLiteral("to &Excel file"));
    Export->addAction(QStringLiteral("to &Text file"));
    // Both the menu and its entry in the bar are disabled, so the menu cannot be opened.
    Export->setEnabled(false);
    Export->menuAction()->setEnabled(false);

    // Both pickers show dates and times in the system's short regional format.
    const QString dateFormat = QLocale::system().dateTimeFormat(QLocale::ShortFormat);
    SearchFrame = new QGroupBox(QStringLiteral("Search Criteria"), this);
    StartDate = new QDateTimeEdit(SearchFrame);
    EndDate = new QDateTimeEdit(SearchFrame);
    for (QDateTimeEdit* picker : {StartDate, EndDate}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(dateFormat);
    }
    Catagory = new QComboBox(SearchFrame);
    // Editable so that any text can be typed as a criterion, but typed text is never added to the
    // list of choices.
    Catagory->setEditable(true);
    Catagory->setInsertPolicy(QComboBox::NoInsert);
    sUser = new QLineEdit(SearchFrame);
    Custom1Label = new QLabel(SearchFrame);
    Custom1 = new QComboBox(SearchFrame);
    Custom1->setEditable(true);
    Custom1->setInsertPolicy(QComboBox::NoInsert);
    Search = new QPushButton(QStringLiteral("&Search"), SearchFrame);
    auto* criteria = new QGridLayout(SearchFrame);
    criteria->addWidget(new QLabel(QStringLiteral("Start Date:"), SearchFrame), 0, 0);
    criteria->addWidget(StartDate, 0, 1);
    criteria->addWidget(new QLabel(QStringLiteral("End Date:"), SearchFrame), 0, 2);
    criteria->addWidget(EndDate, 0, 3);
    criteria->addWidget(new QLabel(QStringLiteral("Catagory:"), SearchFrame), 1, 0);
    criteria->addWidget(Catagory, 1, 1);
    criteria->addWidget(new QLabel(QStringLiteral("User:"), SearchFrame), 1, 2);
    criteria->addWidget(sUser, 1, 3);
    criteria->addWidget(Custom1Label, 2, 0);
    criteria->addWidget(Custom1, 2, 1);
    criteria->addWidget(Search, 2, 3);

    auto* logFrame = new QGroupBox(QStringLiteral("Server Log"), this);
    m_rows = new ServerLogModel(this);
    Log = new LogRowsView(logFrame);
    Log->setObjectName(QStringLiteral("Log"));
    Log->setModel(m_rows);
    // The delegate is given the model itself, not only the view's indexes.
    Log->setItemDelegate(new LogCellDelegate(*m_rows, Log));
    Log->setSelectionBehavior(QAbstractItemView::SelectRows);
    Log->setSelectionMode(QAbstractItemView::SingleSelection);
    Log->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row as high as a line of text: the view never asks the rows their height.
    Log->setRowHeight(Log->fontMetrics().height() + 4);
    Log->horizontalHeader()->setHighlightSections(false);
    Log->horizontalHeader()->setStretchLastSection(true);
    Log->setMinimumSize(ListWidth, ListHeight);
    LiveUpdates = new QCheckBox(QStringLiteral("Live Updates"), logFrame);
    LiveUpdates->setChecked(true);
    Label1 = new QLabel(QStringLiteral("Loading Log... Please Wait..."), logFrame);
    Label1->setObjectName(QStringLiteral("Label1"));
    // The label shows beside "Live Updates" while a read fills the list, and keeps its room
    // meanwhile, so the window keeps its size.
    QSizePolicy keepRoom = Label1->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    Label1->setSizePolicy(keepRoom);
    Label1->hide();
    auto* logLayout = new QGridLayout(logFrame);
    logLayout->addWidget(Log, 0, 0, 1, 2);
    logLayout->addWidget(LiveUpdates, 1, 0);
    logLayout->addWidget(Label1, 1, 1, Qt::AlignRight);

    Refresh = new QPushButton(QStringLiteral("&Refresh Live Log"), this);
    Close = new QPushButton(QStringLiteral("&Close"), this);
    ClearLog = new QPushButton(QStringLiteral("Clear Log"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ClearLog);
    buttons->addStretch();
    buttons->addWidget(Refresh);
    buttons->addWidget(Close);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(SearchFrame);
    layout->addWidget(logFrame);
    layout->addLayout(buttons);
    // SetFixedSize holds the window to its layout's size hint, the size that fitListToScreen
    // compares with the screen.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Every change to the category text, typed or chosen from the list, rebuilds the second
    // filter.
    connect(Catagory, &QComboBox::editTextChanged, this, &ServerLog::rebuildCustomFilter);
    connect(Search, &QPushButton::clicked, this, &ServerLog::search);
    connect(Refresh, &QPushButton::clicked, this, &ServerLog::refresh);
    connect(ClearLog, &QPushButton::clicked, this, &ServerLog::clearLog);
    connect(Close, &QPushButton::clicked, this, &QDialog::close);
    // The log writer hands every entry to the console while the flag is set.
    m_console.FollowLogEntries(this, [this](const QString& category, const QString& user,
                                            const QString& entry) { AppendLog(category, user, entry); });

    // The flag is on before any read; the read LoadLog starts turns it off again until that read
    // ends.
    m_console.SetLogViewerFlag(true);
    Catagory->addItems(Categories);
    resetCriteria();
    rebuildCustomFilter();
    // Called last, once every widget is in the layout, so that the size hint covers them all.
    fitListToScreen();
}

ServerLog::~ServerLog() = default;

void ServerLog::LoadLog()
{
    // Brings the window forward and reads the log with no search criteria.
    show();
    raise();
    activateWindow();
    ReadLog(false);
}

// With "Live Updates" cleared, entries are dropped rather than kept for later.
void ServerLog::AppendLog(const QString& Catagory, const QString& lUser, const QString& entry)
{
    // A read under way lists the entry from the table once it ends.
    if (LiveUpdates->isChecked() && !IsReading())
        addLiveRow(QDateTime::currentDateTime(), lUser, Catagory, entry);
}

void ServerLog::ReadLog(bool UseSearch)
{
    // Ending the old read first keeps its late blocks and its end out of the new list; the flag
    // goes off so the writer hands nothing over until readEnded has fetched what was written
    // meanwhile.
    stopRead();
    clearRows();
    m_console.SetLogViewerFlag(false);
    Label1->show();
    m_read = Read{};
    m_read->search = UseSearch;
    // Search is disabled only while a search read runs; showReadEnded enables it again.
    Search->setEnabled(!UseSearch);
    std::optional<ServerLogTable::Search> criteria;
    if (UseSearch)
        criteria = ServerLogTable::Search{StartDate->dateTime(), EndDate->dateTime(), Catagory->currentText(),
                                          sUser->text(), Custom1->currentText()};
    // counted receives the row count and the snapshot's top ID, takeBlock each block of rows, and
    // readEnded an error text, which it treats as success when empty.
    LogReader::Start(m_reader, QlmDB::DatabaseFile(), ServerLogTable::Selection(criteria),
                     {[this](qint64 rows, qint64 top) { counted(rows, top); },
                      [this](LogBlock& block) { takeBlock(block); },
                      [this](const QString& error) { readEnded(error); }});
}

void ServerLog::ClearLogDB()
{
    // Deletes every row of the table at once; clearLog, not this call, empties the list.
    ServerLogTable::DeleteAllNow();
}

void ServerLog::closeEvent(QCloseEvent* event)
{
    // m_unloaded stops a readEnded still waiting on a message box from going on with the window
    // after it has closed.
    m_unloaded = true;
    stopRead();
    m_console.SetLogViewerFlag(false);
    QDialog::closeEvent(event);
}

void ServerLog::resetCriteria()
{
    const QDateTime now = QDateTime::currentDateTime();
    // On the 20th at 15:30, the range starts on the 6th at 00:01:01 and ends on the 20th at 15:30.
    StartDate->setDateTime(QDateTime(now.date().addDays(-SearchDays), QTime(0, 1, 1)));
    EndDate->setDateTime(now);
    Catagory->setEditText(QString());
    sUser->clear();
    // Emptying an empty category signals nothing; the filter must be rebuilt all the same.
    rebuildCustomFilter();
}

void ServerLog::rebuildCustomFilter()
{
    const QString category = Catagory->currentText();
    Custom1->setEditText(QString());
    QString choices;
    // A category containing "Test" offers the test IDs from the console's tests list, after an
    // empty choice.
    if (category.contains(QStringLiteral("Test"))) {
        Custom1Label->setText(QStringLiteral("Test"));
        QStringList tests = {QString()};
        for (const QString& key : m_console.TestsList().keys())
            tests.append(m_console.TestsList().cell(key, ConsoleColumns::ColTestID));
        choices = tests.join(u',');
    } else if (category == LogFunctions::LogonCategory) {
        Custom1Label->setText(QStringLiteral("Type"));
        // Logon entries filter by on or off; the leading comma gives an empty first choice.
        choices = QStringLiteral(",on,off");
    } else {
        // For any other category the second filter is hidden; its text was emptied above, so no
        // hidden value goes into a search.
        Custom1Label->hide();
        Custom1->hide();
        return;
    }
    Custom1Label->show();
    Custom1->show();
    Custom1->clear();
    Custom1->addItems(choices.split(u','));
    Custom1->setEditText(QString());
}

void ServerLog::search()
{
    // A search turns live updates off, so neither addRowsSince nor AppendLog adds rows to its
    // results.
    LiveUpdates->setChecked(false);
    ReadLog(true);
}

void ServerLog::refresh()
{
    resetCriteria();
    ReadLog(false);
    // Live updates go back on after the read has been started; addRowsSince and AppendLog check
    // the box only at the moment they are called.
    LiveUpdates->setChecked(true);
}

void ServerLog::clearLog()
{
    // stopRead resets m_read, so whether a read was running must be noted before it.
    const bool wasReading = IsReading();
    stopRead();
    const QPointer<ServerLog> self(this);
    // The QPointer tells whether the window was deleted while the table was being cleared; if it
    // was, nothing after this may touch the window.
    ClearLogDB();
    if (!self)
        return;
    clearRows();
    // A read ended by stopRead leaves the label showing and the flag off; showReadEnded undoes
    // both, unless the window has closed or another read has begun meanwhile.
    if (wasReading && !m_unloaded && !IsReading())
        showReadEnded();
}

void ServerLog::counted(qint64 rows, qint64 top)
{
    // With m_rowNumber at 10 and 5 rows counted, the read's rows carry 14 down to 10, the newest
    // on top.
    m_read->firstNumber = m_rowNumber;
    m_read->rows = rows;
    m_read->top = top;
    // The newest row carries the highest number, the oldest the lowest.
    m_rows->SetTopNumber(m_rowNumber + rows - 1);
}

void ServerLog::takeBlock(LogBlock& block)
{
    // Continuing the example, the first block moves m_rowNumber to 15, so live rows added after
    // the read take numbers above 14.
    const bool first = !m_read->rowsShown;
    // The numbers of the read are handed out from the top: whatever part of it shows, the next
    // row added takes the number after them all.
    if (first)
        m_rowNumber = m_read->firstNumber + m_read->rows;
    m_read->rowsShown = true;
    m_rows->AddBlock(block);
    if (first) {
        // The ID and date columns are sized once, from the first block; later blocks do not resize
        // them.
        Log->resizeColumnToContents(ServerLogModel::ColID);
        Log->resizeColumnToContents(ServerLogModel::ColDate);
    }
}

void ServerLog::readEnded(const QString& error)
{
    const QPointer<ServerLog> self(this);
    // The ticket marks this read, so a read begun while a box is open makes stillThisRead false.
    const BackgroundRead::Ticket read = m_reader.ticket();
    // A box lets other events run: the window may close, or another read begin, meanwhile.
    auto stillThisRead = [&] { return self && !m_unloaded && m_read && read.current(); };
    if (!error.isEmpty())
        QlmDB::ReportFailure(error);
    // Even after an error, a read that is still current goes on to its ending steps with the rows
    // it already showed.
    if (!stillThisRead())
        return;
    // Only a search that handed over no rows reports no results; a read without criteria of an
    // empty log stays silent.
    if (m_read->search && !m_read->rowsShown)
        qm::MsgBox(QStringLiteral("No Results Found!"), qm::MsgButtons::Ok, qm::MsgIcon::None,
                   QString::fromLatin1(qm::ApplicationTitle));
    if (!stillThisRead())
        return;
    // top stays empty if counted was never called; then no rows written meanwhile are added.
    if (m_read->top)
        addRowsSince(*m_read->top);
    if (!stillThisRead())
        return;
    // The top row selected is the newest, those written during the read included.
    m_liveRows.flush();
    // Row 0 is selected only when the list has rows.
    if (m_rows->rowCount() > 0)
        Log->selectRow(0);
    showReadEnded();
}

void ServerLog::addRowsSince(qint64 top)
{
    if (!LiveUpdates->isChecked())
        return;
    const QPointer<ServerLog> self(this);
    // The log writer hands nothing over while a read runs; what it wrote meanwhile is in the
    // table above the snapshot's last row.
    auto rows = ServerLogTable::After(top);
    // The QPointer covers the window being deleted while the query ran; rows may also be null, in
    // which case the loop adds nothing.
    if (!self)
        return;
    for (; rows && !rows->IsEOF(); rows->MoveNext())
        addLiveRow(rows->Field(ServerLogTable::ColDate), rows->Text(ServerLogTable::ColUser),
                   rows->Text(ServerLogTable::ColCatagory), rows->Text(ServerLogTable::ColEntry));
}

void ServerLog::stopRead()
{
    m_reader.stop();
    m_read.reset();
}

void ServerLog::showReadEnded()
{
    m_read.reset();
    Search->setEnabled(true);
    Label1->hide();
    // With the flag back on, the console hands new entries to AppendLog again.
    m_console.SetLogViewerFlag(true);
}

void ServerLog::addLiveRow(const QVariant& date, const QString& user, const QString& category,
                           const QString& entry)
{
    // The number is taken at hand-over, not when the row is shown, so rows keep the order they
    // arrived in; request asks for one screen update for the whole burst.
    m_liveToShow.push_back({m_rowNumber++, date, user, category, entry});
    m_liveRows.request();
}

void ServerLog::showLiveRows()
{
    // exchange leaves the pending list empty, so rows added from here on belong to the next burst.
    m_rows->AddLive(std::exchange(m_liveToShow, {}));
}

void ServerLog::clearRows()
{
    // Pending live rows are dropped too, or the next burst would show them above an emptied list.
    m_liveToShow.clear();
    m_rows->Clear();
}

void ServerLog::fitListToScreen()
{
    const QScreen* shownOn = screen();
    if (!shownOn)
        return;
    const QMargins frame = qm::frameMargins(*this);
    // Say the window wants 700 pixels and the screen leaves 600: excess is 100, and the list drops
    // from 300 to 200 unless the header, four rows and the frame need more.
    const int room = shownOn->availableGeometry().height() - frame.top() - frame.bottom();
    const int excess = sizeHint().height() - room;
    if (excess <= 0)
        return;
    const int fewest =
        Log->horizontalHeader()->sizeHint().height() + FewestRows * Log->rowHeight() + 2 * Log->frameWidth();
    Log->setFixedHeight(std::max(fewest, ListHeight - excess));
    // The window takes its new size now, before it shows and is held to its screen.
    Log->parentWidget()->updateGeometry();
    layout()->activate();
}
