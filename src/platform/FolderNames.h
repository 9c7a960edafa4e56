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
// elsewhere, as network and FUSE file systems do not) keeps its last listing too, known by its
// identity as well: it is listed again when the path names another folder, and otherwise at a
// lookup at least RelistAfterMs after its last listing that the listing may not answer as it
// stands: the name is not in it, the folder's modification time is not the one listed, or that
// time had not yet been seen unchanged for TimeSlackMs when the folder was listed, so that a
// change since may have come within the same tick of the share's clock and left the time as it
// was. Only this machine's steady clock times that span, and the folder's times are only
// compared with each other, so the rule holds whatever the share's clock says against this
// machine's. A file another program makes there is so found by every lookup made RelistAfterMs or
// more after it was made, and a folder this program keeps changing (each save moves a file into
// it) is listed once in that time, not at every lookup. Each thread that looks up has an instance
// of its own.
class FolderNames {
public:
    // The most folders an instance keeps at once; the one looked up longest ago is given back
    // for the next, so that the program never holds more of the notices the system shares among
    // every program of the account, nor the listings of every folder it ever looked in.
    static constexpr int MaxFollowed = 512;
    // The shortest time between two listings of a folder that is not followed.
    static constexpr qint64 RelistAfterMs = 500;
    // File systems keep times in ticks as coarse as this: a change within this time of the one
    // that set a folder's modification time may leave that time as it was. Once the time has been
    // seen unchanged for this long, any later change moves it.
    static constexpr qint64 TimeSlackMs = 2000;

    // The type of the file system that holds an open folder, as statfs tells it; 0 when it cannot
    // tell. Tests put in their own.
    using FileSystemType = std::function<long(int folder)>;
    static long fileSystemTypeOf(int folder);

    // Milliseconds on a clock that only goes forward, which times the listings of the folders not
    // followed. Tests put in their own.
    using Clock = std::function<qint64()>;
    static qint64 steadyMs();

    explicit FolderNames(FileSystemType fileSystemType = fileSystemTypeOf, Clock clock = steadyMs);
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
        // -1: the folder is not followed.
        int watch = -1;
        Entries entries;
        // The folder's place in m_uses.
        std::list<Identity>::iterator use;
        // Of a folder not followed: its modification time in nanoseconds when it was listed, when
        // that was on m_clock, and when a listing first showed that time.
        qint64 modified = 0;
        qint64 listedAt = 0;
        qint64 modifiedSince = 0;
    };

    // Applies the notices that came since the last lookup.
    void applyNotices();
    // Whether the last listing of a folder not followed answers a lookup of key; modified: the
    // folder's modification time as the lookup found it.
    bool answers(const Folder& folder, qint64 modified, const QString& key) const;
    // The entries of the folder at path, listed now and followed from now on when it can be;
    // empty when it cannot be opened.
    const Entries& list(const QByteArray& path);
    // The folder known by identity, kept from now on, the one looked up last.
    Folder& keep(const Identity& identity);
    // The kept folder's entries, the folder now the one looked up last.
    const Entries& used(Folder& folder);
    // A folder whose watch the system has ended is forgotten; one given back ends its watch.
    void forget(int watch);
    void giveBack(const Identity& identity);
    void drop(const Identity& identity);
    void giveBackAll();

    FileSystemType m_fileSystemType;
    Clock m_clock;
    int m_notices = -1;
    QHash<Identity, Folder> m_folders;
    QHash<int, Identity> m_identityOf;
    // The followed folders, the one looked up last first.
    std::list<Identity> m_uses;
};

} // namespace qm
