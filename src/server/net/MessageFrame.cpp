#include "server/net/MessageFrame.h"

#include "model/TriggerFunctions.h"
#include "platform/AnsiText.h"

namespace {
constexpr int LinesPerFrame = 5;
}

QByteArray MessageFrame::encode(const QString& request, const QString& arguments, QString data)
{
    TriggerFunctions::ReplaceAll(data, qm::CrLf.toString(), LineBreak.toString());
    const QString text = StartMarker % qm::CrLf % request % qm::CrLf % arguments % qm::CrLf % data %
                         qm::CrLf % EndMarker % qm::CrLf;
    return qm::toAnsi(text);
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
