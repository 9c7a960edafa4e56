#include "platform/TimerQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace qm {
namespace {

// How long one pass of the event loop spends on deadlines at most.
constexpr std::chrono::microseconds FireBudget{2000};

} // namespace

QPointer<TimerQueue>& TimerQueue::current()
{
    static QPointer<TimerQueue> queue;
    return queue;
}

TimerQueue& TimerQueue::instance()
{
    QPointer<TimerQueue>& queue = current();
    if (!queue) {
        Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == qApp->thread());
        queue = new TimerQueue(QCoreApplication::instance());
    }
    return *queue;
}

TimerQueue::TimerQueue(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TimerQueue::fireDue);
}

TimerQueue::Id TimerQueue::add(std::chrono::milliseconds delay, std::function<void()> fire)
{
    const Id id{Clock::now() + delay, ++m_lastSequence};
    const auto it = m_entries.emplace(id, std::move(fire)).first;
    if (it == m_entries.begin())
        arm();
    return id;
}

void TimerQueue::cancel(Id id)
{
    const auto found = m_entries.find(id);
    if (found == m_entries.end())
        return;
    const bool first = found == m_entries.begin();
    m_entries.erase(found);
    if (first)
        arm();
}

void TimerQueue::fireDue()
{
    // What is due now; deadlines that the callbacks add wait for a later pass. Many deadlines
    // falling due together are spread over several passes, so sockets and windows are served
    // between them.
    // The timer is set again before each callback: a callback may open a message box, whose
    // event loop must go on firing the deadlines that fall due while it is up.
    const Clock::time_point now = Clock::now();
    const Clock::time_point stop = now + FireBudget;
    while (!m_entries.empty() && m_entries.begin()->first.deadline <= now) {
        auto entry = m_entries.extract(m_entries.begin());
        if (!m_timer.isActive())
            arm();
        entry.mapped()();
        if (Clock::now() >= stop)
            break;
    }
    arm();
}

void TimerQueue::arm()
{
    if (m_entries.empty()) {
        m_timer.stop();
        return;
    }
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(m_entries.begin()->first.deadline - Clock::now());
    m_timer.start(std::max(wait, std::chrono::milliseconds(0)));
}

void Deadline::start(std::chrono::milliseconds delay)
{
    stop();
    m_id = TimerQueue::instance().add(delay, [this] {
        m_id = {};
        m_fire();
    });
}

void Deadline::stop()
{
    const TimerQueue::Id id = std::exchange(m_id, {});
    if (TimerQueue* queue = TimerQueue::existing(); queue && id)
        queue->cancel(id);
}

} // namespace qm
