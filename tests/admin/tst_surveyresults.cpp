/*
 * Exercises the SurveyResults window against a Surveys.txt written into a fresh temporary data
 * root. Each test appends bar-separated records of user, regional date text, test, question and
 * answer with writeLine, then opens a window on the root and calls GenerateReport. It waits until
 * IsReading turns false before checking ReportText, the widgets and SData, because the read runs
 * while the window keeps handling events. readRunsBesideTheWindow installs a shared ReadGate
 * through ReadGate::Set to hold the read, and clears it again before it returns.
 */
#include "admin/SurveyResults.h"
#include "platform/AnsiText.h"
#include "server/protocol/RegionalDateTime.h"
#include "storage/ReadGate.h"
#include "support/TempDataRoot.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

class tst_surveyresults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest runs this before each test function, so every test starts from its own empty data
    // root; a root that could not be made fails the test with its error text.
    void init();
    void reportCountsAnswersPerQuestion();
    void noResults();
    void daysFilter_data();
    void daysFilter();
    void malformedLinesAreSkipped();
    void readRunsBesideTheWindow_data();
    void readRunsBesideTheWindow();

private:
    void writeLine(int daysAgo, const QString& test, const QString& question, const QString& answer);

    // Reassigned in init, which destroys the previous test's root before the next test uses a new
    // one.
    std::unique_ptr<TempDataRoot> m_root;
};

void tst_surveyresults::init()
{
    m_root = std::make_unique<TempDataRoot>();
    QVERIFY2(m_root->isValid(), qPrintable(m_root->error()));
}

void tst_surveyresults::writeLine(int daysAgo, const QString& test, const QString& question,
                                  const QString& answer)
{
    // The date is written as text relative to now, so daysAgo 10 lands ten days back: outside a
    // 2.5-day filter but inside 28 days.
    const QString when = RegionalDateTime::ToText(QDateTime::currentDateTime().addDays(-daysAgo));
    QVERIFY(qm::appendAnsiLine(m_root->filePath(QStringLiteral("Surveys.txt")),
                               QStringList{QStringLiteral("anna"), when, test, question, answer}.join(u'|')));
}

void tst_surveyresults::reportCountsAnswersPerQuestion()
{
    // Only records whose test is exactly "Q7" count, so the "Q8" and "q7" lines are left out and
    // "Good" stays at 2 rather than 3. Questions and answers keep the order in which they are
    // first seen, and the markup in a question is kept as written.
    writeLine(1, "Q7", "Rate the course", "Good");
    writeLine(1, "Q7", "Rate <b>it</b>", "good");
    writeLine(1, "Q7", "Rate the course", "Poor");
    writeLine(1, "Q8", "Rate the course", "Poor");
    writeLine(1, "Q7", "Rate the course", "Good");
    writeLine(1, "q7", "Rate the course", "Good");
    SurveyResults window(m_root->path());
    // The window lives on the stack, so closing it must not also schedule its deletion.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.GenerateReport(QStringLiteral("Q7"));
    // GenerateReport returns before the report exists; QTRY_VERIFY spins the event loop until the
    // read has ended.
    QTRY_VERIFY(!window.IsReading());
    QCOMPARE(window.ReportText(),
             QStringLiteral("Survey results for test Q7\r\n\r\nRate the course\r\n\tGood : 2\r\n"
                            "\tPoor : 1\r\n\r\nRate <b>it</b>\r\n\tgood : 1\r\n\r\n"));
    // The widget holds the same text with CRLF turned into LF, with the question's markup left as
    // literal characters.
    QCOMPARE(window.Report->toPlainText(),
             QString(window.ReportText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QCOMPARE(window.windowTitle(), QStringLiteral("Survey Results - Q7"));
    // With no days filter ticked, both the days box and Regenerate stay disabled.
    QVERIFY(!window.RegenerateReport->isEnabled());
    QVERIFY(!window.Filter_days->isEnabled());
    const SurveyData& data = window.SData();
    QCOMPARE(data.GetQuestions(), (QStringList{"Rate the course", "Rate <b>it</b>"}));
    QCOMPARE(data.GetQuestionResponses(QStringLiteral("Rate the course")), (QStringList{"Good", "Poor"}));
    // The total of 3 is Good 2 plus Poor 1 under "Rate the course" for Q7 alone.
    QCOMPARE(data.ResponseCountTotal(QStringLiteral("Rate the course")), 3);
    QCOMPARE(data.ResponseCountTotal2(QStringLiteral("Rate the course"), QStringLiteral("Good")), 2);
}

void tst_surveyresults::noResults()
{
    SurveyResults window(m_root->path());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.GenerateReport(QStringLiteral("Q7"));
    QTRY_VERIFY(!window.IsReading());
    QCOMPARE(window.ReportText(),
             QStringLiteral("Survey results for test Q7\r\n\r\nThis test does not have any results!"));
}

void tst_surveyresults::daysFilter_data()
{
    QTest::addColumn<QString>("days");
    QTest::addColumn<QString>("report");
    const QString lead = QStringLiteral("Survey results for test Q7\r\n");
    const QString both = QStringLiteral("\r\nQ\r\n\tnew : 1\r\n\told : 1\r\n\r\n");
    // 28 days reaches the 10-day-old record, so both answers show, along with the filter line.
    QTest::newRow("28") << QStringLiteral("28")
                        << lead + QStringLiteral("\r\nFilter: Displaying results for the past 28 days.\r\n") +
                               both;
    // The value is written with the system locale's decimal separator. Read as 2.5 days, it keeps
    // the 1-day record and drops the 10-day one.
    QTest::newRow("2.5") << QLocale::system().toString(2.5)
                         << lead + QStringLiteral("\r\nFilter: Displaying results for the past ") +
                                QLocale::system().toString(2.5) +
                                QStringLiteral(" days.\r\n\r\nQ\r\n\tnew : 1\r\n\r\n");
    // A zero, negative or unreadable count adds no filter line, and the report lists every record.
    QTest::newRow("0") << QStringLiteral("0") << lead + both;
    QTest::newRow("negative") << QStringLiteral("-3") << lead + both;
    QTest::newRow("not a number") << QStringLiteral("soon") << lead + both;
}

void tst_surveyresults::daysFilter()
{
    QFETCH(QString, days);
    QFETCH(QString, report);
    writeLine(1, "Q7", "Q", "new");
    writeLine(10, "Q7", "Q", "old");
    SurveyResults window(m_root->path());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    window.GenerateReport(QStringLiteral("Q7"));
    QTRY_VERIFY(!window.IsReading());
    // Ticking the checkbox is what enables the days box and Regenerate.
    QTest::mouseClick(window.Filter_DaysCheckbox, Qt::LeftButton);
    QVERIFY(window.Filter_days->isEnabled() && window.RegenerateReport->isEnabled());
    window.Filter_days->setText(days);
    QTest::mouseClick(window.RegenerateReport, Qt::LeftButton);
    QTRY_VERIFY(!window.IsReading());
    QCOMPARE(window.ReportText(), report);

    // An empty days text: Regenerate does nothing.
    window.Filter_days->clear();
    const QString before = window.ReportText();
    // A record added now would change the report if another read ran, so an unchanged text shows
    // that none did.
    writeLine(0, "Q7", "Other", "x");
    QTest::mouseClick(window.RegenerateReport, Qt::LeftButton);
    // Checked without waiting: no read may even have started.
    QVERIFY(!window.IsReading());
    QCOMPARE(window.ReportText(), before);
}

void tst_surveyresults::malformedLinesAreSkipped()
{
    writeLine(1, "Q7", "Line one\r\nline two", "Fine");
    QVERIFY(qm::appendAnsiLine(m_root->filePath(QStringLiteral("Surveys.txt")),
                               QStringLiteral("anna|not a date|Q7|Q|A")));
    SurveyResults window(m_root->path());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    window.GenerateReport(QStringLiteral("Q7"));
    QTRY_VERIFY(!window.IsReading());
    // The record cut by the line break leaves a short piece; the unreadable date still counts
    // while no filter needs it.
    QCOMPARE(window.ReportText(), QStringLiteral("Survey results for test Q7\r\n\r\nQ\r\n\tA : 1\r\n\r\n"));
    // Ticking alone filters with the 28 days the box already holds. The record whose date cannot
    // be read then fails the filter, which leaves nothing to report.
    QTest::mouseClick(window.Filter_DaysCheckbox, Qt::LeftButton);
    QTest::mouseClick(window.RegenerateReport, Qt::LeftButton);
    QTRY_VERIFY(!window.IsReading());
    QCOMPARE(window.ReportText(),
             QStringLiteral("Survey results for test Q7\r\n\r\nFilter: Displaying results for "
                            "the past 28 days.\r\n\r\nThis test does not have any results!"));
}

void tst_surveyresults::readRunsBesideTheWindow_data()
{
    QTest::addColumn<QString>("during");
    // An empty value lets the first read finish; the other rows close the window or ask for a new
    // report while the read is held.
    QTest::newRow("report once read") << QString();
    QTest::newRow("closed during the read") << QStringLiteral("close");
    QTest::newRow("regenerated during the read") << QStringLiteral("regenerate");
}

// The window goes on serving while the file is read and the report built; the report shows
// once they are done. A close meanwhile ends them, and a new report replaces the one under way,
// which never shows, even when it was on its way already.
void tst_surveyresults::readRunsBesideTheWindow()
{
    QFETCH(QString, during);
    writeLine(1, "Q7", "Q", "A");
    // In this test each read is held at the gate until letGo, and waitForReader must succeed
    // before the window's state is checked.
    auto gate = std::make_shared<ReadGate>();
    ReadGate::Set(gate);
    // Created on the heap and watched with a QPointer, because closing the window deletes it and
    // the pointer must turn null.
    QPointer<SurveyResults> window = new SurveyResults(m_root->path());
    window->show();
    window->GenerateReport(QStringLiteral("Q7"));
    QVERIFY(gate->waitForReader());
    // Lets queued updates reach the window before its state is checked.
    QCoreApplication::processEvents();
    QVERIFY(window->IsReading());
    QVERIFY(window->ReportText().isEmpty());
    // The title gains the test name only once a report is shown.
    QCOMPARE(window->windowTitle(), QStringLiteral("Survey Results"));
    QString answers = QStringLiteral("\tA : 1\r\n");
    if (during == QStringLiteral("close")) {
        window->close();
        QTRY_VERIFY(!window);
        // The gate is cleared before returning so that later reads are no longer held.
        ReadGate::Set(nullptr);
        return;
    }
    if (during == QStringLiteral("regenerate")) {
        // B is written before the first read is let go, and answers collects the lines the final
        // report must list; only the second report, which sees B, may show.
        writeLine(1, "Q7", "Q", "B");
        answers += QStringLiteral("\tB : 1\r\n");
        gate->letGo();
        window->Filter_days->setText(QStringLiteral("5"));
        window->RegenerateReport->click();
        QVERIFY(gate->waitForReader());
        QCoreApplication::processEvents();
        QVERIFY(window->IsReading());
        QVERIFY(window->ReportText().isEmpty());
    }
    gate->letGo();
    QTRY_VERIFY(!window->IsReading());
    QCOMPARE(window->ReportText(), "Survey results for test Q7\r\n\r\nQ\r\n" + answers + "\r\n");
    // Deleted directly through the QPointer's object, since this window was never closed.
    delete window.data();
    ReadGate::Set(nullptr);
}

QTEST_MAIN(tst_surveyresults)
#include "tst_surveyresults.moc"
