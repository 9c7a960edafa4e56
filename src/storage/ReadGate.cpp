/*
 * Implements the test gate as counts of permits and of waiting reads kept under one mutex, with
 * one condition variable woken on every change. The test adds permits with letGo and uses the wait
 * functions to learn that a read is blocked. A read calls pass, which takes one permit or gives up
 * when stopped.
 */
#include "storage/ReadGate.h"

#include <chrono>

namespace {

// Long enough for any test machine: a test that waits longer has a read that never came.
constexpr auto Arrival = std::chrono::seconds(30);

std::shared_ptr<ReadGate>& current()
{
    static std::shared_ptr<ReadGate> gate;
    return gate;
}

} // namespace

void ReadGate::Set(std::shared_ptr<ReadGate> gate)
{
    current() = std::move(gate);
}

std::shared_ptr<ReadGate> ReadGate::Current()
{
    return current();
}

void ReadGate::letGo(int pieces)
{
    {
        const std::lock_guard lock(m_mutex);
        m_permits += pieces;
    }
    m_changed.notify_all();
}

bool ReadGate::waitForReader()
{
    std::unique_lock lock(m_mutex);
    // A read counts as blocked when more reads wait than there are permits to let them through;
    // for example, one waiting read and zero permits.
    return m_changed.wait_for(lock, Arrival, [this] { return m_waiting > m_permits; });
}

std::optional<ReadGate::Wait> ReadGate::waitForReaderToWait()
{
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, Arrival, [this] { return m_waiting > m_permits || m_waitsForTheTaker; }))
        return std::nullopt;
    return m_waiting > m_permits ? Wait::AtTheGate : Wait::ForTheTaker;
}

bool ReadGate::pass(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    // Wakes a test waiting in waitForReader, which now sees one more waiting read.
    m_changed.notify_all();
    // The stop token also wakes this wait; a stopped read takes no permit.
    const bool through = m_changed.wait(lock, stop, [this] { return m_permits > 0; });
    --m_waiting;
    if (through)
        --m_permits;
    return through;
}

void ReadGate::waitsForTheTaker(bool waiting)
{
    {
        const std::lock_guard lock(m_mutex);
        m_waitsForTheTaker = waiting;
    }
    m_changed.notify_all();
}
