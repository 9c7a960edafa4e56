/*
 * Helpers for the benchmark's servers: a free port, writing a file whole, and running an external
 * tool with a bounded wait and a one-line reason when it fails.
 */
#include "Tool.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>

namespace bench {
namespace {

constexpr int ToolTimeoutMs = 30000;

} // namespace

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    QFile file(path);
    // The permissions are set before the bytes are written, and a short write counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           (permissions == QFileDevice::Permissions() || file.setPermissions(permissions)) &&
           file.write(bytes) == bytes.size();
}

QString runTool(const QString& program, const QStringList& arguments, const QByteArray& input,
                const QProcessEnvironment& environment)
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    // Standard error is merged into the output, so the reason carries what the tool printed on
    // either stream.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForStarted(ToolTimeoutMs))
        return QStringLiteral("%1 could not be started (%2)").arg(program, tool.errorString());
    tool.write(input);
    // Closing the write channel gives the tool the end of its input, so a tool that reads standard
    // input to its end does not wait for more.
    tool.closeWriteChannel();
    const bool finished = tool.waitForFinished(ToolTimeoutMs);
    const QString output = QString::fromLocal8Bit(tool.readAll()).trimmed();
    if (!finished) {
        // A tool still running after the limit is killed and waited for before returning.
        tool.kill();
        tool.waitForFinished();
        return QStringLiteral("%1 did not finish within %2 s").arg(program).arg(ToolTimeoutMs / 1000);
    }
    if (tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
        return {};
    // Names the program and its first argument only, with at most the last 300 characters of
    // output, e.g. "ssh-keygen -q failed (exit 1): ..."; a crash takes this path too.
    return QStringLiteral("%1 %2 failed (exit %3)%4")
        .arg(program, arguments.value(0))
        .arg(tool.exitCode())
        .arg(output.isEmpty() ? QString() : QStringLiteral(": ") + output.right(300));
}

} // namespace bench
