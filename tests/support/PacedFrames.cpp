/*
 * Interleaves marker frames with the server's frames to a client and counts, for each marker, how
 * many real frames were read before it. The constructor sets up two sources of markers: the first
 * clientFrames signal, and one deadline per pause. readOne() splits what the client reads into
 * frames kept for next() and marker positions. faults() checks each count against its allowed
 * range.
 */
#include "support/PacedFrames.h"

#include "platform/TimerQueue.h"
#include "server/net/Connection.h"
#include "server/net/ServerSockets.h"
#include "support/ConsoleFixture.h"
#include "support/EventWait.h"

#include <QPointer>

#include <utility>

namespace {

const QString MarkerRequest = QStringLiteral("PacedMarker");

} // namespace

PacedFrames::PacedFrames(ConsoleFixture& fixture, LoopbackClient& client, std::chrono::milliseconds pause,
                         int pauses)
    : m_client(client), m_pauses(pauses)
{
    const QPointer<Connection> serverSide = fixture.serverSideOf(client);
    // A marker's argument is its index, the list's size just before the marker is appended. The
    // lambda holds the list and a guarded pointer, so deadlines that fire after this object is
    // gone still have a list to append to, and a closed connection adds no marker.
    const auto mark = [markers = m_markers, serverSide](const QString& point, int fewest, int most) {
        if (!serverSide)
            return;
        serverSide->send(MessageFrame::encode(MarkerRequest, QString::number(markers->size()), {}));
        markers->append({point, fewest, most});
    };
    // Connected after the server's own handling of the frames, so it runs once that is through
    // to its first wait.
    connect(&fixture.console().Sockets(), &ServerSockets::clientFrames, this, [this, mark] {
        // std::exchange returns the old flag, so only the first signal adds a marker.
        if (!std::exchange(m_firstStepMarked, true))
            mark(QStringLiteral("after the first step"), 1, 1);
    });
    for (int k = 1; k <= pauses; ++k) {
        // For a pause of 100 ms and 3 pauses, the deadlines fall at 99, 199 and 299 ms and allow
        // at most 1, 2 and 3 frames before their markers.
        qm::TimerQueue::instance().add(k * pause - std::chrono::milliseconds(1), [mark, k] {
            mark(QStringLiteral("before pause %1 ended").arg(k), 0, k);
        });
    }
}

bool PacedFrames::readOne()
{
    const std::optional<MessageFrame> frame = m_client.next();
    if (!frame)
        return false;
    if (frame->Request != MarkerRequest) {
        m_kept.append(*frame);
        ++m_framesSeen;
        return true;
    }
    const qsizetype index = frame->Arguments.toInt();
    if (index < m_markers->size())
        (*m_markers)[index].before = m_framesSeen;
    ++m_markersSeen;
    return true;
}

std::optional<MessageFrame> PacedFrames::next()
{
    while (m_kept.isEmpty()) {
        if (!readOne())
            return std::nullopt;
    }
    return m_kept.takeFirst();
}

QString PacedFrames::faults()
{
    // The first step's marker and one for each deadline.
    if (!qm::test::waitFor([this] { return m_markers->size() == m_pauses + 1; }))
        return QStringLiteral("%1 of %2 markers sent").arg(m_markers->size()).arg(m_pauses + 1);
    while (m_markersSeen < m_markers->size()) {
        if (!readOne())
            return QStringLiteral("%1 of %2 markers came").arg(m_markersSeen).arg(m_markers->size());
    }
    QStringList seen;
    bool paced = true;
    for (const Marker& marker : std::as_const(*m_markers)) {
        paced = paced && marker.before >= marker.fewest && marker.before <= marker.most;
        seen.append(QStringLiteral("%1 %2").arg(marker.before).arg(marker.point));
    }
    return paced ? QString() : QStringLiteral("frames sent: ") + seen.join(QStringLiteral(", "));
}
