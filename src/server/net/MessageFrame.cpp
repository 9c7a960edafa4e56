/*
 * Turns a request, its arguments and its data into the bytes of one frame. It also cuts arriving
 * text into frames by handing the held buffer and the arrival to a FrameBuffer.
 */
#include "server/net/MessageFrame.h"

#include "platform/AnsiText.h"
#include "server/net/FrameBuffer.h"

QByteArray MessageFrame::encode(const QString& request, const QString& arguments, const QString& data)
{
    // The text data is converted to the ANSI code page first, so both encoders give the same bytes
    // for the same content.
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
    const qsizetype breaks = data.count(CrLf);
    QByteArray frame;
    // The reserve is exact: each two-byte CR LF becomes four bytes, so "a\r\nb" with one break
    // grows by two bytes over the data.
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
    FrameBuffer held(buffer);
    ReadResult result;
    result.frames = held.add(arrival);
    result.rest = held.text();
    return result;
}
