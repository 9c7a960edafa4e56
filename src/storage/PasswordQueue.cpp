/*
 * Keeps the jobs and the turn table in a Shared object that worker lambdas and delay timers hold
 * by shared or weak pointer, so work that finishes after the queue is gone still finds its state.
 * submit puts a job in the spare, ready or delayed list; dispatch starts jobs on the pool up to
 * its thread count, ready before spare, and each finished job returns to the main thread to free
 * its slot, dispatch again and resume its coroutine. Turns are a per-owner queue of waiting
 * coroutines that giveBackTurn hands on in order.
 */
#include "storage/PasswordQueue.h"

#include "platform/Task.h"
#include "platform/TimerQueue.h"
#include "storage/TestDBFunctions.h"

#include <QSet>

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <vector>

// A job moves Delayed to Ready to Running to Over; drop sets Over directly, which the delay timer
// checks before it promotes a job.
struct PasswordQueue::Shared : std::enable_shared_from_this<PasswordQueue::Shared> {
    enum class State { Delayed, Ready, Running, Over };
    struct Job {
        Owner owner;
        std::optional<QString> spareKey;
        std::function<void()> work;
        std::coroutine_handle<> waiting;
        State state;
    };
    struct TurnWaiter {
        std::coroutine_handle<> handle;
        bool* granted;
    };
    using JobPtr = std::shared_ptr<Job>;

    explicit Shared(QThreadPool* pool) : workers(pool) {}

    void dispatch()
    {
        const int capacity = std::max(1, workers->maxThreadCount());
        while (!closed && running < capacity && (!ready.empty() || !spare.empty())) {
            // Ready is checked first, so spare work only drains while ready is empty; with
            // capacity 2, one ready job and three spare, the ready job and one spare job start.
            std::deque<JobPtr>& from = ready.empty() ? spare : ready;
            JobPtr job = from.front();
            from.pop_front();
            job->state = State::Running;
            ++running;
            ++started;
            // The shared state stays while work runs, should the queue go meanwhile.
            workers->start([self = shared_from_this(), job] {
                TestDBFunctions::LowerWorkerPriority();
                job->work();
                // Bookkeeping and the resume run on the main thread, where every other use of
                // Shared happens.
                qm::onMainThread([self, job] {
                    --self->running;
                    job->state = State::Over;
                    // Freeing the key here lets a new spare job of the same key be submitted once
                    // this one finishes.
                    if (job->spareKey)
                        self->spareKeys.remove(*job->spareKey);
                    self->dispatch();
                    job->waiting.resume();
                });
            });
        }
    }

    void drop(const JobPtr& job)
    {
        job->state = State::Over;
        qm::resumeLater(job->waiting);
    }

    void abandon(Owner owner)
    {
        const auto ofOwner = [owner](const JobPtr& job) { return job->owner == owner; };
        for (const JobPtr& job : ready) {
            if (ofOwner(job))
                drop(job);
        }
        std::erase_if(ready, ofOwner);
        for (const JobPtr& job : delayed) {
            if (ofOwner(job))
                drop(job);
        }
        std::erase_if(delayed, ofOwner);
        // The holder keeps the turn until it gives it back; those waiting for it are refused.
        if (const auto it = turns.find(owner); it != turns.end()) {
            for (const TurnWaiter& waiter : it->second) {
                *waiter.granted = false;
                qm::resumeLater(waiter.handle);
            }
            it->second.clear();
        }
    }

    void giveBackTurn(Owner owner)
    {
        const auto it = turns.find(owner);
        if (it == turns.end())
            return;
        // No waiter: the owner leaves the table, so its next TurnAwaiter gets the turn at once in
        // await_ready.
        if (it->second.empty()) {
            turns.erase(it);
            return;
        }
        // The turn passes straight to the oldest waiter; the entry stays, so the owner's turn
        // still counts as held.
        const TurnWaiter next = it->second.front();
        it->second.pop_front();
        *next.granted = true;
        qm::resumeLater(next.handle);
    }

    QThreadPool* workers;
    DelayStarter delayStarter = [](Delay delay, std::function<void()> start) {
        qm::TimerQueue::instance().add(delay, std::move(start));
    };
    std::deque<JobPtr> ready;
    std::vector<JobPtr> delayed;
    std::deque<JobPtr> spare;
    // The keys of the spare work that waits or runs.
    QSet<QString> spareKeys;
    // An owner is in the table while its turn is held, with those waiting for it in order.
    std::unordered_map<Owner, std::deque<TurnWaiter>> turns;
    // Jobs handed to the pool and not yet finished on the main thread; dispatch keeps it below the
    // pool's thread count.
    int running = 0;
    int started = 0;
    bool closed = false;
};

PasswordQueue::PasswordQueue(QThreadPool* workers) : m_shared(std::make_shared<Shared>(workers))
{
}

PasswordQueue::~PasswordQueue()
{
    // Once closed, dispatch starts nothing more, not even from completions of work still running.
    m_shared->closed = true;
    // Owners are collected first because abandon erases from the lists being walked.
    std::vector<Owner> owners;
    for (const auto& job : m_shared->ready)
        owners.push_back(job->owner);
    for (const auto& job : m_shared->delayed)
        owners.push_back(job->owner);
    for (const auto& [owner, waiters] : m_shared->turns)
        owners.push_back(owner);
    for (const Owner owner : owners)
        m_shared->abandon(owner);
    // Spare jobs have no owner, so they are dropped directly while the list is emptied in the same
    // step.
    for (const auto& job : std::exchange(m_shared->spare, {}))
        m_shared->drop(job);
}

void PasswordQueue::abandon(Owner owner)
{
    m_shared->abandon(owner);
}

int PasswordQueue::startedCount() const
{
    return m_shared->started;
}

int PasswordQueue::waitingCount() const
{
    return int(m_shared->ready.size() + m_shared->spare.size());
}

void PasswordQueue::setDelayStarter(DelayStarter starter)
{
    m_shared->delayStarter = std::move(starter);
}

bool PasswordQueue::submit(const std::weak_ptr<Shared>& weak, const Placement& placement,
                           std::function<void()> work, std::coroutine_handle<> waiting)
{
    const std::shared_ptr<Shared> shared = weak.lock();
    // A duplicate spare key returns false, so the coroutine goes on at once with no result.
    if (placement.spareKey && shared->spareKeys.contains(*placement.spareKey))
        return false;
    auto job = std::make_shared<Shared::Job>(
        Shared::Job{placement.owner, placement.spareKey, std::move(work), waiting, Shared::State::Ready});
    if (placement.spareKey) {
        shared->spareKeys.insert(*placement.spareKey);
        shared->spare.push_back(job);
        shared->dispatch();
        return true;
    }
    if (placement.delay.count() <= 0) {
        shared->ready.push_back(job);
        shared->dispatch();
        return true;
    }
    job->state = Shared::State::Delayed;
    shared->delayed.push_back(job);
    shared->delayStarter(placement.delay, [weak, job] {
        const std::shared_ptr<Shared> still = weak.lock();
        // A job abandoned while delayed is already Over, and a gone queue has nothing to promote;
        // either way the timer does nothing.
        if (!still || job->state != Shared::State::Delayed)
            return;
        std::erase(still->delayed, job);
        job->state = Shared::State::Ready;
        still->ready.push_back(job);
        still->dispatch();
    });
    return true;
}

bool PasswordQueue::TurnAwaiter::await_ready()
{
    const std::shared_ptr<Shared> shared = m_shared.lock();
    // With the queue gone the coroutine goes on at once, and m_granted stays false, so the Turn
    // converts to false.
    if (!shared)
        return true;
    if (shared->turns.contains(m_owner))
        return false;
    shared->turns.emplace(m_owner, std::deque<Shared::TurnWaiter>());
    m_granted = true;
    return true;
}

void PasswordQueue::TurnAwaiter::await_suspend(std::coroutine_handle<> h)
{
    // Runs right after await_ready returned false, so the owner's entry exists; waiters line up in
    // arrival order.
    m_shared.lock()->turns[m_owner].push_back({h, &m_granted});
}

PasswordQueue::Turn PasswordQueue::TurnAwaiter::await_resume()
{
    return Turn(m_shared, m_owner, m_granted);
}

PasswordQueue::Turn::Turn(std::weak_ptr<Shared> shared, Owner owner, bool held)
    : m_shared(std::move(shared)), m_owner(owner), m_held(held)
{
}

PasswordQueue::Turn::Turn(Turn&& other) noexcept
    : m_shared(std::move(other.m_shared)), m_owner(other.m_owner), m_held(std::exchange(other.m_held, false))
{
}

PasswordQueue::Turn& PasswordQueue::Turn::operator=(Turn&& other) noexcept
{
    if (this != &other) {
        giveBack();
        m_shared = std::move(other.m_shared);
        m_owner = other.m_owner;
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

PasswordQueue::Turn::~Turn()
{
    giveBack();
}

void PasswordQueue::Turn::giveBack()
{
    // Clearing m_held first makes any later giveBack, such as the destructor's after a
    // move-assignment, do nothing.
    if (!std::exchange(m_held, false))
        return;
    if (const std::shared_ptr<Shared> shared = m_shared.lock())
        shared->giveBackTurn(m_owner);
}
