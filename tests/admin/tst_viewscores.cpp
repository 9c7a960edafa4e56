#include "admin/ViewScores.h"
#include "server/console/ServerConsole.h"
#include "storage/QlmDB.h"
#include "storage/TestDBFunctions.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

class TestViewScores : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void rowsAndSummary_data();
    void rowsAndSummary();
    void grades_data();
    void grades();
    void deleteLowersCountOnce();
    void deleteWithoutSelectionDoesNothing();
    void rowsStandInTheOrderTheyWereRecorded();
    void aUsersScoresAmongOthersReadNoTableWhole();

private:
    void addScores(const QStringList& scores);

    std::unique_ptr<ConsoleFixture> m_f;
    MsgBoxScript m_boxes;
};

void TestViewScores::initTestCase()
{
    QLocale::setDefault(QLocale::c());
}

void TestViewScores::init()
{
    m_f = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_f->error().isEmpty(), qPrintable(m_f->error()));
    m_f->addUser(QStringLiteral("Anna"), QStringLiteral("*"), QStringLiteral("Staff"));
}

void TestViewScores::cleanup()
{
    m_f.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

// "7/10" for an ordinary score, any other text for a custom one.
void TestViewScores::addScores(const QStringList& scores)
{
    for (const QString& score : scores) {
        const QStringList parts = score.split(u'/');
        if (parts.size() == 2)
            TestDBFunctions::InsertScore(QStringLiteral("Anna"), QStringLiteral("Test One"), parts[0],
                                         parts[1]);
        else
            TestDBFunctions::InsertCustomScore(QStringLiteral("Anna"), QStringLiteral("Test One"), score);
    }
}

void TestViewScores::rowsAndSummary_data()
{
    QTest::addColumn<QStringList>("scores");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("summary");
    const QString lead = QStringLiteral("Weighted Average: %1%\r\nUn-Weighted Average: %2%");
    QTest::newRow("7 and 9 of 10") << QStringList{"7/10", "9/10"} << QStringList{"7/10 70% C", "9/10 90% A"}
                                   << lead.arg("80", "80");
    QTest::newRow("thirds") << QStringList{"1/3", "2/3"} << QStringList{"1/3 33% F", "2/3 66% D"}
                            << lead.arg("50", "49.5");
    QTest::newRow("full and over") << QStringList{"10/10", "11/10"}
                                   << QStringList{"10/10 100% A+", "11/10 110% A"} << lead.arg("105", "105");
    QTest::newRow("exact percentages")
        << QStringList{"29/100", "57/100", "7.5/10"}
        << QStringList{"29/100 29% F", "57/100 57% F", "7.5/10 75% C"} << lead.arg("44.3", "53.667");
    QTest::newRow("custom only") << QStringList{"Passed"} << QStringList{"Passed  "} << QString();
    QTest::newRow("custom beside") << QStringList{"Passed", "1/2"} << QStringList{"Passed  ", "1/2 50% F"}
                                   << lead.arg("50", "50");
    QTest::newRow("maximum 0") << QStringList{"3/0", "1/2"} << QStringList{"3/0  ", "1/2 50% F"}
                               << lead.arg("50", "50");
}

void TestViewScores::rowsAndSummary()
{
    QFETCH(QStringList, scores);
    QFETCH(QStringList, cells);
    QFETCH(QString, summary);
    addScores(scores);
    ViewScores window(m_f->console());
    window.LoadScoresFromTable(QStringLiteral("Anna"));
    QCOMPARE(window.ScoresView->topLevelItemCount(), cells.size());
    for (int i = 0; i < cells.size(); ++i) {
        const QTreeWidgetItem* row = window.ScoresView->topLevelItem(i);
        QVERIFY(row->text(ViewScores::ColID).startsWith(QStringLiteral("ID#")));
        QCOMPARE(row->text(ViewScores::ColTest), QStringLiteral("Test One"));
        QVERIFY(!row->text(ViewScores::ColTimestamp).isEmpty());
        QCOMPARE(row->text(ViewScores::ColScore) + u' ' + row->text(ViewScores::ColPercent) + u' ' +
                     row->text(ViewScores::ColGrade),
                 cells[i]);
    }
    QCOMPARE(window.Summary->text(), summary);
    QVERIFY(window.Delete->isEnabled());
    QVERIFY(window.ScoresView->selectedItems().isEmpty());
}

void TestViewScores::grades_data()
{
    QTest::addColumn<double>("score");
    QTest::addColumn<double>("max");
    QTest::addColumn<QString>("grade");
    QTest::newRow("100") << 10.0 << 10.0 << "A+";
    QTest::newRow("over") << 12.0 << 10.0 << "A";
    QTest::newRow("90") << 9.0 << 10.0 << "A";
    QTest::newRow("89") << 89.0 << 100.0 << "B";
    QTest::newRow("80") << 8.0 << 10.0 << "B";
    QTest::newRow("79") << 79.0 << 100.0 << "C";
    QTest::newRow("60") << 6.0 << 10.0 << "D";
    QTest::newRow("59") << 59.0 << 100.0 << "F";
    QTest::newRow("no maximum") << 1.0 << 0.0 << "";
}

void TestViewScores::grades()
{
    QFETCH(double, score);
    QFETCH(double, max);
    QFETCH(QString, grade);
    QCOMPARE(ViewScores::Grade(score, max), grade);
}

void TestViewScores::deleteLowersCountOnce()
{
    addScores({"7/10", "9/10"});
    const UsersClass::UserPtr anna = m_f->console().UserData().Item(QStringLiteral("Anna"));
    anna->NoOfScores = 2;
    m_f->console().UpdateUsersList(QStringLiteral("User=Anna"));
    ViewScores first(m_f->console());
    ViewScores second(m_f->console());
    first.LoadScoresFromTable(QStringLiteral("Anna"));
    second.LoadScoresFromTable(QStringLiteral("Anna"));

    first.ScoresView->setCurrentItem(first.ScoresView->topLevelItem(0));
    QTest::mouseClick(first.Delete, Qt::LeftButton);
    QCOMPARE(first.ScoresView->topLevelItemCount(), 1);
    QCOMPARE(anna->NoOfScores, 1);
    QCOMPARE(m_f->console().Users->cell(QStringLiteral("Anna"), ServerConsole::ColScores),
             QStringLiteral("1"));

    // The same score deleted again from a window that still lists it: nothing goes, nothing counts.
    second.ScoresView->setCurrentItem(second.ScoresView->topLevelItem(0));
    QTest::mouseClick(second.Delete, Qt::LeftButton);
    QCOMPARE(anna->NoOfScores, 1);
    QCOMPARE(second.ScoresView->topLevelItemCount(), 1);

    first.ScoresView->setCurrentItem(first.ScoresView->topLevelItem(0));
    QTest::mouseClick(first.Delete, Qt::LeftButton);
    QCOMPARE(anna->NoOfScores, 0);
    QCOMPARE(first.ScoresView->topLevelItemCount(), 0);
    QVERIFY(!first.Delete->isEnabled());
    QVERIFY(first.Summary->text().isEmpty());
}

// A score recorded after the clock was set back still comes after the ones before it.
void TestViewScores::rowsStandInTheOrderTheyWereRecorded()
{
    for (const char* row : {"2026-05-02 10:00:00|Later clock", "2026-05-01 09:00:00|Clock set back",
                            "2026-05-03 08:00:00|Last"})
        QlmDB::ExecuteSQL(
            QStringLiteral("INSERT INTO Scores ([Date], [User], TestID, Score, Score2) "
                           "VALUES (?, 'Anna', ?, 1, 2)"),
            {QString::fromLatin1(row).section(u'|', 0, 0), QString::fromLatin1(row).section(u'|', 1)});
    ViewScores window(m_f->console());
    window.LoadScoresFromTable(QStringLiteral("Anna"));
    QStringList tests;
    for (int i = 0; i < window.ScoresView->topLevelItemCount(); ++i)
        tests.append(window.ScoresView->topLevelItem(i)->text(ViewScores::ColTest));
    QCOMPARE(tests, QStringList({"Later clock", "Clock set back", "Last"}));
}

// The window finds a user's scores along an index, however many other users' scores the table
// holds.
void TestViewScores::aUsersScoresAmongOthersReadNoTableWhole()
{
    for (int i = 0; i < 200; ++i)
        TestDBFunctions::InsertScore(QStringLiteral("Other%1").arg(i), QStringLiteral("Test One"), "1", "2");
    addScores({"7/10", "9/10"});
    const quint64 before = QlmDB::TableScanSteps();
    ViewScores window(m_f->console());
    window.LoadScoresFromTable(QStringLiteral("Anna"));
    QCOMPARE(window.ScoresView->topLevelItemCount(), 2);
    QCOMPARE(QlmDB::TableScanSteps(), before);
}

void TestViewScores::deleteWithoutSelectionDoesNothing()
{
    addScores({"7/10"});
    ViewScores window(m_f->console());
    window.LoadScoresFromTable(QStringLiteral("Anna"));
    QTest::mouseClick(window.Delete, Qt::LeftButton);
    QCOMPARE(window.ScoresView->topLevelItemCount(), 1);

    ViewScores empty(m_f->console());
    empty.LoadScoresFromTable(QStringLiteral("Nobody"));
    QVERIFY(!empty.Delete->isEnabled());
    QVERIFY(empty.Summary->text().isEmpty());
}

QTEST_MAIN(TestViewScores)
#include "tst_viewscores.moc"
