#pragma once

#include <QString>
#include <QStringList>

// One client frame as the request handlers receive it, with the connection it came on.
struct ClientRequest {
    qint16 Index = 0;
    QString Request;
    QString Arguments;
    // As it came: "<BR>" stays "<BR>" on the client port.
    QString Data;
    // The arguments cut at "." after "..." was appended: channel and two names for the chat
    // requests; always three pieces.
    QStringList ChatArgs;

    static ClientRequest fromFrame(qint16 index, const QString& request, const QString& arguments,
                                   const QString& data)
    {
        return {index, request, arguments, data,
                QString(arguments + QStringLiteral("...")).split(u'.').mid(0, 3)};
    }
};
