/*
 * Builds the line from the application version string: "2.5" gives "Version 2.5.0".
 */
#include "server/console/ProgramVersion.h"

#include <QCoreApplication>
#include <QVersionNumber>

QString ProgramVersionLine()
{
    const QVersionNumber version = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    return QStringLiteral("Version %1.%2.%3")
        .arg(version.majorVersion())
        .arg(version.minorVersion())
        .arg(version.microVersion());
}
