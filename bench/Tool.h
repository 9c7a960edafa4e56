#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace bench {

// A free TCP port on 127.0.0.1, as the system hands one out.
quint16 freePort();

// Writes the file anew with the bytes, and with the permissions when some are given.
bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = {});

// Runs a program to its end, input on its standard input, in the environment given. Empty when it ran and
// exited 0; otherwise what went wrong, with the end of what the program wrote, for a reason.
QString runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

} // namespace bench
