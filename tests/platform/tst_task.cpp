/*
 * Checks the coroutine Task type. spawn starts a task and returns at its first suspension, and
 * pause suspends for a number of milliseconds while the thread's event loop keeps serving timers
 * and sockets. A task can await another task's result, and offThread runs a callable on a thread
 * pool, then resumes the awaiting task on the thread that started it.
 */
#include "platform/Task.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

using namespace qm;

namespace {

Task<void> pauseThenRecord(int ms, QElapsedTimer& clock, qint64& endedAt)
{
    co_await pause(ms);
    // Records when the pause ended, measured on the caller's clock.
    endedAt = clock.elapsed();
}

Task<int> addLater(int a, int b)
{
    co_await pause(5);
    co_return a + b;
}

Task<void> awaitNested(int& result)
{
    // The first await gives 2 + 3 = 5, and the second adds 10 + 0, so result ends at 15.
    result = co_await addLater(2, 3);
    result += co_await addLater(10, 0);
}

// The stack depth at which an event handler runs, measured by the address of its frame.
quintptr handlerDepth()
{
    // The frame address of this function, called directly from each handler, moves only if the
    // handlers themselves run at different depths.
    return reinterpret_cast<quintptr>(__builtin_frame_address(0));
}

} // namespace

class tst_task : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void overlappingPausesEachLastTheirOwnTime();
    void pauseServesTimersAndSocketsWithoutNesting();
    void tasksAwaitTasks();
    void offThreadResumesOnTheUserInterfaceThread();
};

void tst_task::overlappingPausesEachLastTheirOwnTime()
{
    QElapsedTimer clock;
    clock.start();
    qint64 longEnd = -1, shortEnd = -1;
    spawn(pauseThenRecord(120, clock, longEnd));
    // Started second, the shorter pause must still end first, so neither pause waits on the other.
    spawn(pauseThenRecord(40, clock, shortEnd));
    QTRY_VERIFY(longEnd >= 0 && shortEnd >= 0);
    QVERIFY2(shortEnd >= 40, qPrintable(QString::number(shortEnd)));
    QVERIFY2(longEnd >= 120, qPrintable(QString::number(longEnd)));
    QVERIFY(shortEnd < longEnd);
}

void tst_task::pauseServesTimersAndSocketsWithoutNesting()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(server.waitForNewConnection(2000));
    QTcpSocket* peer = server.nextPendingConnection();
    QVERIFY(client.waitForConnected(2000));

    QList<quintptr> depths;
    QByteArray received;
    connect(peer, &QTcpSocket::readyRead, this, [&] {
        received += peer->readAll();
        depths.append(handlerDepth());
    });
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { depths.append(handlerDepth()); });
    ticker.start(5);

    // Many handlers pausing at once, each starting another pause when it ends: with nested
    // event loops the handlers would run deeper and deeper on the stack.
    int finished = 0;
    auto chain = [&]() -> Task<void> {
        for (int i = 0; i < 10; ++i)
            co_await pause(3);
        ++finished;
    };
    for (int i = 0; i < 50; ++i)
        spawn(chain());
    client.write("during the pause");
    QTRY_COMPARE(finished, 50);
    QTRY_COMPARE(received, QByteArray("during the pause"));
    ticker.stop();
    QVERIFY(depths.size() > 3);
    const auto [lo, hi] = std::minmax_element(depths.begin(), depths.end());
    // Handlers run from the same event loop stay within a page of stack, while nested loops for 50
    // chains of 10 pauses would push them far deeper.
    QVERIFY2(*hi - *lo < 4096, "handlers ran at different stack depths");
}

void tst_task::tasksAwaitTasks()
{
    int result = 0;
    spawn(awaitNested(result));
    // Still 0 right after spawn, because the task suspends at its first pause before any addition
    // runs.
    QCOMPARE(result, 0);
    QTRY_COMPARE(result, 15);
}

void tst_task::offThreadResumesOnTheUserInterfaceThread()
{
    QThreadPool pool;
    QThread* workerThread = nullptr;
    QThread* resumedOn = nullptr;
    int value = 0;
    auto task = [&]() -> Task<void> {
        value = co_await offThread(&pool, [&] {
            workerThread = QThread::currentThread();
            return 42;
        });
        resumedOn = QThread::currentThread();
    };
    spawn(task());
    QTRY_COMPARE(value, 42);
    QVERIFY(workerThread != QThread::currentThread());
    // The awaiting task resumes on the test's own thread, not on the pool thread that produced the
    // value.
    QCOMPARE(resumedOn, QThread::currentThread());
}

QTEST_MAIN(tst_task)
#include "tst_task.moc"
