// A FUSE file system for the tests: it shows a backing folder as it is, and can fail as the disks
// and shares the server meets do.
//
//   quill_testfs BACKING MOUNTPOINT [--refuse-append] [--busy-replace=refuse|unlink] [FUSE options]
//
// SIGUSR1 makes every operation answer EIO from then on (a dying disk, a share whose server went
// away); SIGUSR2 makes it well again. --refuse-append answers EIO to an open of an existing file
// for appending, as an SMB share's client does. --busy-replace makes a rename onto a file that is
// open fail with EBUSY, as a file server refuses to replace a file a reader holds: "refuse" leaves
// both files as they were; "unlink" first removes the file in the way, which stays pending while it
// is open, so that its name can neither be created nor renamed onto meanwhile.
#define FUSE_USE_VERSION 31

#include <fuse3/fuse.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

enum class BusyReplace { Allow, Refuse, Unlink };

std::string backing;
bool refuseAppend = false;
BusyReplace busyReplace = BusyReplace::Allow;
std::atomic<bool> failing = false;

std::mutex mutex;
// The path each open handle was opened by, and the names removed while open.
std::map<uint64_t, std::string> openPaths;
std::set<std::string> pendingDelete;

std::string real(const char* path)
{
    return backing + path;
}

int failed(int result)
{
    return result < 0 ? -errno : result;
}

bool isPending(const std::string& path)
{
    const std::lock_guard lock(mutex);
    return pendingDelete.count(path) > 0;
}

void opened(const std::string& path, uint64_t handle)
{
    const std::lock_guard lock(mutex);
    openPaths[handle] = path;
}

// Called with the mutex held.
bool isOpen(const std::string& path)
{
    for (const auto& [handle, opened] : openPaths) {
        if (opened == path)
            return true;
    }
    return false;
}

#define FAIL_WHILE_FAILING                                                                                   \
    if (failing)                                                                                             \
    return -EIO

int fsGetattr(const char* path, struct stat* info, fuse_file_info* file)
{
    FAIL_WHILE_FAILING;
    if (file)
        return failed(::fstat(int(file->fh), info));
    return failed(::lstat(real(path).c_str(), info));
}

int fsAccess(const char* path, int mask)
{
    FAIL_WHILE_FAILING;
    return failed(::access(real(path).c_str(), mask));
}

int fsReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags)
{
    FAIL_WHILE_FAILING;
    DIR* dir = ::opendir(real(path).c_str());
    if (!dir)
        return -errno;
    while (dirent* entry = ::readdir(dir)) {
        struct stat info {};
        info.st_ino = entry->d_ino;
        info.st_mode = mode_t(entry->d_type) << 12;
        if (fill(buffer, entry->d_name, &info, 0, fuse_fill_dir_flags(0)))
            break;
    }
    ::closedir(dir);
    return 0;
}

int fsMkdir(const char* path, mode_t mode)
{
    FAIL_WHILE_FAILING;
    return failed(::mkdir(real(path).c_str(), mode));
}

int fsUnlink(const char* path)
{
    FAIL_WHILE_FAILING;
    return failed(::unlink(real(path).c_str()));
}

int fsRmdir(const char* path)
{
    FAIL_WHILE_FAILING;
    return failed(::rmdir(real(path).c_str()));
}

int fsRename(const char* from, const char* to, unsigned int flags)
{
    FAIL_WHILE_FAILING;
    if (flags)
        return -EINVAL;
    const std::string target = to;
    if (isPending(target))
        return -EBUSY;
    if (busyReplace != BusyReplace::Allow) {
        const std::lock_guard lock(mutex);
        if (isOpen(target)) {
            if (busyReplace == BusyReplace::Unlink && ::unlink(real(to).c_str()) == 0)
                pendingDelete.insert(target);
            return -EBUSY;
        }
    }
    return failed(::rename(real(from).c_str(), real(to).c_str()));
}

int fsChmod(const char* path, mode_t mode, fuse_file_info*)
{
    FAIL_WHILE_FAILING;
    return failed(::chmod(real(path).c_str(), mode));
}

int fsChown(const char* path, uid_t uid, gid_t gid, fuse_file_info*)
{
    FAIL_WHILE_FAILING;
    return failed(::lchown(real(path).c_str(), uid, gid));
}

int fsTruncate(const char* path, off_t size, fuse_file_info* file)
{
    FAIL_WHILE_FAILING;
    if (file)
        return failed(::ftruncate(int(file->fh), size));
    return failed(::truncate(real(path).c_str(), size));
}

int fsUtimens(const char* path, const timespec times[2], fuse_file_info* file)
{
    FAIL_WHILE_FAILING;
    if (file)
        return failed(::futimens(int(file->fh), times));
    return failed(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int fsOpen(const char* path, fuse_file_info* file)
{
    FAIL_WHILE_FAILING;
    if (refuseAppend && (file->flags & O_APPEND))
        return -EIO;
    const int fd = ::open(real(path).c_str(), file->flags);
    if (fd < 0)
        return -errno;
    file->fh = uint64_t(fd);
    opened(path, file->fh);
    return 0;
}

int fsCreate(const char* path, mode_t mode, fuse_file_info* file)
{
    FAIL_WHILE_FAILING;
    if (isPending(path))
        return -EBUSY;
    const int fd = ::open(real(path).c_str(), file->flags, mode);
    if (fd < 0)
        return -errno;
    file->fh = uint64_t(fd);
    opened(path, file->fh);
    return 0;
}

int fsRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    FAIL_WHILE_FAILING;
    return failed(int(::pread(int(file->fh), buffer, size, offset)));
}

int fsWrite(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    FAIL_WHILE_FAILING;
    return failed(int(::pwrite(int(file->fh), buffer, size, offset)));
}

int fsStatfs(const char* path, struct statvfs* info)
{
    FAIL_WHILE_FAILING;
    return failed(::statvfs(real(path).c_str(), info));
}

int fsFlush(const char*, fuse_file_info*)
{
    FAIL_WHILE_FAILING;
    return 0;
}

// The path is null for a file removed while open.
int fsRelease(const char*, fuse_file_info* file)
{
    ::close(int(file->fh));
    const std::lock_guard lock(mutex);
    const auto handle = openPaths.find(file->fh);
    if (handle == openPaths.end())
        return 0;
    const std::string path = handle->second;
    openPaths.erase(handle);
    if (!isOpen(path))
        pendingDelete.erase(path);
    return 0;
}

int fsFsync(const char*, int dataOnly, fuse_file_info* file)
{
    FAIL_WHILE_FAILING;
    return failed(dataOnly ? ::fdatasync(int(file->fh)) : ::fsync(int(file->fh)));
}

int fsOpendir(const char* path, fuse_file_info*)
{
    FAIL_WHILE_FAILING;
    struct stat info {};
    return failed(::stat(real(path).c_str(), &info));
}

int fsFsyncdir(const char* path, int, fuse_file_info*)
{
    FAIL_WHILE_FAILING;
    const int fd = ::open(real(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -errno;
    const int result = failed(::fsync(fd));
    ::close(fd);
    return result;
}

void* fsInit(fuse_conn_info*, fuse_config* config)
{
    // Every lookup reaches this file system, so that a failure is seen at once.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    // A file removed or replaced while open goes at once, as on a share, rather than being
    // renamed to a hidden name until it is closed.
    config->hard_remove = 1;
    return nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<char*> fuseArguments{argv[0]};
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--refuse-append")
            refuseAppend = true;
        else if (argument == "--busy-replace=refuse")
            busyReplace = BusyReplace::Refuse;
        else if (argument == "--busy-replace=unlink")
            busyReplace = BusyReplace::Unlink;
        else if (argument[0] != '-' && positional.empty())
            positional.push_back(argument);
        else
            fuseArguments.push_back(argv[i]);
    }
    if (positional.empty()) {
        std::fprintf(stderr, "usage: quill_testfs BACKING MOUNTPOINT [options]\n");
        return 2;
    }
    // The file system serves from the root folder: the backing folder's whole path.
    char* whole = ::realpath(positional[0].c_str(), nullptr);
    if (!whole) {
        std::perror("quill_testfs: backing folder");
        return 2;
    }
    backing = whole;
    std::free(whole);

    std::signal(SIGUSR1, [](int) { failing = true; });
    std::signal(SIGUSR2, [](int) { failing = false; });

    fuse_operations operations{};
    operations.init = fsInit;
    operations.getattr = fsGetattr;
    operations.access = fsAccess;
    operations.readdir = fsReaddir;
    operations.opendir = fsOpendir;
    operations.mkdir = fsMkdir;
    operations.unlink = fsUnlink;
    operations.rmdir = fsRmdir;
    operations.rename = fsRename;
    operations.chmod = fsChmod;
    operations.chown = fsChown;
    operations.truncate = fsTruncate;
    operations.utimens = fsUtimens;
    operations.open = fsOpen;
    operations.create = fsCreate;
    operations.read = fsRead;
    operations.write = fsWrite;
    operations.statfs = fsStatfs;
    operations.flush = fsFlush;
    operations.release = fsRelease;
    operations.fsync = fsFsync;
    operations.fsyncdir = fsFsyncdir;
    return fuse_main(int(fuseArguments.size()), fuseArguments.data(), &operations, nullptr);
}
