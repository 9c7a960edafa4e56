// A FUSE pass-through of a folder whose times come as an old file server's do: in coarse ticks,
// and by a clock that is not this machine's.
//
//     coarse-times-fs BACKING MOUNTPOINT TICK_MS BEHIND_MS [FUSE options]
//
// Every time the mount shows (access, modification, change) is the backing file's, BEHIND_MS
// earlier (later when negative), and then rounded down to a multiple of TICK_MS. A time set
// through the mount is stored as the share's clock means it. Nothing is cached in the kernel, so
// each lookup sees the backing folder as it is, changed behind the mount or through it. Like any
// FUSE program it mounts, goes into the background and ends when unmounted.

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr long long NsPerMs = 1'000'000;
constexpr long long NsPerS = 1'000'000'000;

// These are set once in main before fuse_main runs, and the handlers only read them. They hold the
// absolute backing path, the tick and the offset, both in nanoseconds.
std::string backing;
long long tickNs = 0;
long long behindNs = 0;

// FUSE paths start with '/', so plain concatenation gives the path in the backing folder.
std::string at(const char* path)
{
    return backing + path;
}

// Follows FUSE's convention: a negative errno on failure, otherwise the value itself, such as a
// byte count.
int result(int returned)
{
    return returned < 0 ? -errno : returned;
}

long long nanoseconds(const timespec& time)
{
    return static_cast<long long>(time.tv_sec) * NsPerS + time.tv_nsec;
}

timespec fromNanoseconds(long long ns)
{
    // Division truncates toward zero, so a negative count leaves a negative remainder, which is
    // moved into range by borrowing a second. For example, -1 500 000 000 ns gives -1 s and -500
    // 000 000, then -2 s and 500 000 000.
    timespec time{static_cast<time_t>(ns / NsPerS), static_cast<long>(ns % NsPerS)};
    if (time.tv_nsec < 0) {
        time.tv_nsec += NsPerS;
        --time.tv_sec;
    }
    return time;
}

// This machine's time as the share shows it.
timespec shown(const timespec& time)
{
    const long long ns = nanoseconds(time) - behindNs;
    // The double modulo keeps the remainder in [0, tickNs), so even negative times round down
    // rather than toward zero. For example, 10.7 s with behind 1 s and tick 2 s gives 9.7 s, a
    // remainder of 1.7 s, and a shown time of 8 s.
    const long long intoTick = ((ns % tickNs) + tickNs) % tickNs;
    return fromNanoseconds(ns - intoTick);
}

// On failure -errno is returned and the times are not touched.
int coarse(int returned, struct stat* info)
{
    if (returned != 0)
        return -errno;
    info->st_atim = shown(info->st_atim);
    info->st_mtim = shown(info->st_mtim);
    info->st_ctim = shown(info->st_ctim);
    return 0;
}

// Zero timeouts stop the kernel caching entries and attributes, so every stat reaches getattr;
// use_ino passes the backing inode numbers through.
void* onInit(fuse_conn_info*, fuse_config* config)
{
    config->use_ino = 1;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

int onGetattr(const char* path, struct stat* info, fuse_file_info* file)
{
    // With an open handle the file is stat'ed by its descriptor; otherwise lstat reports a symlink
    // itself rather than its target.
    return coarse(file ? ::fstat(int(file->fh), info) : ::lstat(at(path).c_str(), info), info);
}

int onReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags)
{
    DIR* const folder = ::opendir(at(path).c_str());
    if (!folder)
        return -errno;
    while (const dirent* entry = ::readdir(folder)) {
        // Entries go without attributes, so times still come through getattr. A nonzero return
        // from fill means the buffer is full.
        if (fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags(0)) != 0)
            break;
    }
    ::closedir(folder);
    return 0;
}

int onReadlink(const char* path, char* buffer, size_t size)
{
    // One byte is kept for the terminator, which readlink does not write; a longer target is cut
    // to size - 1 bytes.
    const ssize_t length = ::readlink(at(path).c_str(), buffer, size - 1);
    if (length < 0)
        return -errno;
    buffer[length] = 0;
    return 0;
}

int onMkdir(const char* path, mode_t mode)
{
    return result(::mkdir(at(path).c_str(), mode));
}

int onUnlink(const char* path)
{
    return result(::unlink(at(path).c_str()));
}

int onRmdir(const char* path)
{
    return result(::rmdir(at(path).c_str()));
}

int onSymlink(const char* target, const char* path)
{
    return result(::symlink(target, at(path).c_str()));
}

int onRename(const char* from, const char* to, unsigned int flags)
{
    return result(::renameat2(AT_FDCWD, at(from).c_str(), AT_FDCWD, at(to).c_str(), flags));
}

int onChmod(const char* path, mode_t mode, fuse_file_info* file)
{
    return result(file ? ::fchmod(int(file->fh), mode) : ::chmod(at(path).c_str(), mode));
}

int onChown(const char* path, uid_t owner, gid_t group, fuse_file_info* file)
{
    return result(file ? ::fchown(int(file->fh), owner, group) : ::lchown(at(path).c_str(), owner, group));
}

int onTruncate(const char* path, off_t size, fuse_file_info* file)
{
    return result(file ? ::ftruncate(int(file->fh), size) : ::truncate(at(path).c_str(), size));
}

int onUtimens(const char* path, const timespec times[2], fuse_file_info* file)
{
    timespec stored[2] = {times[0], times[1]};
    for (timespec& time : stored) {
        // UTIME_NOW and UTIME_OMIT are markers and pass unchanged. A real time is moved by
        // behindNs, the inverse of shown: setting 10 s with behind 1 s stores 11 s, which shows as
        // 10 s again when the tick divides it.
        if (time.tv_nsec != UTIME_NOW && time.tv_nsec != UTIME_OMIT)
            time = fromNanoseconds(nanoseconds(time) + behindNs);
    }
    return result(file ? ::futimens(int(file->fh), stored)
                       : ::utimensat(AT_FDCWD, at(path).c_str(), stored, AT_SYMLINK_NOFOLLOW));
}

int onCreate(const char* path, mode_t mode, fuse_file_info* file)
{
    const int opened = ::open(at(path).c_str(), file->flags, mode);
    if (opened < 0)
        return -errno;
    // The descriptor becomes the handle that read, write, fsync, release and the by-handle calls
    // use.
    file->fh = uint64_t(opened);
    return 0;
}

int onOpen(const char* path, fuse_file_info* file)
{
    const int opened = ::open(at(path).c_str(), file->flags);
    if (opened < 0)
        return -errno;
    file->fh = uint64_t(opened);
    return 0;
}

int onRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    return result(int(::pread(int(file->fh), buffer, size, offset)));
}

int onWrite(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    return result(int(::pwrite(int(file->fh), buffer, size, offset)));
}

int onStatfs(const char* path, struct statvfs* info)
{
    return result(::statvfs(at(path).c_str(), info));
}

int onFlush(const char*, fuse_file_info*)
{
    return 0;
}

int onRelease(const char*, fuse_file_info* file)
{
    ::close(int(file->fh));
    return 0;
}

int onFsync(const char*, int dataOnly, fuse_file_info* file)
{
    return result(dataOnly ? ::fdatasync(int(file->fh)) : ::fsync(int(file->fh)));
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT TICK_MS BEHIND_MS [FUSE options]\n", argv[0]);
        return 2;
    }
    // An absolute path is needed because fuse_main changes to / when it goes into the background.
    char* const folder = ::realpath(argv[1], nullptr);
    if (!folder) {
        std::perror(argv[1]);
        return 1;
    }
    backing = folder;
    std::free(folder);
    // atoll gives 0 for a non-number, which the tick check refuses. BEHIND_MS may be zero or
    // negative.
    tickNs = std::atoll(argv[3]) * NsPerMs;
    behindNs = std::atoll(argv[4]) * NsPerMs;
    if (tickNs <= 0) {
        std::fprintf(stderr, "%s: the tick must be at least 1 ms\n", argv[0]);
        return 2;
    }

    fuse_operations operations{};
    operations.init = onInit;
    operations.getattr = onGetattr;
    operations.readdir = onReaddir;
    operations.readlink = onReadlink;
    operations.mkdir = onMkdir;
    operations.unlink = onUnlink;
    operations.rmdir = onRmdir;
    operations.symlink = onSymlink;
    operations.rename = onRename;
    operations.chmod = onChmod;
    operations.chown = onChown;
    operations.truncate = onTruncate;
    operations.utimens = onUtimens;
    operations.create = onCreate;
    operations.open = onOpen;
    operations.read = onRead;
    operations.write = onWrite;
    operations.statfs = onStatfs;
    operations.flush = onFlush;
    operations.release = onRelease;
    operations.fsync = onFsync;

    // fuse_main sees only the program name, the mount point and the trailing FUSE options, because
    // BACKING, TICK_MS and BEHIND_MS are used up here.
    std::vector<char*> arguments{argv[0], argv[2]};
    for (int i = 5; i < argc; ++i)
        arguments.push_back(argv[i]);
    return fuse_main(int(arguments.size()), arguments.data(), &operations, nullptr);
}
