/*
 * Measures how fast password hashes are checked. Worker threads are pinned to the given CPUs and
 * released together. The total number of checks is then divided by the wall time until the last
 * thread ends.
 */
#include "PasswordChecks.h"

#include "BenchData.h"
#include "Cpus.h"

#include <QElapsedTimer>

#include <latch>
#include <thread>
#include <vector>

namespace bench {

double checkRate(const QList<int>& cpus, int threads, int each, const std::function<void()>& check)
{
    // The latch counts every worker plus this thread, so the clock starts only after all workers
    // are pinned and waiting.
    std::latch ready(threads + 1);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            runOn(cpus);
            ready.arrive_and_wait();
            for (int j = 0; j < each; ++j)
                check();
        });
    }
    ready.arrive_and_wait();
    QElapsedTimer clock;
    clock.start();
    for (std::thread& worker : workers)
        worker.join();
    // For example, 4 threads making 20 checks each in 0.5 s give 160 checks per second.
    return threads * each / (clock.nsecsElapsed() / 1e9);
}

std::function<void()> passwordCheck(TestDBFunctions::HashSetting setting)
{
    // The hash is made once, before any timing; each call only verifies against it.
    return [stored = TestDBFunctions::HashPassword(QString::fromLatin1(Password), setting)] {
        TestDBFunctions::PasswordMatches(stored, QString::fromLatin1(Password));
    };
}

double singleCheckMs(const QList<int>& cpus, const std::function<void()>& check)
{
    // Nine checks on one thread: a rate of 18 per second gives 1000 / 18 ≈ 55.6 ms.
    return 1000 / checkRate(cpus.first(1), 1, 9, check);
}

QString settingName(TestDBFunctions::HashSetting setting)
{
    return QStringLiteral("%1 MiB, %2 pass%3")
        .arg(setting.memoryMiB)
        .arg(setting.passes)
        .arg(setting.passes == 1 ? "" : "es");
}

} // namespace bench
