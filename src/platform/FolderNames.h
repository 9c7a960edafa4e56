#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace qm {

// The entries of folders, found whatever their letter case without listing the folder on every
// lookup. A folder is listed on its first lookup and from then on followed through the system's
// change notices (inotify): what this program or any other creates, deletes or moves there is
// applied before each lookup, so a lookup costs the same however many entries the folder holds.
// A folder that cannot be followed (the system has no notices left to give) is listed on every
// lookup. Each thread that looks up has an instance of its own.
class FolderNames {
public:
    FolderNames();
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
    struct Folder {
        QStringList paths;
        // Names folded to one letter case, each with its entries in name order.
        QHash<QString, QStringList> entries;
    };

    // Applies the notices that came since the last lookup.
    void applyNotices();
    // The followed folder at path, listed when it was not followed yet; null when it cannot be
    // followed.
    Folder* follow(const QString& path);
    void forget(int watch);
    void forgetAll();

    int m_notices = -1;
    QHash<int, Folder> m_folders;
    QHash<QString, int> m_watchOfPath;
};

} // namespace qm
