/*
 * Appends one journal line by opening, seeking to the end, writing and closing, and cuts any
 * part-written line back off.
 */
#include "server/protocol/JournalFile.h"

#include "platform/AnsiText.h"
#include "storage/FileWrite.h"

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
        // Kept before the second open can overwrite errno, so a refusal reports why the append
        // open failed.
        const int appendError = errno;
        fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return WriteResult::Refused(path, appendError);
    }
    // Needed because the fallback open has no O_APPEND; start is also where a failed write is cut
    // back to.
    const off_t start = ::lseek(fd, 0, SEEK_END);
    int error = start < 0 ? errno : FileWrite::WriteAll(fd, bytes, start);
    // Only a known start can be truncated to.
    if (error != 0 && start >= 0)
        (void)::ftruncate(fd, start);
    error = FileWrite::Close(fd, error);
    return error == 0 ? WriteResult::Done() : WriteResult::Refused(path, error);
}

} // namespace JournalFile
