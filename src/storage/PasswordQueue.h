#pragma once

#include <QString>
#include <QThreadPool>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// The password checks and hashes waiting for the password workers, so that no one client can
// hold up everybody else's logon.
//
// Each owner (a client connection) has one turn: while one of its pieces of work is running
// or waiting, the next one waits for the turn to be given back. Work that is ready is taken in
// the order in which it became ready, so with one piece per owner the workers serve the owners
// in rotation: a logon waits for at most one piece of work of every other owner that has one
// waiting. Work may be held back for a while before it becomes ready (the delay after failed
// logons). An owner's work that has not started yet can be abandoned when the owner goes.
//
// Spare work belongs to no owner and keeps no one waiting (the upgrade of a stored password
// after a logon): it is taken only while no owner's work is ready, so a storm of it never holds
// up a check, and there is at most one piece of it per key waiting or running.
//
// Used on the user-interface thread only; the work itself runs on a worker and must not touch
// the database or a window.
class PasswordQueue {
    struct Shared;

public:
    using Owner = int;
    using Delay = std::chrono::milliseconds;
    // Calls the function once the delay is over; a test can hold and release delays instead.
    using DelayStarter = std::function<void(Delay, std::function<void()>)>;

private:
    // Where a piece of work waits: an owner's after its delay, or spare work of a key.
    struct Placement {
        Owner owner;
        Delay delay;
        std::optional<QString> spareKey;
    };

public:
    // The workers: as many run at once as the pool has threads.
    explicit PasswordQueue(QThreadPool* workers);
    // Abandons every piece of work that has not started.
    ~PasswordQueue();
    PasswordQueue(const PasswordQueue&) = delete;
    PasswordQueue& operator=(const PasswordQueue&) = delete;

    // The owner's turn while it is held; given back when it goes. False when the owner's work
    // was abandoned while it waited for the turn.
    class Turn {
    public:
        Turn() = default;
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&& other) noexcept;
        ~Turn();
        explicit operator bool() const { return m_held; }

    private:
        friend class PasswordQueue;
        Turn(std::weak_ptr<Shared> shared, Owner owner, bool held);
        void giveBack();
        std::weak_ptr<Shared> m_shared;
        Owner m_owner = 0;
        bool m_held = false;
    };

    class TurnAwaiter {
    public:
        bool await_ready();
        void await_suspend(std::coroutine_handle<> h);
        Turn await_resume();

    private:
        friend class PasswordQueue;
        TurnAwaiter(std::weak_ptr<Shared> shared, Owner owner) : m_shared(std::move(shared)), m_owner(owner)
        {
        }
        std::weak_ptr<Shared> m_shared;
        Owner m_owner;
        bool m_granted = false;
    };

    // Work runs on a worker; the awaiting coroutine resumes on the user-interface thread with
    // the result, or with none when the work was abandoned before it started.
    template <typename Work> class RunAwaiter {
    public:
        using Result = std::invoke_result_t<Work&>;
        bool await_ready() const noexcept { return m_shared.expired(); }
        bool await_suspend(std::coroutine_handle<> h)
        {
            return submit(
                m_shared, m_placement, [this] { m_result.emplace(m_work()); }, h);
        }
        std::optional<Result> await_resume() { return std::move(m_result); }

    private:
        friend class PasswordQueue;
        RunAwaiter(std::weak_ptr<Shared> shared, Placement placement, Work work)
            : m_shared(std::move(shared)), m_placement(std::move(placement)), m_work(std::move(work))
        {
        }
        std::weak_ptr<Shared> m_shared;
        Placement m_placement;
        Work m_work;
        std::optional<Result> m_result;
    };

    // auto awaiting = queue.turn(owner); PasswordQueue::Turn turn = co_await awaiting;
    TurnAwaiter turn(Owner owner) { return TurnAwaiter(m_shared, owner); }

    // auto check = queue.run(owner, delay, work); std::optional<R> result = co_await check;
    // The caller holds the owner's turn.
    template <typename Work> RunAwaiter<Work> run(Owner owner, Delay delay, Work work)
    {
        return RunAwaiter<Work>(m_shared, Placement{owner, delay, std::nullopt}, std::move(work));
    }

    // auto upgrade = queue.runSpare(key, work); std::optional<R> result = co_await upgrade;
    // Spare work: none when work of the key already waits or runs, or was dropped when the queue
    // went.
    template <typename Work> RunAwaiter<Work> runSpare(QString key, Work work)
    {
        return RunAwaiter<Work>(m_shared, Placement{0, Delay(0), std::move(key)}, std::move(work));
    }

    // The owner's work that has not started is dropped, and those waiting for its turn are
    // refused it; they resume on a later pass of the event loop. Running work goes on.
    void abandon(Owner owner);

    // How many pieces of work have been handed to a worker so far.
    int startedCount() const;
    // How many pieces of work are ready, spare work included, and wait for a worker.
    int waitingCount() const;
    void setDelayStarter(DelayStarter starter);

private:
    // False when the work was not queued: the waiting coroutine goes on at once.
    static bool submit(const std::weak_ptr<Shared>& shared, const Placement& placement,
                       std::function<void()> work, std::coroutine_handle<> waiting);

    std::shared_ptr<Shared> m_shared;
};
