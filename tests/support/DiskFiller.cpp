/*
 * Fills a folder's file system with one file of 'x' bytes, written until writes fail, and deletes
 * that file on free or destruction; each fill first frees the previous file.
 */
#include "support/DiskFiller.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

qint64 DiskFiller::fill(const QString& folder)
{
    free();
    m_file = folder + QStringLiteral("/filler");
    const int fd =
        ::open(QFile::encodeName(m_file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    static const QByteArray block(1 << 20, 'x');
    qint64 taken = 0;
    // Ever smaller writes, down to a byte, until nothing more goes in.
    for (qsizetype size = block.size(); size > 0; size /= 16) {
        for (;;) {
            const ssize_t wrote = ::write(fd, block.constData(), size_t(size));
            if (wrote <= 0)
                break;
            taken += wrote;
        }
    }
    ::fsync(fd);
    ::close(fd);
    return taken;
}

void DiskFiller::free()
{
    if (!m_file.isEmpty())
        QFile::remove(std::exchange(m_file, QString()));
}
