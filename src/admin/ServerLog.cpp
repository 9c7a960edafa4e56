#include "admin/ServerLog.h"

#include "admin/DatabaseDate.h"
#include "platform/MessageBox.h"
#include "server/console/AdminConsole.h"
#include "storage/QlmDB.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QStringList Categories = {QString(), QStringLiteral("Logon/Logoff"), QStringLiteral("Test Start"),
                                QStringLiteral("Test Finish"), QStringLiteral("Test Session")};
const QString RowKeyLead = QStringLiteral("log");
constexpr int KeyRole = Qt::UserRole;
constexpr int SearchDays = 14;

QString likePattern(const QString& text)
{
    return u'%' + text + u'%';
}

} // namespace

ServerLog::ServerLog(LogViewerLink& console, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_console(console)
{
    setObjectName(QStringLiteral("ServerLog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Server Log"));

    auto* menuBar = new QMenuBar(this);
    Export = menuBar->addMenu(QStringLiteral("&Export"));
    Export->addAction(QStringLiteral("to &Excel file"));
    Export->addAction(QStringLiteral("to &Text file"));
    Export->setEnabled(false);
    Export->menuAction()->setEnabled(false);

    const QString dateFormat = QLocale::system().dateTimeFormat(QLocale::ShortFormat);
    SearchFrame = new QGroupBox(QStringLiteral("Search Criteria"), this);
    StartDate = new QDateTimeEdit(SearchFrame);
    EndDate = new QDateTimeEdit(SearchFrame);
    for (QDateTimeEdit* picker : {StartDate, EndDate}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(dateFormat);
    }
    Catagory = new QComboBox(SearchFrame);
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
    Log = new QTreeWidget(logFrame);
    Log->setObjectName(QStringLiteral("Log"));
    Log->setRootIsDecorated(false);
    Log->setUniformRowHeights(true);
    Log->setAllColumnsShowFocus(true);
    Log->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Date/Time"), QStringLiteral("User"),
                          QStringLiteral("Catagory"), QStringLiteral("Entry")});
    Log->setMinimumSize(640, 300);
    LiveUpdates = new QCheckBox(QStringLiteral("Live Updates"), logFrame);
    LiveUpdates->setChecked(true);
    Label1 = new QLabel(QStringLiteral("Loading Log... Please Wait..."), logFrame);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->hide();
    // The label shows in the list's place while a read runs, and the list keeps its room
    // meanwhile, so the window keeps its size.
    QSizePolicy keepRoom = Log->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    Log->setSizePolicy(keepRoom);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* logLayout = new QGridLayout(logFrame);
    logLayout->addWidget(Log, 0, 0);
    logLayout->addWidget(Label1, 0, 0);
    logLayout->addWidget(LiveUpdates, 1, 0);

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
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Catagory, &QComboBox::editTextChanged, this, &ServerLog::rebuildCustomFilter);
    connect(Search, &QPushButton::clicked, this, &ServerLog::search);
    connect(Refresh, &QPushButton::clicked, this, &ServerLog::refresh);
    connect(ClearLog, &QPushButton::clicked, this, [this] {
        ClearLogDB();
        Log->clear();
    });
    connect(Close, &QPushButton::clicked, this, &QDialog::close);
    // The log writer hands every entry to the console while the flag is set.
    m_console.FollowLogEntries(this, [this](const QString& category, const QString& user,
                                            const QString& entry) { AppendLog(category, user, entry); });

    m_console.SetLogViewerFlag(true);
    Catagory->addItems(Categories);
    resetCriteria();
    rebuildCustomFilter();
}

void ServerLog::LoadLog()
{
    show();
    raise();
    activateWindow();
    ReadLog(false);
}

void ServerLog::AppendLog(const QString& Catagory, const QString& lUser, const QString& entry)
{
    if (!LiveUpdates->isChecked())
        return;
    Log->insertTopLevelItem(0, newRow(DatabaseDate::DisplayText(QDateTime::currentDateTime()), lUser, Catagory, entry));
    Log->resizeColumnToContents(ColDate);
}

void ServerLog::ReadLog(bool UseSearch)
{
    const QPointer<ServerLog> self(this);
    Log->hide();
    Log->clear();
    m_console.SetLogViewerFlag(false);
    Label1->show();

    std::optional<QlmRecordset> rows;
    if (!UseSearch) {
        rows = QlmDB::OpenQuery(QStringLiteral("SELECT * FROM ServerLog ORDER BY ID"));
    } else {
        // The stored dates are text; datetime() on both sides compares them as dates.
        rows = QlmDB::OpenQuery(QStringLiteral("SELECT * FROM ServerLog WHERE datetime([Date]) >= datetime(?) "
                                               "AND datetime([Date]) <= datetime(?) AND Catagory LIKE ? "
                                               "AND [User] LIKE ? AND Entry LIKE ? ORDER BY ID"),
                                {StartDate->dateTime(), EndDate->dateTime(), likePattern(Catagory->currentText()),
                                 likePattern(sUser->text()), likePattern(Custom1->currentText())});
    }
    if (!self)
        return;
    if (!rows || rows->IsEOF()) {
        if (UseSearch)
            qm::MsgBox(QStringLiteral("No Results Found!"), qm::MsgButtons::Ok, qm::MsgIcon::None,
                       QString::fromLatin1(qm::ApplicationTitle));
    } else {
        QList<QTreeWidgetItem*> items;
        items.reserve(rows->RecordCount());
        for (; !rows->IsEOF(); rows->MoveNext())
            items.append(newRow(DatabaseDate::DisplayText(rows->Field(1)), rows->Text(2), rows->Text(3),
                                rows->Text(4)));
        // Oldest first in the result, newest on top of the list.
        std::reverse(items.begin(), items.end());
        Log->insertTopLevelItems(0, items);
        Log->setCurrentItem(Log->topLevelItem(0));
        Log->resizeColumnToContents(ColDate);
    }
    // A box may have let the window close meanwhile; the flag must not outlive it.
    if (!self || m_unloaded)
        return;
    Label1->hide();
    Log->show();
    m_console.SetLogViewerFlag(true);
}

void ServerLog::ClearLogDB()
{
    QlmDB::RunSQL(QStringLiteral("DELETE FROM ServerLog"));
}

void ServerLog::closeEvent(QCloseEvent* event)
{
    m_unloaded = true;
    m_console.SetLogViewerFlag(false);
    QDialog::closeEvent(event);
}

void ServerLog::resetCriteria()
{
    const QDateTime now = QDateTime::currentDateTime();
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
    if (category.contains(QStringLiteral("Test"))) {
        Custom1Label->setText(QStringLiteral("Test"));
        QStringList tests = {QString()};
        for (const QString& key : m_console.TestsList().keys())
            tests.append(m_console.TestsList().cell(key, ConsoleColumns::ColTestID));
        choices = tests.join(u',');
    } else if (category == QStringLiteral("Logon/Logoff")) {
        Custom1Label->setText(QStringLiteral("Type"));
        choices = QStringLiteral(",on,off");
    } else {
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
    const QPointer<ServerLog> self(this);
    Search->setEnabled(false);
    LiveUpdates->setChecked(false);
    ReadLog(true);
    if (self)
        Search->setEnabled(true);
}

void ServerLog::refresh()
{
    resetCriteria();
    ReadLog(false);
    LiveUpdates->setChecked(true);
}

QTreeWidgetItem* ServerLog::newRow(const QString& date, const QString& user, const QString& category,
                                   const QString& entry)
{
    const QString key = RowKeyLead + QString::number(m_rowNumber++);
    auto* item = new QTreeWidgetItem({key, date, user, category, entry});
    item->setData(ColID, KeyRole, key);
    return item;
}
