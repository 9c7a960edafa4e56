#include "admin/ViewScores.h"
#include "server/console/ServerConsole.h"
#include "storage/QlmDB.h"
#include "storage/ReadGate.h"
#include "storage/StepHold.h"
#include "storage/TestDBFunctions.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

class tst_viewscores : public QObject {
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
    void clientsAreServedWhileTheScoresAreRead_data();
    void clientsAreServedWhileTheScoresAreRead();
    void aNewReadReplacesTheOneUnderWay();
    void aLongListFillsWhileClientsAreServed_data();
    void aLongListFillsWhileClientsAreServed();
    void theListShowsOnlyTheLatestRead_data();
    void theListShowsOnlyTheLatestRead();
    void aClientIsServedWhileAReadUnderWayEnds_data();
    void aClientIsServedWhileAReadUnderWayEnds();

private:
    void addScores(const QStringList& scores);
    // Scores of "Test One" for user, the n-th of them n of n + 1, added in one statement.
    static void addManyScores(const QString& user, int count);
    // The window's list once the read of the user's scores has filled it.
    static bool load(ViewScores& window, const QString& user);
    // The keys of the list's rows, and those of the user's scores in the table.
    static QStringList keys(const ViewScores& window);
    static QStringList storedKeys(const QString& user);

    std::unique_ptr<ConsoleFixture> m_f;
    MsgBoxScript m_boxes;
};

void tst_viewscores::initTestCase()
{
    QLocale::setDefault(QLocale::c());
}

void tst_viewscores::init()
{
    m_f = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_f->error().isEmpty(), qPrintable(m_f->error()));
    m_f->addUser(QStringLiteral("Anna"), QStringLiteral("*"), QStringLiteral("Staff"));
}

void tst_viewscores::cleanup()
{
    ReadGate::Set(nullptr);
    StepHold::Set(nullptr);
    m_f.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

// "7/10" for an ordinary score, any other text for a custom one.
void tst_viewscores::addScores(const QStringList& scores)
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

void tst_viewscores::addManyScores(const QString& user, int count)
{
    QlmDB::ExecuteSQL(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO Scores ([User], TestID, Score, Score2) "
                       "SELECT ?, 'Test One', i, i + 1 FROM n"),
        {count, user});
    QVERIFY(!QlmDB::TakeErrorFlag());
}

bool tst_viewscores::load(ViewScores& window, const QString& user)
{
    window.LoadScoresFromTable(user);
    return qm::test::waitFor([&] { return !window.IsReading(); });
}

QStringList tst_viewscores::keys(const ViewScores& window)
{
    QStringList out;
    for (int i = 0; i < window.ScoresView->topLevelItemCount(); ++i)
        out.append(window.ScoresView->topLevelItem(i)->text(ViewScores::ColID));
    return out;
}

QStringList tst_viewscores::storedKeys(const QString& user)
{
    QStringList out;
    auto ids = QlmDB::OpenQuery(QStringLiteral("SELECT ID FROM Scores WHERE [User] = ? ORDER BY ID"), {user});
    for (; ids && !ids->IsEOF(); ids->MoveNext())
        out.append(QStringLiteral("ID#") + ids->Text(0));
    return out;
}

void tst_viewscores::rowsAndSummary_data()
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

void tst_viewscores::rowsAndSummary()
{
    QFETCH(QStringList, scores);
    QFETCH(QStringList, cells);
    QFETCH(QString, summary);
    addScores(scores);
    ViewScores window(m_f->console());
    QVERIFY(load(window, QStringLiteral("Anna")));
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

void tst_viewscores::grades_data()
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

void tst_viewscores::grades()
{
    QFETCH(double, score);
    QFETCH(double, max);
    QFETCH(QString, grade);
    QCOMPARE(ViewScores::Grade(score, max), grade);
}

void tst_viewscores::deleteLowersCountOnce()
{
    addScores({"7/10", "9/10"});
    const UsersClass::UserPtr anna = m_f->console().UserData().Item(QStringLiteral("Anna"));
    anna->NoOfScores = 2;
    m_f->console().UpdateUsersList(QStringLiteral("User=Anna"));
    ViewScores first(m_f->console());
    ViewScores second(m_f->console());
    QVERIFY(load(first, QStringLiteral("Anna")));
    QVERIFY(load(second, QStringLiteral("Anna")));

    first.ScoresView->setCurrentItem(first.ScoresView->topLevelItem(0));
    QTest::mouseClick(first.Delete, Qt::LeftButton);
    QCOMPARE(first.ScoresView->topLevelItemCount(), 1);
    QTRY_VERIFY(!first.IsReading());
    QCOMPARE(first.ScoresView->topLevelItemCount(), 1);
    QCOMPARE(anna->NoOfScores, 1);
    QCOMPARE(m_f->console().Users->cell(QStringLiteral("Anna"), ServerConsole::ColScores),
             QStringLiteral("1"));

    // The same score deleted again from a window that still lists it: nothing goes, nothing counts.
    second.ScoresView->setCurrentItem(second.ScoresView->topLevelItem(0));
    QTest::mouseClick(second.Delete, Qt::LeftButton);
    QCOMPARE(anna->NoOfScores, 1);
    QTRY_VERIFY(!second.IsReading());
    QCOMPARE(second.ScoresView->topLevelItemCount(), 1);

    first.ScoresView->setCurrentItem(first.ScoresView->topLevelItem(0));
    QTest::mouseClick(first.Delete, Qt::LeftButton);
    QCOMPARE(anna->NoOfScores, 0);
    QTRY_VERIFY(!first.IsReading());
    QCOMPARE(first.ScoresView->topLevelItemCount(), 0);
    QVERIFY(!first.Delete->isEnabled());
    QVERIFY(first.Summary->text().isEmpty());
}

// A score recorded after the clock was set back still comes after the ones before it.
void tst_viewscores::rowsStandInTheOrderTheyWereRecorded()
{
    for (const char* row : {"2026-05-02 10:00:00|Later clock", "2026-05-01 09:00:00|Clock set back",
                            "2026-05-03 08:00:00|Last"})
        QlmDB::ExecuteSQL(
            QStringLiteral("INSERT INTO Scores ([Date], [User], TestID, Score, Score2) "
                           "VALUES (?, 'Anna', ?, 1, 2)"),
            {QString::fromLatin1(row).section(u'|', 0, 0), QString::fromLatin1(row).section(u'|', 1)});
    ViewScores window(m_f->console());
    QVERIFY(load(window, QStringLiteral("Anna")));
    QStringList tests;
    for (int i = 0; i < window.ScoresView->topLevelItemCount(); ++i)
        tests.append(window.ScoresView->topLevelItem(i)->text(ViewScores::ColTest));
    QCOMPARE(tests, QStringList({"Later clock", "Clock set back", "Last"}));
}

// The window finds a user's scores along an index, however many other users' scores the table
// holds.
void tst_viewscores::aUsersScoresAmongOthersReadNoTableWhole()
{
    for (int i = 0; i < 200; ++i)
        TestDBFunctions::InsertScore(QStringLiteral("Other%1").arg(i), QStringLiteral("Test One"), "1", "2");
    addScores({"7/10", "9/10"});
    const quint64 before = QlmDB::TableScanSteps();
    ViewScores window(m_f->console());
    QVERIFY(load(window, QStringLiteral("Anna")));
    QCOMPARE(window.ScoresView->topLevelItemCount(), 2);
    QCOMPARE(QlmDB::TableScanSteps(), before);
}

void tst_viewscores::clientsAreServedWhileTheScoresAreRead_data()
{
    QTest::addColumn<int>("scores");
    QTest::addColumn<QString>("summary");
    QTest::newRow("one score") << 1 << "Weighted Average: 50%\r\nUn-Weighted Average: 50%";
    QTest::newRow("3,000 scores") << 3000 << "Weighted Average: 99.9%\r\nUn-Weighted Average: 98.875%";
}

// The click on "Scores" returns before the scores are read: a client that asked meanwhile is
// answered while the list is still to fill, and the list then shows every score.
void tst_viewscores::clientsAreServedWhileTheScoresAreRead()
{
    QFETCH(int, scores);
    QFETCH(QString, summary);
    addManyScores(QStringLiteral("Anna"), scores);
    const std::unique_ptr<LoopbackClient> client = m_f->guest();
    QVERIFY(client);
    const auto gate = std::make_shared<ReadGate>();
    ReadGate::Set(gate);
    ViewScores window(m_f->console());
    client->send(QStringLiteral("NOOP"));
    window.LoadScoresFromTable(QStringLiteral("Anna"));
    QCOMPARE(window.ScoresView->topLevelItemCount(), 0);
    QVERIFY(gate->waitForReader());
    QCOMPARE(client->nextRequest(), QStringLiteral("NOOP->OK"));
    QVERIFY(window.IsReading());
    QCOMPARE(window.ScoresView->topLevelItemCount(), 0);

    gate->letGo();
    QTRY_VERIFY(!window.IsReading());
    QCOMPARE(window.ScoresView->topLevelItemCount(), scores);
    const QTreeWidgetItem* last = window.ScoresView->topLevelItem(scores - 1);
    QCOMPARE(last->text(ViewScores::ColScore), QString::number(scores) + u'/' + QString::number(scores + 1));
    QCOMPARE(window.Summary->text(), summary);
}

// A read begun while another is under way takes its place: the list shows the second user's
// scores only, whatever the first read had found.
void tst_viewscores::aNewReadReplacesTheOneUnderWay()
{
    addManyScores(QStringLiteral("Anna"), 20);
    addManyScores(QStringLiteral("Ben"), 2);
    const auto gate = std::make_shared<ReadGate>();
    ReadGate::Set(gate);
    ViewScores window(m_f->console());
    window.LoadScoresFromTable(QStringLiteral("Anna"));
    QVERIFY(gate->waitForReader());
    window.LoadScoresFromTable(QStringLiteral("Ben"));
    QVERIFY(gate->waitForReader());
    gate->letGo();
    QTRY_VERIFY(!window.IsReading());
    QCOMPARE(window.ScoresView->topLevelItemCount(), 2);
    QCOMPARE(window.Summary->text(), QStringLiteral("Weighted Average: 60%\r\nUn-Weighted Average: 58%"));
    QVERIFY(window.Delete->isEnabled());
}

void tst_viewscores::aLongListFillsWhileClientsAreServed_data()
{
    QTest::addColumn<int>("scores");
    QTest::newRow("3,000 scores") << 3000;
    QTest::newRow("6,000 scores") << 6000;
}

// A long list fills over several passes of the event loop: a client that asks once the first
// rows show is answered before the last ones do.
void tst_viewscores::aLongListFillsWhileClientsAreServed()
{
    QFETCH(int, scores);
    addManyScores(QStringLiteral("Anna"), scores);
    const std::unique_ptr<LoopbackClient> client = m_f->guest();
    QVERIFY(client);
    ViewScores window(m_f->console());
    window.LoadScoresFromTable(QStringLiteral("Anna"));
    // One pass at a time, so that no later block slips in unseen.
    const QDeadlineTimer giveUp(qm::test::EventWaitMs);
    while (window.ScoresView->topLevelItemCount() == 0 && !giveUp.hasExpired())
        QCoreApplication::processEvents();
    const int first = window.ScoresView->topLevelItemCount();
    QVERIFY(first > 0);
    client->send(QStringLiteral("NOOP"));
    const QDeadlineTimer giveUpOnTheReply(qm::test::EventWaitMs);
    while (client->pending() == 0 && !giveUpOnTheReply.hasExpired())
        QCoreApplication::processEvents();
    const int atTheReply = window.ScoresView->topLevelItemCount();
    QVERIFY2(atTheReply < scores, qPrintable(QStringLiteral("%1 of %2 rows").arg(atTheReply).arg(scores)));
    QCOMPARE(client->nextRequest(), QStringLiteral("NOOP->OK"));
    QTRY_VERIFY(!window.IsReading());
    QCOMPARE(window.ScoresView->topLevelItemCount(), scores);
    QCOMPARE(window.ScoresView->topLevelItem(scores - 1)->text(ViewScores::ColScore),
             QString::number(scores) + u'/' + QString::number(scores + 1));
}

void tst_viewscores::theListShowsOnlyTheLatestRead_data()
{
    QTest::addColumn<bool>("duringTheFill");
    QTest::addColumn<bool>("deleting");
    QTest::newRow("Delete while the scores are read") << false << true;
    QTest::newRow("Delete while the list fills") << true << true;
    QTest::newRow("another user's scores while the list fills") << true << false;
}

// The list is being read again, or has begun to fill, when the operator deletes a score or the
// window reads another user's scores. The new read's rows come while the one it replaced would
// still be filling: the list shows what the table holds for that user, each score once, the
// deleted one gone, and nothing of the read replaced.
void tst_viewscores::theListShowsOnlyTheLatestRead()
{
    QFETCH(bool, duringTheFill);
    QFETCH(bool, deleting);
    constexpr int Scores = 3000;
    addManyScores(QStringLiteral("Anna"), Scores);
    addManyScores(QStringLiteral("Ben"), 2);
    ViewScores window(m_f->console());
    QVERIFY(load(window, QStringLiteral("Anna")));
    const auto gate = std::make_shared<ReadGate>();
    if (!duringTheFill)
        ReadGate::Set(gate);
    window.LoadScoresFromTable(QStringLiteral("Anna"));
    if (duringTheFill) {
        // One pass at a time, until the list holds the first rows of the new fill.
        const QDeadlineTimer giveUp(qm::test::EventWaitMs);
        while (window.ScoresView->topLevelItemCount() == Scores && !giveUp.hasExpired())
            QCoreApplication::processEvents();
        QVERIFY(window.IsReading());
        QVERIFY(window.ScoresView->topLevelItemCount() < Scores);
        ReadGate::Set(gate);
    } else {
        QVERIFY(gate->waitForReader());
    }
    const QString user = deleting ? QStringLiteral("Anna") : QStringLiteral("Ben");
    if (deleting) {
        const QString deleted = window.ScoresView->topLevelItem(1)->text(ViewScores::ColID);
        window.ScoresView->setCurrentItem(window.ScoresView->topLevelItem(1));
        QTest::mouseClick(window.Delete, Qt::LeftButton);
        QVERIFY(!storedKeys(user).contains(deleted));
    } else {
        window.LoadScoresFromTable(user);
    }
    QVERIFY(gate->waitForReader());
    gate->letGo();
    // The new read's first rows reach the list before anything more of the fill it replaced.
    const QStringList before = keys(window);
    const QDeadlineTimer giveUp(qm::test::EventWaitMs);
    while (keys(window) == before && !giveUp.hasExpired())
        QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
    QTRY_VERIFY(!window.IsReading());
    // Passes enough for every block that the replaced fill still had to add.
    for (int pass = 0; pass < Scores / 100; ++pass)
        QCoreApplication::processEvents();
    QCOMPARE(keys(window), storedKeys(user));
}

void tst_viewscores::aClientIsServedWhileAReadUnderWayEnds_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("Ok") << "Ok";
    QTest::newRow("the close box") << "close";
    QTest::newRow("another user's scores") << "read";
}

// The read of the scores stands in the middle of a long statement when the operator closes the
// window or has it read another user's scores: the statement is broken off there, and a client
// who asked just before is answered at once, not once the read has run its course.
void tst_viewscores::aClientIsServedWhileAReadUnderWayEnds()
{
    QFETCH(QString, action);
    addManyScores(QStringLiteral("Anna"), 20);
    addManyScores(QStringLiteral("Ben"), 2);
    const std::unique_ptr<LoopbackClient> client = m_f->guest();
    QVERIFY(client);
    const auto hold = std::make_shared<StepHold>();
    StepHold::Set(hold);
    const QPointer<ViewScores> window = new ViewScores(m_f->console());
    window->show();
    window->LoadScoresFromTable(QStringLiteral("Anna"));
    QVERIFY(hold->waitForStatement());
    client->send(QStringLiteral("NOOP"));
    if (action == QStringLiteral("Ok"))
        QTest::mouseClick(window->Ok, Qt::LeftButton);
    else if (action == QStringLiteral("close"))
        window->close();
    else
        window->LoadScoresFromTable(QStringLiteral("Ben"));
    QCOMPARE(client->nextRequest(), QStringLiteral("NOOP->OK"));
    QVERIFY2(hold->gaveUp() == 0, "the client was answered once the read had run its course");
    QCOMPARE(hold->brokenOff(), 1);
    if (action == QStringLiteral("read")) {
        hold->letGo();
        QTRY_VERIFY(!window->IsReading());
        QCOMPARE(keys(*window), storedKeys(QStringLiteral("Ben")));
        delete window.data();
    }
    QTRY_VERIFY(!window);
}

void tst_viewscores::deleteWithoutSelectionDoesNothing()
{
    addScores({"7/10"});
    ViewScores window(m_f->console());
    QVERIFY(load(window, QStringLiteral("Anna")));
    QTest::mouseClick(window.Delete, Qt::LeftButton);
    QCOMPARE(window.ScoresView->topLevelItemCount(), 1);

    ViewScores empty(m_f->console());
    QVERIFY(load(empty, QStringLiteral("Nobody")));
    QVERIFY(!empty.Delete->isEnabled());
    QVERIFY(empty.Summary->text().isEmpty());
}

QTEST_MAIN(tst_viewscores)
#include "tst_viewscores.moc"
