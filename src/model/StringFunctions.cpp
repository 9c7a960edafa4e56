/*
 * Capitalizes a text's first character when the ANSI code page can carry the capital, and reports
 * the local machine's host name.
 */
#include "model/StringFunctions.h"

#include "platform/AnsiText.h"

#include <QSysInfo>

namespace StringFunctions {

QString CapitalizeFirst(const QString& text)
{
    if (text.isEmpty())
        return text;
    const QChar upper = text.front().toUpper();
    if (!qm::isAnsiRepresentable(upper))
        return text;
    // Only the first character changes; the rest is copied unchanged.
    return upper + QStringView(text).mid(1);
}

} // namespace StringFunctions

namespace NTUser {

QString GetLocalComputerName()
{
    return QSysInfo::machineHostName();
}

} // namespace NTUser
