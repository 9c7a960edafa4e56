/*
 * Builds the survey report of one test and shows it in a read-only text box. GenerateReport stops
 * any report under way, then starts a job that either reuses the answers loaded before or reads
 * Surveys.txt through ReadSurveyData with the days filter taken from filterDays. The job renders
 * the answers with ReportOf and hands the text to showReport. showReport keeps freshly read
 * answers as m_data and marks them loaded. ReloadSurveyData clears that mark, so the next report
 * reads the file again.
 */
#include "admin/SurveyResults.h"

#include "platform/AnsiText.h"
#include "server/protocol/RegionalDateTime.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Report lines end in CR LF; showReport turns them into plain line feeds only for the text box.
const QString CrLf = QStringLiteral("\r\n");
// The first five bar-separated fields are, in order, user, time, test, question and answer, as Add
// takes them.
constexpr int FieldCount = 5;

// The writer's regional form first; lines written under other settings may be ISO text or a
// date alone.
QDateTime readTimestamp(const QString& text)
{
    QDateTime when = RegionalDateTime::FromText(text);
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    if (!when.isValid()) {
        QDate date = QLocale::system().toDate(text, QLocale::ShortFormat);
        if (!date.isValid())
            date = QDate::fromString(text, Qt::ISODate);
        // A date without a time becomes the start of that day, so the days filter compares it as
        // midnight.
        if (date.isValid())
            when = date.startOfDay();
    }
    return when;
}

// The texts of the file, each distinct one decoded once and then shared by every answer that
// holds it: names, tests, questions and answers repeat from line to line.
class Texts {
public:
    QString text(QByteArrayView ansi)
    {
        // fromRawData makes the lookup key without copying the line's bytes; only an insert stores
        // an owned copy, because the line's buffer does not outlive the read.
        const auto found = m_known.constFind(QByteArray::fromRawData(ansi.data(), ansi.size()));
        if (found != m_known.constEnd())
            return *found;
        return *m_known.insert(ansi.toByteArray(), qm::fromAnsi(ansi));
    }

private:
    QHash<QByteArray, QString> m_known;
};

} // namespace

SurveyResults::SurveyResults(const QString& serverRoot, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_serverRoot(serverRoot)
{
    setObjectName(QStringLiteral("SurveyResults"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Survey Results"));

    auto* filters = new QGroupBox(QStringLiteral("Filters"), this);
    Filter_DaysCheckbox = new QCheckBox(filters);
    Label1 = new QLabel(QStringLiteral("Show only results within past"), filters);
    // The default of 28 stays inert until the checkbox enables the box.
    Filter_days = new QLineEdit(QStringLiteral("28"), filters);
    Filter_days->setMaximumWidth(50);
    Label2 = new QLabel(QStringLiteral("days."), filters);
    RegenerateReport = new QPushButton(QStringLiteral("&Regenerate Report"), filters);
    auto* filterRow = new QHBoxLayout(filters);
    filterRow->addWidget(Filter_DaysCheckbox);
    filterRow->addWidget(Label1);
    filterRow->addWidget(Filter_days);
    filterRow->addWidget(Label2);
    filterRow->addStretch();
    filterRow->addWidget(RegenerateReport);

    // Questions and answers come from clients: shown as plain text only.
    Report = new QPlainTextEdit(this);
    Report->setReadOnly(true);
    Report->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Report->setMinimumSize(480, 300);
    Ok = new QPushButton(QStringLiteral("&Ok"), this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(filters);
    layout->addWidget(Report);
    layout->addWidget(Ok, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Filter_DaysCheckbox, &QCheckBox::clicked, this, &SurveyResults::filterClicked);
    // showReport disables the button after each report; any change to the days text or the
    // checkbox enables it again.
    connect(Filter_days, &QLineEdit::textChanged, this, [this] { RegenerateReport->setEnabled(true); });
    connect(RegenerateReport, &QPushButton::clicked, this, [this] {
        // Text that is not a number still reloads, and filterDays then gives 0, so no filter
        // applies.
        if (!Filter_days->text().isEmpty())
            ReloadSurveyData();
    });
    connect(Ok, &QPushButton::clicked, this, &QDialog::close);

    Label1->setEnabled(false);
    Label2->setEnabled(false);
    Filter_days->setEnabled(false);
}

// Ending the read stops the report under way and waits for it.
SurveyResults::~SurveyResults() = default;

void SurveyResults::GenerateReport(const QString& tTest)
{
    // The report under way ends first: it may be reading the answers that the new one reuses.
    m_job.stop();
    // Kept so that ReloadSurveyData can rebuild the same test.
    m_currentTest = tTest;
    m_reading = true;
    // Taken from the widgets here, before the job starts, so the job needs no widget.
    const int days = filterDays();
    const QString daysText = Filter_days->text();
    const QString path = m_serverRoot + QStringLiteral("/Surveys.txt");
    // Answers read before are reused; only Regenerate reads the file again.
    std::shared_ptr<SurveyData> cached = SurveyDataIsLoaded ? m_data : nullptr;
    // Tally only counts the answers of data.Test, so the reused answers take the new test.
    if (cached)
        cached->Test = tTest;
    m_job.start([this, days, daysText, path, tTest, cached](BackgroundRead::Feed& feed) {
        Reading reading;
        if (cached) {
            reading.data = cached;
        } else {
            reading = ReadSurveyData(path, days, feed.stop());
            reading.data->Test = tTest;
        }
        // A reused read has a default Reading whose filterApplied is false, so its report has no
        // filter line even while the checkbox is on.
        const QString report = ReportOf(*reading.data, tTest, reading.filterApplied ? daysText : QString());
        // For a reuse, read is null, so showReport leaves m_data and the loaded mark as they are.
        feed.handOver([this, read = cached ? nullptr : reading.data, tTest, report] {
            showReport(read, tTest, report);
        });
    });
}

void SurveyResults::ReloadSurveyData()
{
    SurveyDataIsLoaded = false;
    GenerateReport(m_currentTest);
}

SurveyResults::Reading SurveyResults::ReadSurveyData(const QString& path, int days, std::stop_token stop)
{
    Reading reading;
    // With days 28, only lines stamped later than 28 days before now pass; with days 0 the test
    // below never runs.
    const QDateTime since = QDateTime::currentDateTime().addDays(-days);
    Texts texts;
    // The lines of one finished test share their time.
    QByteArray lastStamp;
    QDateTime lastWhen;
    // A missing file reads as a file without lines.
    qm::forEachAnsiLine(path, [&](QByteArrayView line) {
        if (stop.stop_requested())
            return false;
        // The fields up to the fifth; the rest of the line is not looked at.
        std::array<QByteArrayView, FieldCount> fields;
        qsizetype from = 0;
        for (int i = 0; i < FieldCount; ++i) {
            const qsizetype bar = line.indexOf('|', from);
            // A record cut by a line break inside a statement leaves pieces without all fields.
            if (bar < 0 && i < FieldCount - 1)
                return true;
            const qsizetype end = bar < 0 ? line.size() : bar;
            fields[size_t(i)] = line.sliced(from, end - from);
            from = end + 1;
        }
        if (fields[1] != lastStamp) {
            lastStamp = fields[1].toByteArray();
            lastWhen = readTimestamp(qm::fromAnsi(fields[1]));
        }
        if (days > 0) {
            reading.filterApplied = true;
            // An unreadable time drops the line only while filtering; without a filter the answer
            // is kept with an invalid Timestamp. A time exactly at the boundary is dropped.
            if (!lastWhen.isValid() || lastWhen <= since)
                return true;
        }
        reading.data->Add(lastWhen, texts.text(fields[0]), texts.text(fields[2]), texts.text(fields[3]),
                          texts.text(fields[4]));
        return true;
    });
    return reading;
}

QString SurveyResults::ReportOf(const SurveyData& data, const QString& test, const QString& daysText)
{
    QString text = QStringLiteral("Survey results for test ") + test + CrLf;
    if (!daysText.isEmpty())
        text += CrLf + QStringLiteral("Filter: Displaying results for the past ") + daysText +
                QStringLiteral(" days.") + CrLf;
    text += CrLf;
    const QList<SurveyQuestion> questions = data.Tally();
    for (const SurveyQuestion& question : questions) {
        text += question.question + CrLf;
        for (const auto& [answer, count] : question.answers)
            text += u'\t' + answer + QStringLiteral(" : ") + QString::number(count) + CrLf;
        text += CrLf;
    }
    // The header and filter lines are written even when the test has no answers.
    if (questions.isEmpty())
        text += QStringLiteral("This test does not have any results!");
    return text;
}

void SurveyResults::showReport(const std::shared_ptr<SurveyData>& read, const QString& test,
                               const QString& report)
{
    m_reading = false;
    if (read) {
        m_data = read;
        SurveyDataIsLoaded = true;
    }
    m_reportText = report;
    // The replace works on a copy, so m_reportText keeps its CR LF endings.
    Report->setPlainText(QString(report).replace(CrLf, QStringLiteral("\n")));
    setWindowTitle(QStringLiteral("Survey Results - ") + test);
    RegenerateReport->setEnabled(false);
}

void SurveyResults::filterClicked()
{
    const bool on = Filter_DaysCheckbox->isChecked();
    Label1->setEnabled(on);
    Label2->setEnabled(on);
    Filter_days->setEnabled(on);
    RegenerateReport->setEnabled(true);
}

int SurveyResults::filterDays() const
{
    if (!Filter_DaysCheckbox->isChecked())
        return 0;
    bool isNumber = false;
    const double days = QLocale::system().toDouble(Filter_days->text(), &isNumber);
    // "0.5", "-3", an infinite value and NaN all turn the filter off.
    if (!isNumber || !std::isfinite(days) || days < 1)
        return 0;
    // "2.9" gives 2; "100000" is capped at 36500, which keeps the value within int and gives
    // addDays a bounded span.
    return int(std::min(std::floor(days), 36500.0));
}
