/*
 * Times single file operations on a share folder with direct POSIX calls, each figure the median
 * of a fixed number of runs, and fills the ShareCosts fields. measure runs them in order: saves,
 * lookups of missing names, reads of saved sessions, listings and folder syncs, then removes the
 * saves' target.
 */
#include "ShareCosts.h"

#include "BenchData.h"
#include "Stats.h"
#include "YearRoot.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {
namespace {

// Number of runs for each operation; each median in measure is over this many.
constexpr int Saves = 20;
constexpr int MissingStats = 100;
constexpr int Reads = 50;
constexpr int Listings = 5;
constexpr int FolderSyncs = 20;

// The median time of times runs of the operation, which is given the run's number; -1 when one
// failed.
double medianMs(int times, const std::function<bool(int)>& operation)
{
    QList<double> ms;
    for (int i = 0; i < times; ++i) {
        QElapsedTimer clock;
        clock.start();
        // A failed run returns at once and discards the times so far, so one failure makes the
        // whole figure -1.
        if (!operation(i))
            return -1;
        ms.append(clock.nsecsElapsed() / 1e6);
    }
    return percentile(ms, 0.5);
}

bool save(const QByteArray& staged, const QByteArray& target, const QByteArray& text)
{
    // O_EXCL requires each staging name to be new; measure gives every run its own name from the
    // run's number.
    const int fd = ::open(staged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // The data sync is part of the timed save, so the figure includes the share's durability cost.
    const bool written = ::write(fd, text.constData(), text.size()) == text.size() && ::fdatasync(fd) == 0;
    // The descriptor is closed even after a failed write; the rename follows only a good write and
    // close, and from the second run on it replaces an existing target.
    return ::close(fd) == 0 && written && ::rename(staged.constData(), target.constData()) == 0;
}

bool readWhole(const QByteArray& path, std::vector<char>& buffer)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t got = 0;
    // Reads to the end and discards the data; got ends at 0 at end of file and negative on an
    // error, and only 0 counts as success.
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
    }
    return ::close(fd) == 0 && got == 0;
}

// The names in the folder; -1 when it cannot be read.
int countNames(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return -1;
    int names = 0;
    while (const dirent* entry = ::readdir(dir))
        names += std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
    ::closedir(dir);
    return names;
}

bool syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // File systems that cannot sync a folder report EINVAL or ENOSYS; that counts as synced, so
    // there the time covers only the open and close.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOSYS;
    return ::close(fd) == 0 && synced;
}

} // namespace

bool ShareCosts::measure(const QString& folder, const QByteArray& session)
{
    const QByteArray f = QFile::encodeName(folder);
    const QByteArray target = f + "/CostSave.txt";
    saveMs = medianMs(
        Saves, [&](int i) { return save(f + "/..CostSave.txt." + QByteArray::number(i), target, session); });
    missingStatMs = medianMs(MissingStats, [&](int i) {
        struct stat status;
        const QByteArray missing = f + "/Missing" + QByteArray::number(i) + ".txt";
        return ::stat(missing.constData(), &status) < 0 && errno == ENOENT;
    });
    std::vector<char> buffer(64 * 1024);
    readMs = medianMs(Reads, [&](int i) {
        // Run i reads user Users - SessionUsers + i, so the 50 reads take the first 50 of the last
        // SessionUsers users, each file once.
        const int user = YearRoot::Users - YearRoot::SessionUsers + i;
        return readWhole(f + '/' + QFile::encodeName(userName(user)) + ".txt", buffer);
    });
    // listed keeps the count from the last listing.
    listingMs = medianMs(Listings, [&](int) { return (listed = countNames(f)) >= 0; });
    folderSyncMs = medianMs(FolderSyncs, [&](int) { return syncFolder(f); });
    // Only the target needs removing: every staging file was renamed over it, so none is left when
    // all saves succeeded.
    const bool removed = ::unlink(target.constData()) == 0;
    const bool measured =
        saveMs >= 0 && missingStatMs >= 0 && readMs >= 0 && listingMs >= 0 && folderSyncMs >= 0;
    if (!measured || !removed)
        std::fprintf(stderr, "the single operations on %s failed (%s)\n", f.constData(),
                     std::strerror(errno));
    return measured && removed;
}

} // namespace bench
