/*
 * Keeps a Schedule for each client connection index and gives each arrival's frames to a spawned
 * coroutine, which dispatches them one by one. While a hold is on, or frames already wait,
 * serveFrames appends to the held list instead, and releaseArrivals later hands that list on.
 * framesInFlight counts running handlers plus the held list. That count sets the Connection's
 * Handlers hold and wakes framesDone when it reaches zero.
 */
#include "server/net/FrameScheduler.h"

#include <QPointer>

#include <utility>

FrameScheduler::FrameScheduler(const ClientDispatcher& dispatcher, ServerSockets& sockets, QObject* parent)
    : QObject(parent), m_dispatcher(dispatcher), m_sockets(sockets)
{
}

void FrameScheduler::addConnection(qint16 index)
{
    m_schedules.try_emplace(index);
}

void FrameScheduler::removeConnection(qint16 index)
{
    // Held frames are dropped; handlers still running find no schedule and skip their count-down.
    m_schedules.erase(index);
}

FrameScheduler::Schedule* FrameScheduler::scheduleOf(qint16 index)
{
    const auto it = m_schedules.find(index);
    return it == m_schedules.end() ? nullptr : &it->second;
}

int FrameScheduler::framesInFlight(qint16 index) const
{
    const auto it = m_schedules.find(index);
    return it == m_schedules.end() ? 0 : it->second.framesInFlight;
}

qm::WaitList::Awaiter FrameScheduler::framesDone(qint16 index)
{
    Schedule* schedule = scheduleOf(index);
    return schedule ? schedule->framesDone.wait() : qm::WaitList::none();
}

void FrameScheduler::holdArrivals(qint16 index)
{
    Schedule* schedule = scheduleOf(index);
    // Because the increment is postfix, only the hold that takes the count from 0 to 1 stops
    // reading; nested holds only count.
    if (!schedule || schedule->holds++ > 0)
        return;
    if (Connection* connection = m_sockets.client(index))
        connection->holdInput(Connection::InputHold::Requests, true);
}

void FrameScheduler::releaseArrivals(qint16 index)
{
    Schedule* schedule = scheduleOf(index);
    // A release without a hold changes nothing; only the release that brings the count back to 0
    // resumes reading.
    if (!schedule || schedule->holds == 0 || --schedule->holds > 0)
        return;
    if (Connection* connection = m_sockets.client(index))
        connection->holdInput(Connection::InputHold::Requests, false);
    // On a later pass: the request that let them go finishes its steps first.
    if (!schedule->heldFrames.isEmpty()) {
        // The QPointer guard makes the posted call do nothing if the scheduler is gone by then.
        qm::onMainThread([self = QPointer<FrameScheduler>(this), index] {
            if (self)
                self->serveHeldFrames(index);
        });
    }
}

void FrameScheduler::serveFrames(qint16 index, const QList<MessageFrame>& frames)
{
    Schedule* schedule = scheduleOf(index);
    if (!schedule)
        return;
    // New frames go behind frames already held so they never overtake them. The whole held list
    // counts once in framesInFlight, added when its first frames arrive.
    if (schedule->holds > 0 || !schedule->heldFrames.isEmpty()) {
        if (schedule->heldFrames.isEmpty())
            ++schedule->framesInFlight;
        schedule->heldFrames += frames;
        return;
    }
    ++schedule->framesInFlight;
    startHandler(index, *schedule, frames);
}

void FrameScheduler::serveHeldFrames(qint16 index)
{
    Schedule* schedule = scheduleOf(index);
    // Checked again on the later pass: a new hold may have begun, or the schedule or its frames
    // may be gone.
    if (!schedule || schedule->holds > 0 || schedule->heldFrames.isEmpty())
        return;
    // Counted in framesInFlight since the first of them was held.
    startHandler(index, *schedule, std::exchange(schedule->heldFrames, {}));
}

void FrameScheduler::startHandler(qint16 index, const Schedule& schedule, QList<MessageFrame> frames)
{
    // The count already includes this arrival, so the 32nd one in flight stops reads; its handler
    // still starts.
    if (schedule.framesInFlight >= MaxHandlersPerConnection) {
        if (Connection* connection = m_sockets.client(index))
            connection->holdInput(Connection::InputHold::Handlers, true);
    }
    qm::spawn(serveFramesInOrder(index, std::move(frames)));
}

qm::Task<void> FrameScheduler::serveFramesInOrder(qint16 index, QList<MessageFrame> frames)
{
    const QPointer<FrameScheduler> self(this);
    int sinceTurn = 0;
    for (const MessageFrame& frame : frames) {
        // A long run of requests that need no pause lets the other connections have their turn
        // now and then; this connection's later arrivals wait meanwhile, so they keep their order.
        if (++sinceTurn > FramesPerTurn) {
            // Example: with FramesPerTurn at 64, the 65th and then the 130th frame each yield
            // before being served.
            sinceTurn = 0;
            holdArrivals(index);
            qm::YieldAwaiter turn = qm::yieldToLoop();
            co_await turn;
            if (!self)
                co_return;
            releaseArrivals(index);
        }
        // A peer that leaves its replies unread is served no further until it reads them.
        for (Connection* connection = m_sockets.client(index); connection && connection->outputBacklogged();
             connection = m_sockets.client(index)) {
            qm::WaitList::Awaiter room = connection->outputRoom();
            co_await room;
            // The connection is looked up again after each wait, since it may have closed
            // meanwhile.
            if (!self)
                co_return;
        }
        qm::Task<void> task = m_dispatcher.dispatch(
            ClientRequest::fromFrame(index, frame.Request, frame.Arguments, frame.Data));
        co_await task;
        if (!self)
            co_return;
    }
    Schedule* schedule = scheduleOf(index);
    // If the schedule was removed during an await, there is nothing left to count down.
    if (!schedule)
        co_return;
    if (--schedule->framesInFlight == 0)
        schedule->framesDone.wakeAll();
    // For example, going from 32 to 31 lifts the Handlers hold; clearing a bit that was never set
    // changes nothing.
    if (schedule->framesInFlight < MaxHandlersPerConnection) {
        if (Connection* connection = m_sockets.client(index))
            connection->holdInput(Connection::InputHold::Handlers, false);
    }
}
