#include "support/ProgramOrder.h"

#include "platform/Task.h"
#include "platform/TimerQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>

namespace qm::test {

bool deferredWorkRan()
{
    // Posted calls run in the order they were posted; what they defer goes to the deadline
    // queue, where this marker then comes behind it.
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reached] { qm::onMainThread([reached] { *reached = true; }); },
        Qt::QueuedConnection);
    return waitFor([&] { return *reached; });
}

bool deadlinePassed(std::chrono::milliseconds delay)
{
    const auto fired = std::make_shared<bool>(false);
    qm::TimerQueue::instance().add(delay, [fired] { *fired = true; });
    return waitFor([&] { return *fired; });
}

} // namespace qm::test
