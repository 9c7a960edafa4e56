#include "server/protocol/JournalFile.h"

#include "platform/AnsiText.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace JournalFile {

WriteResult AppendLine(const QString& path, const QString& line)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray bytes = qm::toAnsi(line) + "\r\n";
    int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int appendError = errno;
        fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return WriteResult::Refused(path, appendError);
    }
    int error = 0;
    const off_t start = ::lseek(fd, 0, SEEK_END);
    if (start < 0)
        error = errno;
    for (qsizetype done = 0; error == 0 && done < bytes.size();) {
        const ssize_t wrote = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), start + done);
        if (wrote < 0 && errno != EINTR)
            error = errno;
        else if (wrote > 0)
            done += wrote;
    }
    if (error != 0 && start >= 0)
        (void)::ftruncate(fd, start);
    // A share may report what it could not write only at the close.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error == 0 ? WriteResult::Done() : WriteResult::Refused(path, error);
}

} // namespace JournalFile
