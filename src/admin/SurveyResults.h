#pragma once

#include "admin/SurveyData.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The survey report of one test: every answered survey question with each distinct answer and
// its count, read from "Surveys.txt" in the data root. A new window serves each report.
class SurveyResults : public QDialog {
    Q_OBJECT
public:
    explicit SurveyResults(const QString& serverRoot, QWidget* parent = nullptr);

    void GenerateReport(const QString& tTest);
    void ReadSurveyData();
    void ReloadSurveyData();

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

    QString m_serverRoot;
    std::unique_ptr<SurveyData> m_data = std::make_unique<SurveyData>();
    bool SurveyDataIsLoaded = false;
    QString m_currentTest;
    bool m_filterApplied = false;
    QString m_reportText;
};
