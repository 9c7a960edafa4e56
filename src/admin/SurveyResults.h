#pragma once

#include "admin/SurveyData.h"
#include "storage/BackgroundRead.h"

#include <QDialog>

#include <memory>
#include <stop_token>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The survey report of one test: every answered survey question with each distinct answer and
// its count, read from "Surveys.txt" in the data root. A new window serves each report. The file
// is read and the report built on a thread of its own, so the window goes on serving while they
// run; the report shows once it is built.
class SurveyResults : public QDialog {
    Q_OBJECT
public:
    // What a read of the file gives: the answers, and whether the days filter applied to a line.
    struct Reading {
        std::shared_ptr<SurveyData> data = std::make_shared<SurveyData>();
        bool filterApplied = false;
    };

    explicit SurveyResults(const QString& serverRoot, QWidget* parent = nullptr);
    ~SurveyResults() override;

    void GenerateReport(const QString& tTest);
    void ReloadSurveyData();

    // The answers of the file; with days above 0 only those of the past days. Touches no window;
    // stops early when asked to.
    static Reading ReadSurveyData(const QString& path, int days, std::stop_token stop = {});
    // The report of the test, lines ended by CR LF; with the filter line, which repeats the days
    // text, when daysText is not empty.
    static QString ReportOf(const SurveyData& data, const QString& test, const QString& daysText);

    // From a report's request until it shows.
    bool IsReading() const { return m_reading; }
    // The report as built, lines ended by CR LF.
    const QString& ReportText() const { return m_reportText; }
    const SurveyData& SData() const { return *m_data; }

    QCheckBox* Filter_DaysCheckbox = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Filter_days = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* RegenerateReport = nullptr;
    QPlainTextEdit* Report = nullptr;
    QPushButton* Ok = nullptr;

private:
    void filterClicked();
    // The whole days of the filter; 0 when it is off or its text is not a number.
    int filterDays() const;
    void showReport(const std::shared_ptr<SurveyData>& read, const QString& test, const QString& report);

    QString m_serverRoot;
    std::shared_ptr<SurveyData> m_data = std::make_shared<SurveyData>();
    bool SurveyDataIsLoaded = false;
    QString m_currentTest;
    QString m_reportText;
    bool m_reading = false;
    // The report under way; only the latest one shows.
    BackgroundRead m_job{*this};
};
