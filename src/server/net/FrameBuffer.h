#pragma once

#include "server/net/MessageFrame.h"

#include <QList>
#include <QString>

// A connection's receive buffer: what has come that is not a whole frame yet. It cuts the
// complete frames out as MessageFrame::read says, but remembers how far it has looked, so an
// arrival costs what it holds however large the buffer has grown: a peer that never ends its
// frame cannot make each arrival cost more than the one before.
class FrameBuffer {
public:
    FrameBuffer() = default;
    // Takes over what an earlier buffer held.
    explicit FrameBuffer(QString held);

    // Adds one arrival and returns the frames it completes, in order.
    QList<MessageFrame> add(QStringView arrival);
    const QString& text() const { return m_text; }
    qsizetype size() const { return m_text.size(); }
    void clear() { *this = FrameBuffer(); }

private:
    QString m_text;
    // Whether the text holds an end marker anywhere: only then are frames cut out.
    bool m_holdsEnd = false;
    // Where the line being read begins, and where the search for its CR LF goes on.
    qsizetype m_lineStart = 0;
    qsizetype m_searchFrom = 0;
    // The lines of the frame being read, as start and end in the text.
    QList<std::pair<qsizetype, qsizetype>> m_lines;
};
