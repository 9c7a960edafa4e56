#include "WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace bench {

void waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The loop sleeps until something happens; the tick makes sure it looks at the clock at
    // least that often. (processEvents with a time limit never sleeps: it would spin a core.)
    QTimer tick;
    tick.start(50);
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace bench
