#include "platform/FolderNames.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>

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

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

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

qint64 FolderNames::steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

FolderNames::FolderNames(FileSystemType fileSystemType, Clock clock)
    : m_fileSystemType(std::move(fileSystemType)), m_clock(std::move(clock)),
      m_notices(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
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
    const QString key = folded(name);
    const auto known = m_folders.find(Identity(named.st_dev, named.st_ino));
    const Entries& entries =
        known != m_folders.end() && (known->watch >= 0 || answers(*known, nanoseconds(named.st_mtim), key))
            ? used(*known)
            : list(path);
    const auto it = entries.constFind(key);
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

bool FolderNames::answers(const Folder& folder, qint64 modified, const QString& key) const
{
    if (m_clock() - folder.listedAt < RelistAfterMs)
        return true;
    const bool settled = folder.listedAt - folder.modifiedSince >= TimeSlackMs;
    return settled && folder.modified == modified && folder.entries.contains(key);
}

const FolderNames::Entries& FolderNames::list(const QByteArray& path)
{
    static const Entries none;
    const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return none;
    struct stat opened;
    if (::fstat(folder, &opened) != 0) {
        ::close(folder);
        return none;
    }
    const Identity identity(opened.st_dev, opened.st_ino);
    int watch = -1;
    if (m_notices >= 0 && toldChanges(m_fileSystemType(folder))) {
        // Watched, listed and known through the open folder, so that all three are of one folder
        // even when the path names another meanwhile.
        const QByteArray opening = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(folder);
        watch = ::inotify_add_watch(m_notices, opening.constData(), NoticeMask);
    }
    const auto known = m_folders.find(identity);
    if (watch >= 0 && known != m_folders.end() && known->watch == watch) {
        ::close(folder);
        return used(*known);
    }
    const bool listedBefore = known != m_folders.end();
    Folder& kept = keep(identity);
    kept.entries.clear();
    if (watch >= 0) {
        kept.watch = watch;
        m_identityOf.insert(watch, identity);
    } else {
        // The time is read before the listing, so that a change made while it lists is a change
        // of the time the next lookup finds.
        const qint64 modified = nanoseconds(opened.st_mtim);
        kept.listedAt = m_clock();
        if (!listedBefore || modified != kept.modified)
            kept.modifiedSince = kept.listedAt;
        kept.modified = modified;
    }
    // Listed once the notices are on, so that a change made meanwhile is told afterwards.
    listInto(folder, kept.entries);
    return kept.entries;
}

FolderNames::Folder& FolderNames::keep(const Identity& identity)
{
    if (const auto known = m_folders.find(identity); known != m_folders.end()) {
        used(*known);
        return *known;
    }
    if (m_folders.size() >= MaxFollowed)
        giveBack(Identity(m_uses.back()));
    m_uses.push_front(identity);
    Folder& kept = m_folders[identity];
    kept.use = m_uses.begin();
    return kept;
}

const FolderNames::Entries& FolderNames::used(Folder& folder)
{
    m_uses.splice(m_uses.begin(), m_uses, folder.use);
    return folder.entries;
}

void FolderNames::forget(int watch)
{
    if (const auto identity = m_identityOf.constFind(watch); identity != m_identityOf.constEnd())
        drop(Identity(*identity));
}

void FolderNames::giveBack(const Identity& identity)
{
    if (const int watch = m_folders.constFind(identity)->watch; watch >= 0)
        ::inotify_rm_watch(m_notices, watch);
    drop(identity);
}

void FolderNames::drop(const Identity& identity)
{
    const auto folder = m_folders.find(identity);
    if (folder->watch >= 0)
        m_identityOf.remove(folder->watch);
    m_uses.erase(folder->use);
    m_folders.erase(folder);
}

void FolderNames::giveBackAll()
{
    const QList<Identity> followed = m_identityOf.values();
    for (const Identity& identity : followed)
        giveBack(identity);
}

} // namespace qm
