#pragma once

#include "platform/Task.h"
#include "platform/TimerQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// Coroutines that wait for something another handler will bring about (the last frame of a
// connection handled, a close finished). co_await list.wait() suspends until wakeAll();
// co_await list.wait(timeout) until wakeAll() or the timeout, whichever comes first, and gives
// true when it was woken. Waiters resume on a later pass of the event loop, never inside the
// call that wakes them. A list that goes wakes its waiters; after that they must not use it.
//
// By default a waiter resumes in the deadline queue, behind the work deferred there before it,
// so that many waiters woken at once are spread over passes. A prompt list resumes its waiters,
// woken or timed out, on the next pass through Qt's own posted calls and timers instead, ahead of
// that queue: for a wait whose end a client is waiting for, which a backlog of deferred work (the
// requests a closing connection still had queued) must not stretch.
class WaitList {
    struct Entry {
        std::coroutine_handle<> handle;
        bool resumed = false;
        bool woken = false;
        TimerQueue::Id timeout;
    };

public:
    enum class Resumption { Deferred, Prompt };

    class Awaiter {
    public:
        bool await_ready() const noexcept { return m_list == nullptr; }
        void await_suspend(std::coroutine_handle<> h)
        {
            m_entry->handle = h;
            m_list->add(m_entry);
            if (!m_timeout)
                return;
            auto expire = [entry = m_entry] {
                entry->timeout = {};
                if (!entry->resumed) {
                    entry->resumed = true;
                    entry->handle.resume();
                }
            };
            // A prompt time-out cannot be cancelled; once woken, the entry is only kept until then.
            if (m_list->m_resumption == Resumption::Prompt)
                QTimer::singleShot(*m_timeout, Qt::PreciseTimer, QCoreApplication::instance(),
                                   std::move(expire));
            else
                m_entry->timeout = TimerQueue::instance().add(*m_timeout, std::move(expire));
        }
        bool await_resume() const noexcept { return m_list == nullptr || m_entry->woken; }

    private:
        friend class WaitList;
        Awaiter(WaitList* list, std::optional<std::chrono::milliseconds> timeout)
            : m_list(list), m_timeout(timeout), m_entry(std::make_shared<Entry>())
        {
        }
        WaitList* m_list;
        std::optional<std::chrono::milliseconds> m_timeout;
        std::shared_ptr<Entry> m_entry;
    };

    explicit WaitList(Resumption resumption = Resumption::Deferred) : m_resumption(resumption) {}
    WaitList(const WaitList&) = delete;
    WaitList& operator=(const WaitList&) = delete;
    ~WaitList() { wakeAll(); }

    Awaiter wait() { return Awaiter(this, std::nullopt); }
    Awaiter wait(std::chrono::milliseconds timeout) { return Awaiter(this, timeout); }
    // An awaiter that does not wait, for callers that have nothing to wait for.
    static Awaiter none() { return Awaiter(nullptr, std::nullopt); }

    void wakeAll()
    {
        std::vector<std::shared_ptr<Entry>> waiters;
        waiters.swap(m_waiters);
        for (const std::shared_ptr<Entry>& entry : waiters) {
            if (entry->resumed)
                continue;
            entry->resumed = true;
            entry->woken = true;
            if (TimerQueue* queue = TimerQueue::existing(); queue && entry->timeout)
                queue->cancel(std::exchange(entry->timeout, {}));
            if (m_resumption == Resumption::Prompt)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [h = entry->handle] { h.resume(); }, Qt::QueuedConnection);
            else
                resumeLater(entry->handle);
        }
    }

private:
    void add(std::shared_ptr<Entry> entry)
    {
        // Waiters whose time ran out are dropped here, so the list does not grow with them.
        std::erase_if(m_waiters, [](const std::shared_ptr<Entry>& e) { return e->resumed; });
        m_waiters.push_back(std::move(entry));
    }

    Resumption m_resumption;
    std::vector<std::shared_ptr<Entry>> m_waiters;
};

} // namespace qm
