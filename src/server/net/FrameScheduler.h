#pragma once

#include "platform/Task.h"
#include "platform/WaitList.h"
#include "server/net/ClientDispatcher.h"
#include "server/net/MessageFrame.h"
#include "server/net/ServerSockets.h"

#include <QList>
#include <QObject>

#include <unordered_map>

// How the frames of each client connection are handed to their handlers. Each arrival gets a
// handler of its own that serves its frames one after another, so that a request's replies go
// out before those of the requests the client sent after it. Meanwhile the connection is kept
// from taking more than its share: a request that waits on work of the server's holds the
// connection's later arrivals, a connection has a bounded number of handlers under way, a long
// run of frames gives the other connections a turn, and a peer that leaves its replies unread
// is served no further until it reads them.
class FrameScheduler : public QObject {
    Q_OBJECT
public:
    // A connection's handlers under way at once (an arrival each, held frames counting as
    // one); past that, what it sends waits with the system until one of them is through. A
    // client that waits for each reply still has one handler per request in its pause after
    // the reply: a candidate answering in quick succession has a few dozen.
    static constexpr int MaxHandlersPerConnection = 32;
    // The frames of one arrival handled one after another before the others get a turn.
    static constexpr int FramesPerTurn = 64;

    FrameScheduler(const ClientDispatcher& dispatcher, ServerSockets& sockets, QObject* parent = nullptr);

    // A connection is scheduled from its acceptance until its close has finished; frames and
    // holds of any other index are ignored.
    void addConnection(qint16 index);
    void removeConnection(qint16 index);

    // One arrival's frames, in the order they came.
    void serveFrames(qint16 index, const QList<MessageFrame>& frames);
    // A request of the connection begins or ends to wait on work that is not one of the
    // protocol's pauses. Holds nest; while any is held, the connection is not read, and
    // arrivals it had sent already wait, in order, until the last hold ends.
    void holdArrivals(qint16 index);
    void releaseArrivals(qint16 index);

    // The connection's arrivals whose handlers have not finished yet, the held frames counting
    // as one.
    int framesInFlight(qint16 index) const;
    // co_await it: until framesInFlight comes down to 0; at once for a connection not scheduled.
    qm::WaitList::Awaiter framesDone(qint16 index);

private:
    struct Schedule {
        int framesInFlight = 0;
        int holds = 0;
        QList<MessageFrame> heldFrames;
        qm::WaitList framesDone;
    };

    Schedule* scheduleOf(qint16 index);
    void serveHeldFrames(qint16 index);
    // Hands the frames of one arrival (counted in framesInFlight) to a handler of their own.
    void startHandler(qint16 index, const Schedule& schedule, QList<MessageFrame> frames);
    qm::Task<void> serveFramesInOrder(qint16 index, QList<MessageFrame> frames);

    const ClientDispatcher& m_dispatcher;
    ServerSockets& m_sockets;
    // Elements stay where they are while others come and go.
    std::unordered_map<qint16, Schedule> m_schedules;
};
