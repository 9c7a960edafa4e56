#include "admin/SurveyResults.h"

#include "platform/AnsiText.h"
#include "server/protocol/RegionalDateTime.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString CrLf = QStringLiteral("\r\n");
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
        if (date.isValid())
            when = date.startOfDay();
    }
    return when;
}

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
    connect(Filter_days, &QLineEdit::textChanged, this, [this] { RegenerateReport->setEnabled(true); });
    connect(RegenerateReport, &QPushButton::clicked, this, [this] {
        if (!Filter_days->text().isEmpty())
            ReloadSurveyData();
    });
    connect(Ok, &QPushButton::clicked, this, &QDialog::close);

    Label1->setEnabled(false);
    Label2->setEnabled(false);
    Filter_days->setEnabled(false);
}

void SurveyResults::GenerateReport(const QString& tTest)
{
    ReadSurveyData();
    m_data->Test = tTest;
    m_currentTest = tTest;
    QString text = QStringLiteral("Survey results for test ") + tTest + CrLf;
    if (m_filterApplied)
        text += CrLf + QStringLiteral("Filter: Displaying results for the past ") + Filter_days->text()
                + QStringLiteral(" days.") + CrLf;
    text += CrLf;
    const QStringList questions = m_data->GetQuestions();
    for (const QString& question : questions) {
        text += question + CrLf;
        for (const QString& answer : m_data->GetQuestionResponses(question))
            text += u'\t' + answer + QStringLiteral(" : ")
                    + QString::number(m_data->ResponseCountTotal2(question, answer)) + CrLf;
        text += CrLf;
    }
    if (questions.isEmpty())
        text += QStringLiteral("This test does not have any results!");
    m_reportText = text;
    Report->setPlainText(QString(text).replace(CrLf, QStringLiteral("\n")));
    setWindowTitle(QStringLiteral("Survey Results - ") + tTest);
    RegenerateReport->setEnabled(false);
    m_filterApplied = false;
}

void SurveyResults::ReadSurveyData()
{
    if (SurveyDataIsLoaded)
        return;
    m_data = std::make_unique<SurveyData>();
    QStringList lines;
    // A missing file reads as a file without lines.
    qm::readAnsiLines(m_serverRoot + QStringLiteral("/Surveys.txt"), lines);
    const int days = filterDays();
    const QDateTime since = QDateTime::currentDateTime().addDays(-days);
    for (const QString& line : lines) {
        const QStringList fields = line.split(u'|');
        // A record cut by a line break inside a statement leaves pieces without all fields.
        if (fields.size() < FieldCount)
            continue;
        const QDateTime when = readTimestamp(fields[1]);
        if (days > 0) {
            m_filterApplied = true;
            if (!when.isValid() || when <= since)
                continue;
        }
        m_data->Add(when, fields[0], fields[2], fields[3], fields[4]);
    }
    SurveyDataIsLoaded = true;
}

void SurveyResults::ReloadSurveyData()
{
    SurveyDataIsLoaded = false;
    ReadSurveyData();
    GenerateReport(m_currentTest);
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
    if (!isNumber || !std::isfinite(days) || days < 1)
        return 0;
    return int(std::min(std::floor(days), 36500.0));
}
