#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The five-line message frame that both ports speak in both directions:
//   "<START DATA>" CR LF, request CR LF, arguments CR LF, data CR LF, "<END DATA>" CR LF
// in the ANSI code page. CR LF inside the data travels as "<BR>".
struct MessageFrame {
    QString Request;
    QString Arguments;
    QString Data;

    bool operator==(const MessageFrame&) const = default;

    static constexpr QStringView StartMarker = u"<START DATA>";
    static constexpr QStringView EndMarker = u"<END DATA>";
    static constexpr QStringView LineBreak = u"<BR>";

    // The bytes of one frame; CR LF in the data becomes "<BR>", lone CR or LF stay.
    static QByteArray encode(const QString& request, const QString& arguments, const QString& data);
    // The same for data already in the ANSI code page, such as a file's bytes as they stand.
    static QByteArray encodeAnsi(const QString& request, const QString& arguments, QByteArrayView data);

    struct ReadResult {
        QList<MessageFrame> frames;
        QString rest;
    };
    // Adds one arrival to a connection's receive buffer and cuts the complete frames out of it.
    // An arrival holding a start marker anywhere empties the buffer first. Frames are taken five
    // CR LF-ended lines at a time, the markers known by position only, and only once the buffer
    // holds an end marker; what follows the last complete frame stays as the new buffer.
    static ReadResult read(const QString& buffer, const QString& arrival);
};
