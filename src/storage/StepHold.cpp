#include "storage/StepHold.h"

#include <chrono>

namespace {

// Longer than any interrupt takes to arrive on a loaded machine; a hold that waits this long
// has a read that nothing broke off.
constexpr auto Patience = std::chrono::seconds(20);

struct Current {
    std::mutex mutex;
    std::shared_ptr<StepHold> hold;
};

Current& current()
{
    static Current state;
    return state;
}

} // namespace

void StepHold::Set(std::shared_ptr<StepHold> hold)
{
    const std::lock_guard lock(current().mutex);
    current().hold = std::move(hold);
}

std::shared_ptr<StepHold> StepHold::Current()
{
    const std::lock_guard lock(current().mutex);
    return current().hold;
}

bool StepHold::waitForStatement()
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, Patience, [this] { return m_held > 0; });
}

void StepHold::letGo()
{
    {
        const std::lock_guard lock(m_mutex);
        m_letGo = true;
    }
    m_changed.notify_all();
}

int StepHold::brokenOff() const
{
    const std::lock_guard lock(m_mutex);
    return m_brokenOff;
}

int StepHold::gaveUp() const
{
    const std::lock_guard lock(m_mutex);
    return m_gaveUp;
}

bool StepHold::hold(const std::atomic<bool>& interrupted)
{
    std::unique_lock lock(m_mutex);
    ++m_held;
    m_changed.notify_all();
    const bool ended = m_changed.wait_for(lock, Patience, [&] { return m_letGo || interrupted.load(); });
    if (interrupted)
        ++m_brokenOff;
    else if (!ended)
        ++m_gaveUp;
    return !interrupted;
}

void StepHold::wake()
{
    {
        // Taken so that a statement about to wait sees the interrupt or is woken.
        const std::lock_guard lock(m_mutex);
    }
    m_changed.notify_all();
}
