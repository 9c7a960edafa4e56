#include "ShareMount.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstdio>

#include <linux/magic.h>
#include <sys/vfs.h>

namespace bench {
namespace {

constexpr int ToolTimeoutMs = 30000;

bool ran(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(program, arguments);
    return tool.waitForFinished(ToolTimeoutMs) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

bool onFuse(const QString& folder)
{
    struct statfs system;
    return ::statfs(QFile::encodeName(folder).constData(), &system) == 0 && system.f_type == FUSE_SUPER_MAGIC;
}

} // namespace

ShareMount::~ShareMount()
{
    unmount();
}

bool ShareMount::mount(const QString& folder, const QString& backing)
{
    if (!QDir().rename(folder, backing) || !QDir().mkdir(folder)) {
        std::fprintf(stderr, "could not move %s to %s\n", qPrintable(folder), qPrintable(backing));
        return false;
    }
    // Several requests at once, as a share's client and server take them: bindfs alone would
    // answer one at a time, so that a lookup waited behind every sync another thread asked for.
    if (!ran(QStringLiteral("bindfs"), {QStringLiteral("--multithreaded"), backing, folder})) {
        std::fprintf(stderr, "bindfs could not mount %s (it needs the bindfs package and /dev/fuse)\n",
                     qPrintable(folder));
        return false;
    }
    m_folder = folder;
    if (onFuse(folder))
        return true;
    std::fprintf(stderr, "%s is not on a FUSE mount after bindfs\n", qPrintable(folder));
    unmount();
    return false;
}

void ShareMount::unmount()
{
    if (m_folder.isEmpty())
        return;
    if (!ran(QStringLiteral("umount"), {m_folder}) &&
        !ran(QStringLiteral("fusermount3"), {QStringLiteral("-u"), m_folder}))
        std::fprintf(stderr, "could not unmount %s\n", qPrintable(m_folder));
    m_folder.clear();
}

} // namespace bench
