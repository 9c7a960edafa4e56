#include "platform/Task.h"
#include "storage/PasswordQueue.h"

#include <QSemaphore>
#include <QTest>

namespace {

using namespace std::chrono_literals;

// Takes the owner's turn, runs one piece of work that gives back its label, and records how
// it went: the label once the work is done, or why it did not run.
qm::Task<void> oneTurn(PasswordQueue* queue, int owner, QString label, PasswordQueue::Delay delay,
                       QStringList* log)
{
    auto awaitingTurn = queue->turn(owner);
    const PasswordQueue::Turn turn = co_await awaitingTurn;
    if (!turn) {
        log->append(label + QStringLiteral(" refused"));
        co_return;
    }
    auto work = queue->run(owner, delay, [label] { return label; });
    const std::optional<QString> done = co_await work;
    log->append(done ? *done : label + QStringLiteral(" dropped"));
}

// Runs one piece of spare work of the key and records its label, or that it was dropped.
qm::Task<void> spareWork(PasswordQueue* queue, QString key, QString label, QStringList* log)
{
    auto work = queue->runSpare(key, [label] { return label; });
    const std::optional<QString> done = co_await work;
    log->append(done ? *done : label + QStringLiteral(" dropped"));
}

// Keeps the only worker busy until the gate opens.
qm::Task<void> holdWorker(PasswordQueue* queue, QSemaphore* gate, QStringList* log)
{
    auto work = queue->run(0, 0ms, [gate] {
        gate->acquire();
        return QStringLiteral("gate");
    });
    const std::optional<QString> done = co_await work;
    log->append(done.value_or(QStringLiteral("gate dropped")));
}

} // namespace

class tst_passwordqueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ownersTakeTurnsInRotation();
    void abandonedWorkDoesNotRun();
    void spareWorkWaitsForOwnersWork();
};

// One owner's further work waits for its turn, behind the work of every other owner that was
// waiting already, so no owner can push ahead of the others.
void tst_passwordqueue::ownersTakeTurnsInRotation()
{
    QThreadPool workers;
    workers.setMaxThreadCount(1);
    QStringList log;
    {
        PasswordQueue queue(&workers);
        QSemaphore gate;
        qm::spawn(holdWorker(&queue, &gate, &log));
        for (const QString& label : {"A1", "A2", "A3"})
            qm::spawn(oneTurn(&queue, 1, label, 0ms, &log));
        qm::spawn(oneTurn(&queue, 2, "B1", 0ms, &log));
        qm::spawn(oneTurn(&queue, 3, "C1", 0ms, &log));
        QCOMPARE(queue.startedCount(), 1);
        gate.release();
        QTRY_COMPARE(log.size(), 6);
        QCOMPARE(log, QStringList({"gate", "A1", "B1", "C1", "A2", "A3"}));
        QCOMPARE(queue.startedCount(), 6);
    }
    workers.waitForDone();
}

// When its owner goes, work that is waiting, held back or queued is dropped and never reaches
// a worker; the others' work goes on.
void tst_passwordqueue::abandonedWorkDoesNotRun()
{
    QThreadPool workers;
    workers.setMaxThreadCount(1);
    QStringList log;
    {
        PasswordQueue queue(&workers);
        QList<std::function<void()>> held;
        queue.setDelayStarter(
            [&held](PasswordQueue::Delay, std::function<void()> start) { held.append(std::move(start)); });
        QSemaphore gate;
        qm::spawn(holdWorker(&queue, &gate, &log));
        qm::spawn(oneTurn(&queue, 1, "queued", 0ms, &log));
        qm::spawn(oneTurn(&queue, 1, "waiting", 0ms, &log));
        qm::spawn(oneTurn(&queue, 2, "delayed", 1000ms, &log));
        qm::spawn(oneTurn(&queue, 3, "other", 0ms, &log));
        QCOMPARE(held.size(), 1);
        queue.abandon(1);
        queue.abandon(2);
        QTRY_COMPARE(log.size(), 3);
        QCOMPARE(log, QStringList({"queued dropped", "waiting refused", "delayed dropped"}));
        // A delay that ends after its work was dropped starts nothing.
        held.takeFirst()();
        gate.release();
        QTRY_COMPARE(log.size(), 5);
        QCOMPARE(log.mid(3), QStringList({"gate", "other"}));
        QCOMPARE(queue.startedCount(), 2);
        // The owner's turn is free again once its holder has gone.
        qm::spawn(oneTurn(&queue, 1, "again", 0ms, &log));
        QTRY_COMPARE(log.size(), 6);
        QCOMPARE(log.last(), QString("again"));
    }
    workers.waitForDone();
}

// Spare work waits while any owner's work is ready, however late that came. A key has one piece
// of spare work at a time: a further one is dropped at once, and the key is free again once its
// work is done. Spare work still waiting when the queue goes is dropped.
void tst_passwordqueue::spareWorkWaitsForOwnersWork()
{
    QThreadPool workers;
    workers.setMaxThreadCount(1);
    QStringList log;
    QSemaphore gate;
    {
        PasswordQueue queue(&workers);
        qm::spawn(holdWorker(&queue, &gate, &log));
        qm::spawn(spareWork(&queue, "a", "U1", &log));
        qm::spawn(spareWork(&queue, "a", "U2", &log));
        qm::spawn(spareWork(&queue, "b", "U3", &log));
        qm::spawn(oneTurn(&queue, 1, "A1", 0ms, &log));
        qm::spawn(oneTurn(&queue, 2, "B1", 0ms, &log));
        QCOMPARE(log, QStringList({"U2 dropped"}));
        QCOMPARE(queue.waitingCount(), 4);
        gate.release();
        QTRY_COMPARE(log.size(), 6);
        QCOMPARE(log, QStringList({"U2 dropped", "gate", "A1", "B1", "U1", "U3"}));

        qm::spawn(spareWork(&queue, "a", "U4", &log));
        QTRY_COMPARE(log.size(), 7);
        QCOMPARE(log.last(), QString("U4"));

        qm::spawn(holdWorker(&queue, &gate, &log));
        qm::spawn(spareWork(&queue, "c", "U5", &log));
    }
    // Dropped while the worker is still busy: the queue's going, not the worker, lets it go.
    QTRY_COMPARE(log.size(), 8);
    QCOMPARE(log.last(), QString("U5 dropped"));
    gate.release();
    QTRY_COMPARE(log.size(), 9);
    QCOMPARE(log.last(), QString("gate"));
    workers.waitForDone();
}

QTEST_MAIN(tst_passwordqueue)
#include "tst_passwordqueue.moc"
