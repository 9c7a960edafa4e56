#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <utility>

namespace qm {

// The entries of folders, found whatever their letter case without listing the folder on every
// lookup. A folder is listed on its first lookup and from then on followed through the system's
// change notices (inotify): what this program or any other creates, deletes or moves there is
// applied before each lookup, so a lookup costs the same however many entries the folder holds.
// A followed folder is known by its device and inode, not by its path: each lookup finds which
// folder the path names now, so a folder or link above it that was moved, removed or pointed
// elsewhere leads to the folder a listing would read. A folder that cannot be followed (the
// system has no notices left to give, or its file system does not tell the changes made from
// elsewhere, as network and FUSE file systems do not) is listed on every lookup. Each thread that
// looks up has an instance of its own.
class FolderNames {
public:
    // The most folders an instance follows at once; the one looked up longest ago is given back
    // for the next, so that the program never holds more of the notices the system shares among
    // every program of the account.
    static constexpr int MaxFollowed = 512;

    // The type of the file system that holds an open folder, as statfs tells it; 0 when it cannot
    // tell. Tests put in their own.
    using FileSystemType = std::function<long(int folder)>;
    static long fileSystemTypeOf(int folder);

    explicit FolderNames(FileSystemType fileSystemType = fileSystemTypeOf);
    ~FolderNames();
    FolderNames(const FolderNames&) = delete;
    FolderNames& operator=(const FolderNames&) = delete;

    // The calling thread's instance.
    static FolderNames& forThisThread();

    // The entry of folder whose name equals name when letter case is ignored, the first in name
    // order (letter case counting) when there are several; empty when there is none.
    QString match(const QString& folder, const QString& name);

    // Folder listings made so far, by every instance.
    static quint64 listings();

private:
    // Device and inode.
    using Identity = std::pair<quint64, quint64>;
    // Names folded to one letter case, each with its entries in name order.
    using Entries = QHash<QString, QStringList>;
    struct Folder {
        int watch = -1;
        Entries entries;
        // The folder's place in m_uses.
        std::list<Identity>::iterator use;
    };

    // Applies the notices that came since the last lookup.
    void applyNotices();
    // The entries of the folder at path, followed from now on when it can be, else listed into
    // unfollowed.
    const Entries& follow(const QByteArray& path, Entries& unfollowed);
    // The followed folder's entries, the folder now the one looked up last.
    const Entries& used(Folder& folder);
    void forget(int watch);
    void giveBack(int watch);
    void giveBackAll();

    FileSystemType m_fileSystemType;
    int m_notices = -1;
    QHash<Identity, Folder> m_folders;
    QHash<int, Identity> m_identityOf;
    // The followed folders, the one looked up last first.
    std::list<Identity> m_uses;
};

} // namespace qm
