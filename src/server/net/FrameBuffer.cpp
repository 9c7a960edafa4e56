/*
 * Collects decoded arrivals and cuts complete five-line frames out of them. Line offsets and the
 * search position are kept between calls, so each arrival is scanned only from where the last scan
 * stopped.
 */
#include "server/net/FrameBuffer.h"

#include "platform/AnsiText.h"

namespace {
constexpr int LinesPerFrame = 5;
}

FrameBuffer::FrameBuffer(QString held)
    : m_text(std::move(held)), m_holdsEnd(m_text.contains(MessageFrame::EndMarker))
{
}

QList<MessageFrame> FrameBuffer::add(QStringView arrival)
{
    qsizetype newFrom = 0;
    // An arrival with a start marker drops everything held, half-read lines included, and the
    // buffer starts over from that arrival.
    if (arrival.contains(MessageFrame::StartMarker)) {
        *this = FrameBuffer();
        m_text = arrival.toString();
    } else {
        // An end marker may begin in what was there already.
        newFrom = std::max<qsizetype>(0, m_text.size() - MessageFrame::EndMarker.size() + 1);
        m_text += arrival;
    }
    // Once set, the flag stays set until frames are removed; after that it is worked out again.
    if (!m_holdsEnd)
        m_holdsEnd = m_text.indexOf(MessageFrame::EndMarker, newFrom) >= 0;
    if (!m_holdsEnd)
        return {};

    QList<MessageFrame> frames;
    qsizetype consumed = 0;
    for (qsizetype end = m_text.indexOf(qm::CrLf, m_searchFrom); end >= 0;
         end = m_text.indexOf(qm::CrLf, m_searchFrom)) {
        m_lines.append({m_lineStart, end});
        m_lineStart = m_searchFrom = end + qm::CrLf.size();
        if (m_lines.size() < LinesPerFrame)
            continue;
        const auto line = [this](int i) {
            return m_text.mid(m_lines[i].first, m_lines[i].second - m_lines[i].first);
        };
        // Only the middle three of each five lines make up the frame; the first and last lines are
        // dropped.
        frames.append({line(1), line(2), line(3)});
        m_lines.clear();
        // Only whole frames are removed; the lines of an unfinished frame stay and are shifted
        // below.
        consumed = m_lineStart;
    }
    // A CR at the very end may be followed by its LF in the next arrival.
    m_searchFrom = std::max(m_lineStart, m_text.size() - 1);
    if (consumed > 0) {
        m_text.remove(0, consumed);
        m_lineStart -= consumed;
        m_searchFrom -= consumed;
        for (auto& [start, end] : m_lines) {
            start -= consumed;
            end -= consumed;
        }
        m_holdsEnd = m_text.contains(MessageFrame::EndMarker);
    }
    return frames;
}
