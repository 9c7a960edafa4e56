#include "server/net/MessageFrame.h"

#include "platform/AnsiText.h"

namespace {
constexpr int LinesPerFrame = 5;
}

QByteArray MessageFrame::encode(const QString& request, const QString& arguments, const QString& data)
{
    return encodeAnsi(request, arguments, qm::toAnsi(data));
}

QByteArray MessageFrame::encodeAnsi(const QString& request, const QString& arguments, QByteArrayView data)
{
    // A test's whole file travels this way: the frame is built once, at its final size.
    constexpr QByteArrayView CrLf = "\r\n";
    constexpr QByteArrayView Break = "<BR>";
    const QByteArray head =
        qm::toAnsi(QString(StartMarker % qm::CrLf % request % qm::CrLf % arguments % qm::CrLf));
    const QByteArray tail = qm::toAnsi(QString(qm::CrLf % EndMarker % qm::CrLf));
    qsizetype breaks = 0;
    for (qsizetype at = data.indexOf(CrLf); at >= 0; at = data.indexOf(CrLf, at + CrLf.size()))
        ++breaks;
    QByteArray frame;
    frame.reserve(head.size() + data.size() + breaks * (Break.size() - CrLf.size()) + tail.size());
    frame += head;
    qsizetype from = 0;
    for (qsizetype at = data.indexOf(CrLf); at >= 0; at = data.indexOf(CrLf, from)) {
        frame += data.sliced(from, at - from);
        frame += Break;
        from = at + CrLf.size();
    }
    frame += data.sliced(from);
    frame += tail;
    return frame;
}

MessageFrame::ReadResult MessageFrame::read(const QString& buffer, const QString& arrival)
{
    ReadResult result;
    result.rest = arrival.contains(StartMarker) ? arrival : buffer + arrival;
    if (!result.rest.contains(EndMarker))
        return result;

    qsizetype consumed = 0;
    for (;;) {
        QStringList lines;
        qsizetype pos = consumed;
        while (lines.size() < LinesPerFrame) {
            const qsizetype end = result.rest.indexOf(qm::CrLf, pos);
            if (end < 0)
                break;
            lines.append(result.rest.mid(pos, end - pos));
            pos = end + qm::CrLf.size();
        }
        if (lines.size() < LinesPerFrame)
            break;
        result.frames.append({lines[1], lines[2], lines[3]});
        consumed = pos;
    }
    result.rest.remove(0, consumed);
    return result;
}
