#include "platform/ScreenUpdate.h"
#include "platform/TimerQueue.h"
#include "support/ProgramOrder.h"

#include <QElapsedTimer>
#include <QTest>

using namespace qm;

class tst_screenupdate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void screenUpdateRunsOnceForABurst();
    void screenUpdateComesWithinTheBoundOfTheFirstRequest_data();
    void screenUpdateComesWithinTheBoundOfTheFirstRequest();
};

// A burst of requests is shown once, no sooner than the lag after its first request; a flush
// shows what is pending at once and leaves nothing to show later.
void tst_screenupdate::screenUpdateRunsOnceForABurst()
{
    int runs = 0;
    qm::ScreenUpdate update([&runs] { ++runs; });
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    for (int i = 0; i < 100; ++i)
        update.request();
    QVERIFY(update.isPending());
    QTRY_COMPARE(runs, 1);
    QVERIFY(sinceFirst.elapsed() >= qm::ScreenLag.count());
    QVERIFY(qm::test::deadlinePassed(2 * qm::ScreenLag));
    QCOMPARE(runs, 1);

    update.request();
    update.flush();
    QCOMPARE(runs, 2);
    QVERIFY(!update.isPending());
    update.flush();
    QVERIFY(qm::test::deadlinePassed(2 * qm::ScreenLag));
    QCOMPARE(runs, 2);
}

void tst_screenupdate::screenUpdateComesWithinTheBoundOfTheFirstRequest_data()
{
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("requests");
    QTest::newRow("one request") << 0 << 1;
    QTest::newRow("a burst 20 ms apart") << 20 << 60;
    QTest::newRow("a burst 60 ms apart") << 60 << 20;
    QTest::newRow("a burst 150 ms apart") << 150 << 8;
}

// The screen shows a change no sooner than it was asked for and no later than the bound after
// the first request, however close together the requests that follow come, and the last request
// is shown too. The requests and a probe set at the bound and a margin run on the same queue of
// deadlines as the update, which fires them in the order of their deadlines however late a busy
// machine gets to them: the order they ran in shows where the update stood.
void tst_screenupdate::screenUpdateComesWithinTheBoundOfTheFirstRequest()
{
    using std::chrono::milliseconds;
    QFETCH(int, spacing);
    QFETCH(int, requests);
    // What the console promises the operator, whatever the constant says.
    constexpr milliseconds Bound{200};
    constexpr milliseconds Margin{100};
    TimerQueue& queue = TimerQueue::instance();
    QStringList ran;
    qint64 firstShownAfter = -1;
    QElapsedTimer sinceFirst;
    qm::ScreenUpdate update([&] {
        if (firstShownAfter < 0)
            firstShownAfter = sinceFirst.elapsed();
        ran.append(QStringLiteral("update"));
    });
    // Set before the first request, each falls due no later than its spacing after it.
    for (int i = 1; i < requests; ++i) {
        queue.add(milliseconds(i * spacing), [&update, &ran, i] {
            update.request();
            ran.append(QStringLiteral("request %1").arg(i));
        });
    }
    sinceFirst.start();
    update.request();
    ran.append(QStringLiteral("request 0"));
    QVERIFY(update.isPending());
    // Set after the first request, it falls due after the bound of that request.
    bool probed = false;
    queue.add(Bound + Margin, [&] {
        probed = true;
        ran.append(QStringLiteral("probe"));
    });
    QTRY_VERIFY(probed && !update.isPending() &&
                ran.contains(QStringLiteral("request %1").arg(requests - 1)));
    QVERIFY2(ran.indexOf("update") >= 0 && ran.indexOf("update") < ran.indexOf("probe"),
             qPrintable(ran.join(", ")));
    QVERIFY2(firstShownAfter >= Bound.count(), qPrintable(QString::number(firstShownAfter)));
    QVERIFY2(ran.lastIndexOf("update") > ran.indexOf(QStringLiteral("request %1").arg(requests - 1)),
             qPrintable(ran.join(", ")));
}

QTEST_MAIN(tst_screenupdate)
#include "tst_screenupdate.moc"
