#pragma once

#include "platform/TimerQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

// Cooperative waiting without nested event loops. A handler that must wait (the 40 ms pause
// after a reply, a password check running on a worker thread) is a coroutine returning Task:
// it suspends, the event loop goes on serving every other socket, timer and window, and the
// handler resumes later on the user-interface thread. Whatever the handler held before the
// wait (a connection, a user, a window) may be gone by then and must be found again.
namespace qm {

// Runs work on the user-interface thread on a later pass of its event loop; may be called from
// any thread. Work handed over on that thread waits in the deadline queue with no delay: many
// pieces at once (every handler a closing connection lets go) are then spread over several
// passes, as deadlines are, and sockets are served between them.
template <typename Work> void onMainThread(Work work)
{
    // With the application gone (a worker finishing at shut-down) the work is dropped, as Qt
    // drops a call to no object.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        TimerQueue::instance().add(std::chrono::milliseconds(0), std::move(work));
    else
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// Resumes the coroutine on the user-interface thread on a later pass of its event loop, never
// inside the caller.
inline void resumeLater(std::coroutine_handle<> h)
{
    onMainThread([h] { h.resume(); });
}

template <typename T = void> class [[nodiscard]] Task;

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;
    bool detached = false;

    std::suspend_always initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { std::terminate(); }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept
        {
            PromiseBase& promise = self.promise();
            if (promise.continuation)
                return promise.continuation;
            if (promise.detached)
                self.destroy();
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
};

template <typename T> struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template <typename U> void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
    T take() { return std::move(*value); }
};

template <> struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void take() noexcept {}
};

} // namespace detail

// A lazy coroutine: it starts when awaited, or when handed to spawn().
template <typename T> class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    explicit Task(Handle h) noexcept : m_handle(h) {}
    Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
    {
        m_handle.promise().continuation = awaiting;
        return m_handle;
    }
    T await_resume() { return m_handle.promise().take(); }

    // Starts the coroutine and lets it own itself: its frame is freed when it ends.
    void start() &&
    {
        Handle h = std::exchange(m_handle, {});
        h.promise().detached = true;
        h.resume();
    }

private:
    void reset() noexcept
    {
        if (m_handle)
            std::exchange(m_handle, {}).destroy();
    }
    Handle m_handle;
};

namespace detail {
template <typename T> Task<T> Promise<T>::get_return_object() noexcept
{
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept
{
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
} // namespace detail

// Runs a task to its first wait and lets it finish on its own; its result is dropped.
template <typename T> void spawn(Task<T> task)
{
    std::move(task).start();
}

// Waits at least that many milliseconds while events go on being served:
// qm::PauseAwaiter wait = pause(40); co_await wait;
struct PauseAwaiter {
    int milliseconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        TimerQueue::instance().add(std::chrono::milliseconds(milliseconds), [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};
inline PauseAwaiter pause(int milliseconds)
{
    return {milliseconds};
}

// Lets the event loop serve what waits before the coroutine goes on, on a later pass:
// qm::YieldAwaiter turn = yieldToLoop(); co_await turn;
struct YieldAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { resumeLater(h); }
    void await_resume() const noexcept {}
};
inline YieldAwaiter yieldToLoop()
{
    return {};
}

// Awaiting offThread(pool, work) runs work() on a worker of pool and resumes on the
// user-interface thread with its result. work must not touch user-interface objects.
template <typename Work> struct OffThreadAwaiter {
    QThreadPool* pool;
    Work work;
    std::optional<std::invoke_result_t<Work&>> result;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        pool->start([this, h] {
            result.emplace(work());
            resumeLater(h);
        });
    }
    auto await_resume() { return std::move(*result); }
};
template <typename Work> OffThreadAwaiter<Work> offThread(QThreadPool* pool, Work work)
{
    return {pool, std::move(work), std::nullopt};
}

} // namespace qm
