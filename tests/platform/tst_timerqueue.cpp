#include "platform/TimerQueue.h"

#include <QTest>

using namespace qm;

class tst_timerqueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timerQueueFiresInDeadlineOrder();
    void timerQueueFiresInsideACallbacksEventLoop();
};

// Deadlines fire by time, those at the same time in the order they were added, never inside
// the call that adds them; a cancelled or moved one fires only as it now stands.
void tst_timerqueue::timerQueueFiresInDeadlineOrder()
{
    using std::chrono::milliseconds;
    TimerQueue& queue = TimerQueue::instance();
    QStringList fired;
    const auto record = [&fired](const char* name) { return [&fired, name] { fired.append(name); }; };
    queue.add(milliseconds(60), record("60"));
    queue.add(milliseconds(20), record("20 first"));
    const TimerQueue::Id cancelled = queue.add(milliseconds(40), record("cancelled"));
    queue.add(milliseconds(20), record("20 second"));
    queue.add(milliseconds(0), record("0"));
    Deadline moved(record("moved to 80"));
    moved.start(milliseconds(10));
    moved.start(milliseconds(80));
    {
        Deadline gone(record("gone"));
        gone.start(milliseconds(30));
    }
    queue.cancel(cancelled);
    QVERIFY(fired.isEmpty());
    QTRY_COMPARE(fired, (QStringList{"0", "20 first", "20 second", "60", "moved to 80"}));
    QVERIFY(!moved.isActive());
    QCOMPARE(queue.pending(), std::size_t(0));
}

// A callback that runs an event loop of its own, as a message box does, leaves the deadlines
// that fall due meanwhile firing inside that loop.
void tst_timerqueue::timerQueueFiresInsideACallbacksEventLoop()
{
    using std::chrono::milliseconds;
    TimerQueue& queue = TimerQueue::instance();
    QStringList fired;
    queue.add(milliseconds(30), [&fired] { fired.append("later"); });
    queue.add(milliseconds(0), [&fired] {
        fired.append("box");
        fired.append(qm::test::waitFor([&fired] { return fired.contains("later"); }) ? "saw later"
                                                                                     : "missed later");
    });
    QTRY_COMPARE(fired, (QStringList{"box", "later", "saw later"}));
}

QTEST_MAIN(tst_timerqueue)
#include "tst_timerqueue.moc"
