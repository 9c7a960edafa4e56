#include "platform/FolderNames.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <sys/inotify.h>
#include <unistd.h>

namespace qm {
namespace {

// What changes the names in a folder, and what ends following it.
constexpr uint32_t NoticeMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::atomic<quint64> listingCount = 0;

QStringList listFolder(const QString& path)
{
    ++listingCount;
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::NoSort);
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

} // namespace

FolderNames::FolderNames() : m_notices(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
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
    applyNotices();
    if (const Folder* followed = follow(folder)) {
        const auto it = followed->entries.constFind(folded(name));
        return it == followed->entries.constEnd() ? QString() : it->constFirst();
    }
    QString first;
    for (const QString& entry : listFolder(folder)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0 && (first.isNull() || entry < first))
            first = entry;
    }
    return first;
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
                forgetAll();
                continue;
            }
            if (notice->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                forget(notice->wd);
                continue;
            }
            const auto folder = m_folders.find(notice->wd);
            if (folder == m_folders.end() || notice->len == 0)
                continue;
            const QString entry = QFile::decodeName(notice->name);
            if (notice->mask & (IN_CREATE | IN_MOVED_TO))
                addEntry(folder->entries, entry);
            else if (notice->mask & (IN_DELETE | IN_MOVED_FROM))
                removeEntry(folder->entries, entry);
        }
    }
}

FolderNames::Folder* FolderNames::follow(const QString& path)
{
    if (const auto known = m_watchOfPath.constFind(path); known != m_watchOfPath.constEnd())
        return &m_folders[*known];
    if (m_notices < 0)
        return nullptr;
    const int watch = ::inotify_add_watch(m_notices, QFile::encodeName(path).constData(), NoticeMask);
    if (watch < 0)
        return nullptr;
    m_watchOfPath.insert(path, watch);
    // The same folder reached by another path is followed already.
    const bool listed = m_folders.contains(watch);
    Folder& folder = m_folders[watch];
    folder.paths.append(path);
    // Listed once the notices are on, so that a change made meanwhile is told afterwards.
    if (!listed) {
        for (const QString& entry : listFolder(path))
            addEntry(folder.entries, entry);
    }
    return &folder;
}

void FolderNames::forget(int watch)
{
    const auto folder = m_folders.find(watch);
    if (folder == m_folders.end())
        return;
    for (const QString& path : std::as_const(folder->paths))
        m_watchOfPath.remove(path);
    m_folders.erase(folder);
    ::inotify_rm_watch(m_notices, watch);
}

void FolderNames::forgetAll()
{
    const QList<int> watches = m_folders.keys();
    for (const int watch : watches)
        forget(watch);
}

} // namespace qm
