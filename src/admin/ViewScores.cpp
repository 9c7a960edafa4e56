/*
 * Builds the scores window and fills it with one user's scores. LoadScoresFromTable starts read on
 * a background thread. That thread turns each score row into display cells and sums the ordinary
 * scores into a weighted and an unweighted average. The finished Reading is shared read-only and
 * handed back, and showReading adds it to the tree in blocks. Each later block is queued through
 * qm::onMainThread and checks that its ticket is still current and the window still exists.
 * Deleting removes the selected score from the database and its row from the list, lowers the
 * user's score count, then reads again.
 */
#include "admin/ViewScores.h"

#include "admin/DatabaseDate.h"
#include "platform/Task.h"
#include "server/console/AdminConsole.h"
#include "storage/QlmDB.h"
#include "storage/ReadSnapshot.h"
#include "storage/ScoresTable.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Prefix of each row's key; deleteSelected accepts only keys made of it followed by digits, so
// "ID#42" gives the id 42.
const QString KeyLead = QStringLiteral("ID#");
// The role the key is stored under in the hidden ID column, where deleteSelected reads it back.
constexpr int KeyRole = Qt::UserRole;
// A block of rows this long fills in a millisecond or two, so the clients are served between
// blocks.
constexpr qsizetype FillBlockRows = 500;
// Every timestamp has the same form: the widest of this many rows is the column's width.
constexpr int TimestampRowsMeasured = 100;

// A grade's lower bound in whole percent, paired with its letter.
struct GradeStep {
    qint64 from;
    const char* grade;
};
// Checked top down; exactly 100 is "A+".
constexpr GradeStep GradeSteps[] = {{90, "A"}, {80, "B"}, {70, "C"}, {60, "D"}};

// The system locale without group separators, so 1234.5 shows as "1234.5" with no thousands mark,
// while the decimal sign still follows the system.
QLocale numberLocale()
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QString averageText(double value)
{
    // Up to 15 significant digits in 'g' form, so 75 shows as "75" and 81.25 as "81.25".
    return numberLocale().toString(value, 'g', 15);
}

QString scoreText(double value)
{
    // The fewest digits that read back as the same double, so 0.1 shows as "0.1" rather than a
    // long expansion.
    return numberLocale().toString(value, 'g', QLocale::FloatingPointShortest);
}

// Rounded to 3 decimals, a value exactly halfway going to the even neighbour.
double round3(double value)
{
    // Example: 0.8125 times 1000 is exactly 812.5, which nearbyint in the default rounding mode
    // takes to 812, giving 0.812.
    return std::nearbyint(value * 1000.0) / 1000.0;
}

} // namespace

// Builds a list with a hidden key column, a summary box, and Delete and Ok buttons; the fixed size
// constraint makes the window take the size its contents ask for.
ViewScores::ViewScores(UserDirectoryLink& console, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_console(console)
{
    setObjectName(QStringLiteral("ViewScores"));
    // Closing deletes the window, so Ok ends it; this is why the later block passes guard it with
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Scores"));

    ScoresView = new QTreeWidget(this);
    ScoresView->setRootIsDecorated(false);
    ScoresView->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Timestamp"), QStringLiteral("Test"),
                                 QStringLiteral("Score"), QStringLiteral("%"), QStringLiteral("Grade")});
    ScoresView->setColumnHidden(ColID, true);
    // Sizing to contents measures only the first 100 rows, which keeps resizeColumnToContents
    // cheap on a long list.
    ScoresView->header()->setResizeContentsPrecision(TimestampRowsMeasured);
    ScoresView->setMinimumWidth(480);

    auto* summaryFrame = new QGroupBox(QStringLiteral("Summary"), this);
    Summary = new QLabel(summaryFrame);
    // Plain text, so nothing in the summary is taken for markup.
    Summary->setTextFormat(Qt::PlainText);
    (new QVBoxLayout(summaryFrame))->addWidget(Summary);

    Ok = new QPushButton(QStringLiteral("&Ok"), this);
    Delete = new QPushButton(QStringLiteral("&Delete"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Delete);
    buttons->addStretch();
    buttons->addWidget(Ok);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ScoresView);
    layout->addWidget(summaryFrame);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Ok, &QPushButton::clicked, this, &QDialog::close);
    connect(Delete, &QPushButton::clicked, this, &ViewScores::deleteSelected);
}

qint64 ViewScores::Percentage(double score, double max)
{
    // A zero maximum has no percentage; -1 marks that case, and callers test max before using the
    // result.
    if (max == 0)
        return -1;
    // Multiplied first, and a hair of tolerance: 29 of 100 is 29 %, which 100 * (29 / 100) in
    // doubles would floor to 28.
    return qint64(std::floor(100.0 * score / max + 1e-9));
}

QString ViewScores::GradeOfPercentage(qint64 percentage)
{
    // Checked before the steps, since 100 would otherwise stop at the 90 step and give "A".
    if (percentage == 100)
        return QStringLiteral("A+");
    // Example: 85 fails 90 and passes 80, giving "B"; 59 passes no step and falls through to "F",
    // as -1 would.
    for (const GradeStep& step : GradeSteps) {
        if (percentage >= step.from)
            return QString::fromLatin1(step.grade);
    }
    return QStringLiteral("F");
}

QString ViewScores::Grade(double score, double max)
{
    // Empty for a zero maximum, instead of the "F" that a -1 percentage would give.
    return max == 0 ? QString() : GradeOfPercentage(Percentage(score, max));
}

void ViewScores::LoadScoresFromTable(const QString& tUser)
{
    m_user = tUser;
    // Set at once and cleared only after the last block is added, so IsReading covers both the
    // read and the fill.
    m_reading = true;
    // The read under way ends first; what it had found never shows.
    m_read.start([this, file = QlmDB::DatabaseFile(), tUser](BackgroundRead::Feed& feed) {
        // Const and shared, so every later block pass refers to the same rows without copying
        // them.
        auto reading = std::make_shared<const Reading>(read(file, tUser, feed.stop()));
        // The ticket is fetched when the handed-over function runs, and showReading returns at
        // once if it is no longer current.
        feed.handOver([this, reading] { showReading(m_read.ticket(), reading, 0); });
    });
}

ViewScores::~ViewScores() = default;

ViewScores::Reading ViewScores::read(const QString& databaseFile, const QString& user, std::stop_token stop)
{
    Reading reading;
    ReadSnapshot db(databaseFile);
    // A stop request interrupts the snapshot's query, so a stopped read ends early instead of
    // going through every row.
    const std::stop_callback interrupt(stop, [&db] { db.interrupt(); });
    std::optional<ReadSnapshot::Rows> rows = ScoresTable::OfUser(db, user);
    // No rows at all: only the snapshot's error is handed over, with an empty list and no summary.
    if (!rows) {
        reading.error = db.error();
        return reading;
    }
    qint64 percentSum = 0;
    qint64 scoreSum = 0;
    qint64 maxSum = 0;
    qint64 count = 0;
    while (rows->next()) {
        QStringList& cells = reading.rows.emplaceBack();
        // Every row gets all six cells, so the columns not filled below stay empty strings.
        cells.resize(ColGrade + 1);
        cells[ColID] = KeyLead + QString::number(rows->integer(ScoresTable::ColID));
        cells[ColTimestamp] =
            DatabaseDate::DisplayText(QVariant(QString::fromUtf8(rows->text(ScoresTable::ColDate))));
        cells[ColTest] = QString::fromUtf8(rows->text(ScoresTable::ColTestID));
        // A custom score is shown as stored and gets no percentage or grade, and it stays out of
        // both averages.
        if (const QString custom = QString::fromUtf8(rows->text(ScoresTable::ColScoreCustom));
            custom != QLatin1String(ScoresTable::NoCustomScore)) {
            cells[ColScore] = custom;
            continue;
        }
        const double score = rows->real(ScoresTable::ColScore);
        const double max = rows->real(ScoresTable::ColScore2);
        cells[ColScore] = scoreText(score) + u'/' + scoreText(max);
        // Without a maximum there is no percentage; the row stays out of the averages.
        if (max == 0)
            continue;
        const qint64 percentage = Percentage(score, max);
        cells[ColPercent] = QString::number(percentage) + u'%';
        cells[ColGrade] = GradeOfPercentage(percentage);
        percentSum += percentage;
        // Scores and maxima are summed as whole numbers, so a score of 7.5 of 10 adds 7 and 10.
        scoreSum += qint64(score);
        maxSum += qint64(max);
        ++count;
    }
    // Taken after the loop, so an error met part-way is handed over together with the rows read
    // before it.
    reading.error = rows->error();
    if (count > 0) {
        // Example: scores of 9/10 and 36/50 sum to 45/60; 0.75 rounded to three decimals and
        // multiplied by 100 gives 75.
        const double weighted = maxSum == 0 ? 0.0 : round3(double(scoreSum) / double(maxSum)) * 100.0;
        // Example: the same two rows are 90 % and 72 %, which sum to 162 over a count of 2, giving
        // 81.
        const double unweighted = round3(double(percentSum) / double(count));
        reading.summary = QStringLiteral("Weighted Average: ") + averageText(weighted) +
                          QStringLiteral("%\r\n") + QStringLiteral("Un-Weighted Average: ") +
                          averageText(unweighted) + u'%';
    }
    return reading;
}

void ViewScores::showReading(const BackgroundRead::Ticket& read, std::shared_ptr<const Reading> reading,
                             qsizetype from)
{
    // Blocks of a read that a newer one replaced stop here, so an older result never overwrites a
    // newer one.
    if (!read.current())
        return;
    if (from == 0) {
        // Tracks the window across the failure box, since closing it meanwhile deletes it.
        const QPointer<ViewScores> self(this);
        if (!reading->error.isEmpty())
            QlmDB::ReportFailure(reading->error);
        // The box lets other events run: the window may have gone, or read again, meanwhile.
        if (!self || !read.current())
            return;
        // Cleared only on the first block, so the previous rows stay until the new ones start to
        // arrive.
        ScoresView->clear();
    }
    // Example: 1200 rows fill as 0–500, 500–1000 and 1000–1200 over three passes of the event
    // loop.
    const qsizetype end = std::min(reading->rows.size(), from + FillBlockRows);
    QList<QTreeWidgetItem*> items;
    items.reserve(end - from);
    for (qsizetype i = from; i < end; ++i) {
        auto* item = new QTreeWidgetItem(reading->rows[i]);
        item->setData(ColID, KeyRole, reading->rows[i][ColID]);
        items.append(item);
    }
    ScoresView->addTopLevelItems(items);
    if (end < reading->rows.size()) {
        // The next block is queued with the same ticket and the shared reading, and the QPointer
        // drops it if the window is gone by then.
        qm::onMainThread([self = QPointer<ViewScores>(this), read, reading, end] {
            if (self)
                self->showReading(read, reading, end);
        });
        return;
    }
    m_reading = false;
    Summary->setText(reading->summary);
    // Sized after the last block, so the measured rows are present.
    ScoresView->resizeColumnToContents(ColTimestamp);
    if (ScoresView->topLevelItemCount() == 0)
        Delete->setEnabled(false);
    // Emitted only once the whole list is in.
    Q_EMIT loaded();
}

void ViewScores::deleteSelected()
{
    const QList<QTreeWidgetItem*> selected = ScoresView->selectedItems();
    if (selected.isEmpty())
        return;
    // Only the first selected row is deleted.
    const QString key = selected.first()->data(ColID, KeyRole).toString();
    const QString digits = key.mid(KeyLead.size());
    const bool allDigits =
        std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool isNumber = false;
    const qint64 id = digits.toLongLong(&isNumber);
    // An empty or too long number fails toLongLong, and a sign or space fails the digit check, so
    // only "ID#" followed by plain digits goes on.
    if (!key.startsWith(KeyLead) || !allDigits || !isNumber)
        return;
    DeleteScore(id);
    // The row goes at once, whoever deleted the score; the read after it brings the averages.
    delete selected.first();
    LoadScoresFromTable(m_user);
}

void ViewScores::DeleteScore(qint64 id)
{
    // Another window on the same user may have deleted the score already: only a row that
    // was there and went lowers the count.
    if (!ScoresTable::Delete(id))
        return;
    // The console's in-memory count drops only if it still knows the user, and the users list is
    // then asked to update that user.
    if (const UsersClass::UserPtr user = m_console.UserData().Item(m_user)) {
        user->NoOfScores = qint16(user->NoOfScores - 1);
        m_console.UpdateUsersList(QStringLiteral("User=") + m_user);
    }
}
