#include "platform/FolderNames.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace qm {
namespace {

// What changes the names in a folder. The end of a watch (the folder removed, its file system
// unmounted, the watch given back) is told whatever the mask, by IN_IGNORED. A folder moved keeps
// its watch: it is known by its inode, so its entries are right wherever it went.
constexpr uint32_t NoticeMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

// File systems whose folders change without a notice here: network and cluster file systems,
// changed from other machines, and FUSE, changed by whatever stands behind the mount.
constexpr quint32 Gfs2Magic = 0x01161970;
constexpr quint32 LustreMagic = 0x0BD00BD0;
constexpr quint32 GpfsMagic = 0x47504653;
constexpr std::array<quint32, 15> UntoldFileSystems = {
    NFS_SUPER_MAGIC, SMB_SUPER_MAGIC,   CIFS_SUPER_MAGIC, SMB2_SUPER_MAGIC, FUSE_SUPER_MAGIC,
    V9FS_MAGIC,      CEPH_SUPER_MAGIC,  AFS_SUPER_MAGIC,  AFS_FS_MAGIC,     CODA_SUPER_MAGIC,
    NCP_SUPER_MAGIC, OCFS2_SUPER_MAGIC, Gfs2Magic,        LustreMagic,      GpfsMagic};

bool toldChanges(long fileSystemType)
{
    return fileSystemType != 0 && std::find(UntoldFileSystems.begin(), UntoldFileSystems.end(),
                                            quint32(fileSystemType)) == UntoldFileSystems.end();
}

std::atomic<quint64> listingCount = 0;

QString folded(const QString& name)
{
    return name.toCaseFolded();
}

void addEntry(QHash<QString, QStringList>& entries, const QString& name)
{
    QStringList& names = entries[folded(name)];
    const auto at = std::lower_bound(names.begin(), names.end(), name);
    if (at == names.end() || *at != name)
        names.insert(at, name);
}

void removeEntry(QHash<QString, QStringList>& entries, const QString& name)
{
    const auto it = entries.find(folded(name));
    if (it == entries.end())
        return;
    it->removeOne(name);
    if (it->isEmpty())
        entries.erase(it);
}

// Lists the open folder into entries, and closes it.
void listInto(int folder, QHash<QString, QStringList>& entries)
{
    ++listingCount;
    DIR* const listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const char* const name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        addEntry(entries, QFile::decodeName(name));
    }
    ::closedir(listing);
}

} // namespace

long FolderNames::fileSystemTypeOf(int folder)
{
    struct statfs system;
    return ::fstatfs(folder, &system) == 0 ? long(system.f_type) : 0;
}

FolderNames::FolderNames(FileSystemType fileSystemType)
    : m_fileSystemType(std::move(fileSystemType)), m_notices(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
}

FolderNames::~FolderNames()
{
    if (m_notices >= 0)
        ::close(m_notices);
}

FolderNames& FolderNames::forThisThread()
{
    thread_local FolderNames names;
    return names;
}

quint64 FolderNames::listings()
{
    return listingCount;
}

QString FolderNames::match(const QString& folder, const QString& name)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat named;
    // A path that names nothing has nothing to list.
    if (::stat(path.constData(), &named) != 0)
        return QString();
    // Read once the path was: a folder removed before its inode was given to the folder the path
    // names now is forgotten before that inode is looked up.
    applyNotices();
    Entries unfollowed;
    const auto followed = m_folders.find(Identity(named.st_dev, named.st_ino));
    const Entries& entries = followed != m_folders.end() ? used(*followed) : follow(path, unfollowed);
    const auto it = entries.constFind(folded(name));
    return it == entries.constEnd() ? QString() : it->constFirst();
}

void FolderNames::applyNotices()
{
    if (m_notices < 0)
        return;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t size = ::read(m_notices, buffer, sizeof buffer);
        if (size < 0 && errno == EINTR)
            continue;
        if (size <= 0)
            return;
        for (ssize_t offset = 0; offset < size;) {
            const auto* notice = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + notice->len);
            if (notice->mask & IN_Q_OVERFLOW) {
                // Some changes went untold: every folder is listed again when next looked up.
                giveBackAll();
                continue;
            }
            if (notice->mask & IN_IGNORED) {
                forget(notice->wd);
                continue;
            }
            const auto identity = m_identityOf.constFind(notice->wd);
            if (identity == m_identityOf.constEnd() || notice->len == 0)
                continue;
            Entries& entries = m_folders[*identity].entries;
            const QString entry = QFile::decodeName(notice->name);
            if (notice->mask & (IN_CREATE | IN_MOVED_TO))
                addEntry(entries, entry);
            else if (notice->mask & (IN_DELETE | IN_MOVED_FROM))
                removeEntry(entries, entry);
        }
    }
}

const FolderNames::Entries& FolderNames::follow(const QByteArray& path, Entries& unfollowed)
{
    const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return unfollowed;
    struct stat opened;
    int watch = -1;
    if (m_notices >= 0 && ::fstat(folder, &opened) == 0 && toldChanges(m_fileSystemType(folder))) {
        // Watched, listed and known through the open folder, so that all three are of one folder
        // even when the path names another meanwhile.
        const QByteArray opening = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(folder);
        watch = ::inotify_add_watch(m_notices, opening.constData(), NoticeMask);
    }
    if (watch < 0) {
        listInto(folder, unfollowed);
        return unfollowed;
    }
    const Identity identity(opened.st_dev, opened.st_ino);
    if (const auto known = m_folders.find(identity); known != m_folders.end()) {
        ::close(folder);
        return used(*known);
    }
    if (m_folders.size() >= MaxFollowed)
        giveBack(m_folders.constFind(m_uses.back())->watch);
    m_uses.push_front(identity);
    m_identityOf.insert(watch, identity);
    Folder& followed = m_folders[identity];
    followed.watch = watch;
    followed.use = m_uses.begin();
    // Listed once the notices are on, so that a change made meanwhile is told afterwards.
    listInto(folder, followed.entries);
    return followed.entries;
}

const FolderNames::Entries& FolderNames::used(Folder& folder)
{
    m_uses.splice(m_uses.begin(), m_uses, folder.use);
    return folder.entries;
}

void FolderNames::forget(int watch)
{
    const auto identity = m_identityOf.find(watch);
    if (identity == m_identityOf.end())
        return;
    const auto folder = m_folders.find(*identity);
    m_uses.erase(folder->use);
    m_folders.erase(folder);
    m_identityOf.erase(identity);
}

void FolderNames::giveBack(int watch)
{
    ::inotify_rm_watch(m_notices, watch);
    forget(watch);
}

void FolderNames::giveBackAll()
{
    const QList<int> watches = m_identityOf.keys();
    for (const int watch : watches)
        giveBack(watch);
}

} // namespace qm
