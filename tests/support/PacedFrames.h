#pragma once

#include "server/net/MessageFrame.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class ConsoleFixture;
class LoopbackClient;

// Tells whether the server paces the frames it sends a client, one frame and then a pause, by the
// order of the frames on the connection rather than by a stopwatch, which a busy machine
// stretches or shrinks as it reads. The server's side of the connection is sent a marker frame
// at points of the program's own order; the frames before each marker are those the server had
// sent by then:
// - once the server has taken the next frames it reads, from any client, and their handler has
//   taken its first step: one frame, not all of them;
// - at a deadline of k pauses less a millisecond after this object is made, for k = 1, 2, ...:
//   no more than k frames. The server's pauses begin after that, and deadlines fire in order,
//   so its k-th pause ends after that deadline however late the machine lets them fire.
// Made before the request is sent; the client's frames are then read through it.
class PacedFrames : public QObject {
public:
    PacedFrames(ConsoleFixture& fixture, LoopbackClient& client, std::chrono::milliseconds pause, int pauses);

    // The next frame the client was sent, the markers passed over.
    std::optional<MessageFrame> next();
    // Reads on to the last marker, keeping the frames for next(); "" when the frames came paced,
    // else what was seen.
    QString faults();

private:
    struct Marker {
        QString point;
        int fewest;
        int most;
        // The frames before it, once it was read.
        int before = -1;
    };
    // Reads one frame from the client into the frames kept or the markers; false when none came.
    bool readOne();

    LoopbackClient& m_client;
    // Shared with the deadlines, which may outlive this.
    std::shared_ptr<QList<Marker>> m_markers = std::make_shared<QList<Marker>>();
    int m_pauses = 0;
    bool m_firstStepMarked = false;
    int m_markersSeen = 0;
    int m_framesSeen = 0;
    QList<MessageFrame> m_kept;
};
