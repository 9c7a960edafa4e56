/*
 * Writes a buffer by pwrite at given offsets until every byte is out, and keeps an earlier error
 * over a failing close.
 */
#include "storage/FileWrite.h"

#include <cerrno>

#include <unistd.h>

namespace FileWrite {

int WriteAll(int fd, const QByteArray& bytes, off_t offset)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t wrote =
            ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), offset + done);
        // EINTR retries the same range; any other failure returns its errno at once.
        if (wrote < 0 && errno != EINTR)
            return errno;
        if (wrote > 0)
            done += wrote;
    }
    return 0;
}

int Close(int fd, int error)
{
    return ::close(fd) != 0 && error == 0 ? errno : error;
}

} // namespace FileWrite
