#include "platform/FolderNames.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

#include <cstdio>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qm;

namespace {

// The answer of a fresh listing: the entry equal to name when letter case is ignored, the first
// in name order when there are several.
QString listedMatch(const QString& folder, const QString& name)
{
    QStringList matches;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            matches.append(entry);
    }
    std::sort(matches.begin(), matches.end());
    return matches.value(0);
}

void makeFile(const QString& path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

void makeLink(const QString& target, const QString& path)
{
    QVERIFY2(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0,
             qPrintable(path));
}

// Moved as rename(2) moves, over what to names.
bool moved(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// One change to the tree at root, as a shell would make it: "mkdir P", "touch P", "rm P" (with all
// it holds; a link alone), "mv A B", "ln T P" (P made, or remade in one step, as a link to T).
void runStep(const QString& root, const QString& step)
{
    const QStringList words = step.split(u' ');
    const QString first = root + u'/' + words.value(1);
    const QString second = root + u'/' + words.value(2);
    if (words[0] == u"mkdir") {
        QVERIFY2(QDir().mkdir(first), qPrintable(step));
    } else if (words[0] == u"touch") {
        makeFile(first);
    } else if (words[0] == u"rm") {
        const QFileInfo info(first);
        QVERIFY2(info.isDir() && !info.isSymLink() ? QDir(first).removeRecursively() : QFile::remove(first),
                 qPrintable(step));
    } else if (words[0] == u"mv") {
        QVERIFY2(moved(first, second), qPrintable(step));
    } else if (words[0] == u"ln") {
        makeLink(first, second + QStringLiteral(".new"));
        QVERIFY2(moved(second + QStringLiteral(".new"), second), qPrintable(step));
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

// The folders under root, links to folders followed, and the names their entries have.
void collectTree(const QString& root, QSet<QString>& folders, QSet<QString>& names)
{
    folders.insert(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        names.insert(info.fileName());
        if (info.isDir())
            folders.insert(info.filePath());
    }
}

// What the operator is told of a share: it is listed again at most twice a second, and a file that
// another program puts there is found half a second after it is there.
constexpr int HalfASecond = 500;

// A clock of the test's own for the instances that look up on a share: it stands still until the
// test moves it.
struct ShareClock {
    std::shared_ptr<qint64> ms = std::make_shared<qint64>(0);

    FolderNames::Clock clock() const
    {
        return [ms = ms] { return *ms; };
    }
    void advance(qint64 by) const { *ms += by; }
};

// Lookups as on a share, whose file system tells no changes, on the clock given.
std::unique_ptr<FolderNames> shareLookups(const ShareClock& clock)
{
    return std::make_unique<FolderNames>([](int) -> long { return FUSE_SUPER_MAGIC; }, clock.clock());
}

// The folder's modification time.
timespec modifiedAt(const QString& folder)
{
    struct stat info = {};
    ::stat(QFile::encodeName(folder).constData(), &info);
    return info.st_mtim;
}

bool setModified(const QString& folder, const timespec& time)
{
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    return ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0) == 0;
}

// A folder mounted by a FUSE program at a path of its own, unmounted when it goes; mounted() is
// false where the system has no such program or may not mount.
class FuseMount {
public:
    FuseMount(const QString& program, const QStringList& arguments, const QString& at) : m_at(at)
    {
        // The program mounts, then goes into the background and ends this process.
        QProcess mounting;
        mounting.start(program, arguments);
        m_mounted = mounting.waitForFinished() && mounting.exitStatus() == QProcess::NormalExit &&
                    mounting.exitCode() == 0;
    }
    // Through bindfs.
    FuseMount(const QString& backing, const QString& at)
        : FuseMount(QStringLiteral("bindfs"), {backing, at}, at)
    {
    }
    ~FuseMount()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_at});
    }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;
    bool mounted() const { return m_mounted; }

private:
    QString m_at;
    bool m_mounted = false;
};

// Changes to the tree of answersAsAFreshListing, each a row made by newRow.
void addChanges(const std::function<QTestData&(const char*)>& newRow)
{
    newRow("nothing changed") << QStringList();
    newRow("entries made and removed")
        << QStringList{"touch Sessions/Lab/KIM.txt", "rm Sessions/Lab/Ann.txt", "touch Sessions/Lab/ANN.TXT",
                       "mv Sessions/Room/Row1/Ivy.txt Sessions/Room/Row1/IVY.txt"};
    newRow("a variant made before the others in name order") << QStringList{
        "touch Sessions/Lab/KIM.txt", "touch Sessions/Room/Row2/bo.txt", "touch Sessions/Room/Row2/BO.txt"};
    newRow("one of two variants removed") << QStringList{"rm Sessions/Lab/Kim.txt"};
    newRow("one of two variants moved away") << QStringList{"mv Sessions/Lab/kim.txt Sessions/kim.txt"};
    newRow("parent moved aside and made again") << QStringList{
        "mv Sessions Sessions.week50", "mkdir Sessions", "mkdir Sessions/Lab", "touch Sessions/Lab/KIM.txt"};
    newRow("parent removed and made again")
        << QStringList{"rm Sessions", "mkdir Sessions", "mkdir Sessions/Lab", "touch Sessions/Lab/kIM.txt"};
    newRow("grandparent moved aside and made again")
        << QStringList{"mv Sessions/Room Sessions/Room.old", "mkdir Sessions/Room",
                       "mkdir Sessions/Room/Row1", "touch Sessions/Room/Row1/IVY.txt"};
    newRow("folder moved aside and made again") << QStringList{
        "mv Sessions/Lab Sessions/Lab.old", "mkdir Sessions/Lab", "touch Sessions/Lab/KIM.txt"};
    newRow("folder removed") << QStringList{"rm Sessions/Lab"};
    newRow("folder removed and made again")
        << QStringList{"rm Sessions/Lab", "mkdir Sessions/Lab", "touch Sessions/Lab/KIM.txt"};
    newRow("folder replaced by a file") << QStringList{"rm Sessions/Lab", "touch Sessions/Lab"};
    newRow("folders swapped") << QStringList{"mv Sessions/Room/Row1 Sessions/Room/Row.tmp",
                                             "mv Sessions/Room/Row2 Sessions/Room/Row1",
                                             "mv Sessions/Room/Row.tmp Sessions/Room/Row2"};
    newRow("parent renamed to another letter case") << QStringList{"mv Sessions/Room Sessions/ROOM"};
    newRow("link retargeted") << QStringList{"ln PoolB Sessions/Pool"};
    newRow("link on the parent retargeted") << QStringList{"ln Archive Current"};
    newRow("link removed and a folder made in its place")
        << QStringList{"rm Sessions/Pool", "mkdir Sessions/Pool", "touch Sessions/Pool/kim.TXT"};
    newRow("folder moved away and a link put in its place")
        << QStringList{"mv Sessions/Lab Lab", "ln Lab Sessions/Lab", "touch Lab/KIM.txt"};
}

} // namespace

class tst_foldernames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void answersAsAFreshListing_data();
    void answersAsAFreshListing();
    void foldersOfUntoldFileSystemsAreNotFollowed_data();
    void foldersOfUntoldFileSystemsAreNotFollowed();
    void aShareIsListedAgainOnlyWhenItsListingMayBeStale_data();
    void aShareIsListedAgainOnlyWhenItsListingMayBeStale();
    void aShareChangedAtEveryLookupIsListedOncePerInterval();
    void aFileMadeBehindAFuseMountIsFoundHalfASecondLater();
    void aFileRenamedOnACoarseShareIsFoundWhateverItsClock_data();
    void aFileRenamedOnACoarseShareIsFoundWhateverItsClock();
    void everyNoticeIsAppliedBeforeALookup_data();
    void everyNoticeIsAppliedBeforeALookup();
    void followedFoldersAreBounded();

private:
    // Empty when every lookup of every name of names, in upper and lower case, in every folder
    // of folders answers as a fresh listing; otherwise the first that does not. lookupsInFolders
    // counts the lookups in paths that name a folder.
    QString lookupsAsListed(FolderNames& lookups, const QSet<QString>& folders, const QSet<QString>& names,
                            quint64& lookupsInFolders);
    QString lookupsAsListed(FolderNames& lookups, const QSet<QString>& folders, const QSet<QString>& names);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

void tst_foldernames::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_root = m_dir->path();
}

void tst_foldernames::cleanup()
{
    m_dir.reset();
}

QString tst_foldernames::lookupsAsListed(FolderNames& lookups, const QSet<QString>& folders,
                                         const QSet<QString>& names, quint64& lookupsInFolders)
{
    lookupsInFolders = 0;
    for (const QString& folder : folders) {
        for (const QString& name : names) {
            for (const QString& probe : {name.toUpper(), name.toLower()}) {
                const QString found = lookups.match(folder, probe);
                const QString listed = listedMatch(folder, probe);
                if (found != listed) {
                    return QDir(m_root).relativeFilePath(folder) + u'/' + probe + QStringLiteral(": ") +
                           found + QStringLiteral(" where a listing finds ") + listed;
                }
                lookupsInFolders += QFileInfo(folder).isDir();
            }
        }
    }
    return QString();
}

QString tst_foldernames::lookupsAsListed(FolderNames& lookups, const QSet<QString>& folders,
                                         const QSet<QString>& names)
{
    quint64 lookupsInFolders = 0;
    return lookupsAsListed(lookups, folders, names, lookupsInFolders);
}

void tst_foldernames::answersAsAFreshListing_data()
{
    QTest::addColumn<bool>("share");
    QTest::addColumn<QStringList>("steps");
    for (const bool share : {false, true}) {
        addChanges([share](const char* name) -> QTestData& {
            return QTest::addRow("%s: %s", share ? "share" : "local", name) << share;
        });
    }
}

// Whatever happens to a followed folder or to the folders and links above it, a lookup answers
// as a fresh listing of the folder would, and the lookups that follow again list nothing more.
// On a file system that tells no changes that holds from half a second after the changes on.
void tst_foldernames::answersAsAFreshListing()
{
    QFETCH(bool, share);
    QFETCH(QStringList, steps);
    const QStringList tree = {"mkdir Sessions",
                              "mkdir Sessions/Lab",
                              "touch Sessions/Lab/Kim.txt",
                              "touch Sessions/Lab/kim.txt",
                              "touch Sessions/Lab/Ann.txt",
                              "mkdir Sessions/Room",
                              "mkdir Sessions/Room/Row1",
                              "touch Sessions/Room/Row1/Ivy.txt",
                              "mkdir Sessions/Room/Row2",
                              "touch Sessions/Room/Row2/Bo.txt",
                              "mkdir PoolA",
                              "touch PoolA/Kim.txt",
                              "mkdir PoolB",
                              "touch PoolB/KIM.txt",
                              "touch PoolB/ann.txt",
                              "mkdir Archive",
                              "mkdir Archive/Lab",
                              "touch Archive/Lab/KIM.txt",
                              "ln PoolA Sessions/Pool",
                              "ln Sessions Current"};
    for (const QString& step : tree)
        runStep(m_root, step);

    const ShareClock clock;
    FolderNames lookups(share ? [](int) -> long { return NFS_SUPER_MAGIC; } : FolderNames::fileSystemTypeOf,
                        clock.clock());
    QSet<QString> folders;
    QSet<QString> names = {QStringLiteral("Nobody.txt")};
    collectTree(m_root, folders, names);
    QCOMPARE(lookupsAsListed(lookups, folders, names), QString());

    for (const QString& step : steps)
        runStep(m_root, step);
    clock.advance(HalfASecond);
    collectTree(m_root, folders, names);
    QCOMPARE(lookupsAsListed(lookups, folders, names), QString());
    const quint64 listings = FolderNames::listings();
    QCOMPARE(lookupsAsListed(lookups, folders, names), QString());
    QCOMPARE(FolderNames::listings() - listings, 0u);
}

void tst_foldernames::foldersOfUntoldFileSystemsAreNotFollowed_data()
{
    QTest::addColumn<long>("fileSystem");
    QTest::addColumn<bool>("followed");
    QTest::newRow("NFS") << long(NFS_SUPER_MAGIC) << false;
    QTest::newRow("SMB") << long(SMB_SUPER_MAGIC) << false;
    QTest::newRow("CIFS") << long(CIFS_SUPER_MAGIC) << false;
    QTest::newRow("SMB2") << long(SMB2_SUPER_MAGIC) << false;
    QTest::newRow("FUSE") << long(FUSE_SUPER_MAGIC) << false;
    QTest::newRow("9P") << long(V9FS_MAGIC) << false;
    QTest::newRow("Ceph") << long(CEPH_SUPER_MAGIC) << false;
    QTest::newRow("AFS") << long(AFS_SUPER_MAGIC) << false;
    QTest::newRow("kAFS") << long(AFS_FS_MAGIC) << false;
    QTest::newRow("Coda") << long(CODA_SUPER_MAGIC) << false;
    QTest::newRow("NCP") << long(NCP_SUPER_MAGIC) << false;
    QTest::newRow("OCFS2") << long(OCFS2_SUPER_MAGIC) << false;
    QTest::newRow("GFS2") << long(0x01161970) << false;
    QTest::newRow("Lustre") << long(0x0BD00BD0) << false;
    QTest::newRow("GPFS") << long(0x47504653) << false;
    QTest::newRow("type unknown") << 0L << false;
    QTest::newRow("ext4") << long(EXT4_SUPER_MAGIC) << true;
    QTest::newRow("XFS") << long(XFS_SUPER_MAGIC) << true;
    QTest::newRow("Btrfs") << long(BTRFS_SUPER_MAGIC) << true;
    QTest::newRow("tmpfs") << long(TMPFS_MAGIC) << true;
    QTest::newRow("overlay") << long(OVERLAYFS_SUPER_MAGIC) << true;
}

// A folder on a file system that may change without telling (a share, a FUSE mount) is listed
// again once its listing may be stale; one on a local file system is listed once and then
// followed.
void tst_foldernames::foldersOfUntoldFileSystemsAreNotFollowed()
{
    QFETCH(long, fileSystem);
    QFETCH(bool, followed);
    makeFile(m_root + QStringLiteral("/Kim.txt"));
    const ShareClock clock;
    FolderNames lookups([fileSystem](int) { return fileSystem; }, clock.clock());
    const quint64 listings = FolderNames::listings();
    QCOMPARE(lookups.match(m_root, QStringLiteral("KIM.TXT")), QStringLiteral("Kim.txt"));
    makeFile(m_root + QStringLiteral("/kim.TXT"));
    clock.advance(HalfASecond);
    QCOMPARE(lookups.match(m_root, QStringLiteral("KIM.TXT")), QStringLiteral("Kim.txt"));
    QVERIFY(QFile::remove(m_root + QStringLiteral("/Kim.txt")));
    clock.advance(HalfASecond);
    QCOMPARE(lookups.match(m_root, QStringLiteral("KIM.TXT")), QStringLiteral("kim.TXT"));
    QCOMPARE(FolderNames::listings() - listings, followed ? 1 : 3);
}

void tst_foldernames::aShareIsListedAgainOnlyWhenItsListingMayBeStale_data()
{
    // The coarsest ticks file systems keep times in, as FAT and many a file server do.
    constexpr int Tick = 2000;
    QTest::addColumn<int>("seenForMs");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("keepTime");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("found");
    QTest::addColumn<int>("listings");
    const QStringList none;
    const QString kim = QStringLiteral("Kim.txt");
    QTest::newRow("found, within half a second")
        << 0 << none << false << HalfASecond - 1 << "KIM.TXT" << kim << 0;
    QTest::newRow("found, folder's time seen unchanged over a tick, an hour on")
        << Tick << none << false << 3'600'000 << "KIM.TXT" << kim << 0;
    QTest::newRow("found, folder listed once, an hour on")
        << 0 << none << false << 3'600'000 << "KIM.TXT" << kim << 1;
    QTest::newRow("found, folder's time seen unchanged for less than a tick, at half a second")
        << Tick - HalfASecond << none << false << HalfASecond << "KIM.TXT" << kim << 1;
    QTest::newRow("not found, within half a second")
        << Tick << none << false << HalfASecond - 1 << "NOBODY.TXT" << QString() << 0;
    QTest::newRow("not found, at half a second")
        << Tick << none << false << HalfASecond << "NOBODY.TXT" << QString() << 1;
    QTest::newRow("file made elsewhere, at half a second")
        << Tick << QStringList{"touch Share/Bo.txt"} << false << HalfASecond << "BO.TXT"
        << "Bo.txt" << 1;
    QTest::newRow("file made elsewhere, folder's time kept, at half a second")
        << Tick << QStringList{"touch Share/Bo.txt"} << true << HalfASecond << "BO.TXT"
        << "Bo.txt" << 1;
    QTest::newRow("file removed elsewhere, at half a second")
        << Tick << QStringList{"rm Share/Kim.txt"} << false << HalfASecond << "KIM.TXT" << QString() << 1;
    QTest::newRow("file renamed to another letter case, at half a second")
        << Tick << QStringList{"mv Share/Kim.txt Share/kim.TXT"} << false << HalfASecond << "KIM.TXT"
        << "kim.TXT" << 1;
    QTest::newRow(
        "file renamed in the tick of the folder's time, seen for less than a tick, at half a second")
        << Tick - HalfASecond << QStringList{"mv Share/Kim.txt Share/kim.TXT"} << true << HalfASecond
        << "KIM.TXT"
        << "kim.TXT" << 1;
    QTest::newRow("file removed in the tick of the folder's time, listed once, at half a second")
        << 0 << QStringList{"rm Share/Kim.txt"} << true << HalfASecond << "KIM.TXT" << QString() << 1;
    QTest::newRow("folder replaced, at once")
        << Tick << QStringList{"mv Share Share.old", "mkdir Share", "touch Share/KIM.txt"} << false << 0
        << "kim.txt"
        << "KIM.txt" << 1;
    QTest::newRow("folder replaced by a link, at once")
        << Tick << QStringList{"mkdir Other", "touch Other/kim.txt", "rm Share", "ln Other Share"} << false
        << 0 << "KIM.TXT"
        << "kim.txt" << 1;
}

// A folder on a share keeps its listing, and is listed again at the first lookup the listing may
// answer wrongly: the path names another folder, or half a second after the listing the name is
// not in it, the folder's time has changed, or that time had not been seen unchanged for a whole
// tick when the folder was listed, when a change since would have left it as it was. The folder
// is listed first, and listed again seenForMs later (when not 0) with its time as it was; a change
// that keepTime keeps from moving the folder's time is one within the tick of that time.
void tst_foldernames::aShareIsListedAgainOnlyWhenItsListingMayBeStale()
{
    QFETCH(int, seenForMs);
    QFETCH(QStringList, steps);
    QFETCH(bool, keepTime);
    QFETCH(int, afterMs);
    QFETCH(QString, probe);
    QFETCH(QString, found);
    QFETCH(int, listings);
    const QString share = m_root + QStringLiteral("/Share");
    for (const QString& step : {"mkdir Share", "touch Share/Kim.txt", "touch Share/Ann.txt"})
        runStep(m_root, step);
    // An hour back, so that each change the test makes moves the folder's time, however little
    // time the test takes by the system's clock.
    timespec hourAgo = modifiedAt(share);
    hourAgo.tv_sec -= 3600;
    QVERIFY(setModified(share, hourAgo));
    const ShareClock clock;
    const std::unique_ptr<FolderNames> lookups = shareLookups(clock);
    const quint64 first = FolderNames::listings();
    QCOMPARE(lookups->match(share, QStringLiteral("kim.TXT")), QStringLiteral("Kim.txt"));
    if (seenForMs > 0) {
        clock.advance(seenForMs);
        QCOMPARE(lookups->match(share, QStringLiteral("kim.TXT")), QStringLiteral("Kim.txt"));
    }
    QCOMPARE(FolderNames::listings() - first, seenForMs > 0 ? 2u : 1u);
    const timespec listed = modifiedAt(share);

    for (const QString& step : steps)
        runStep(m_root, step);
    if (keepTime)
        QVERIFY(setModified(share, listed));
    clock.advance(afterMs);
    const quint64 before = FolderNames::listings();
    QCOMPARE(lookups->match(share, probe), found);
    QCOMPARE(FolderNames::listings() - before, quint64(listings));
    QCOMPARE(lookups->match(share, probe), found);
    QCOMPARE(FolderNames::listings() - before, quint64(listings));
}

// As in an exam start with its sessions on a share: every lookup is of a name not there yet, and
// a save then puts the file in the folder. The folder is listed at most twice a second however
// many lookups come, and a file saved is found half a second later.
void tst_foldernames::aShareChangedAtEveryLookupIsListedOncePerInterval()
{
    constexpr int Lookups = 2000;
    constexpr int StepMs = 1;
    const QString share = m_root + QStringLiteral("/Share");
    QVERIFY(QDir().mkdir(share));
    const ShareClock clock;
    const std::unique_ptr<FolderNames> lookups = shareLookups(clock);
    const quint64 before = FolderNames::listings();
    for (int i = 0; i < Lookups; ++i) {
        const QString name = QStringLiteral("Cand%1.txt").arg(i);
        QCOMPARE(lookups->match(share, name.toUpper()), QString());
        makeFile(share + u'/' + name);
        clock.advance(StepMs);
    }
    const quint64 listings = FolderNames::listings() - before;
    QVERIFY2(listings <= quint64(Lookups * StepMs / HalfASecond + 1),
             qPrintable(QStringLiteral("%1 listings for %2 lookups").arg(listings).arg(Lookups)));
    clock.advance(HalfASecond);
    QCOMPARE(lookups->match(share, QStringLiteral("CAND%1.TXT").arg(Lookups - 1)),
             QStringLiteral("Cand%1.txt").arg(Lookups - 1));
}

void tst_foldernames::everyNoticeIsAppliedBeforeALookup_data()
{
    QTest::addColumn<int>("renames");
    // Each rename is two notices of 32 bytes: far more than one read takes.
    QTest::newRow("more than one read holds") << 2000;
    // More notices than the system queues: the rest are lost, and the system says so.
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    QVERIFY(limit.open(QIODevice::ReadOnly));
    const int queued = limit.readAll().trimmed().toInt();
    QVERIFY(queued > 0);
    QTest::newRow("more than the system queues") << queued / 2 + 100;
}

// A file renamed many times between two lookups is found under its last name, every notice read
// however many came, or the folder listed again when some were lost.
void tst_foldernames::everyNoticeIsAppliedBeforeALookup()
{
    QFETCH(int, renames);
    if (renames > 1 << 20)
        QSKIP("The system queues too many notices to make more here.");
    const auto path = [this](int i) -> QString { return m_root + QStringLiteral("/f%1").arg(i); };
    makeFile(path(0));
    FolderNames lookups;
    QCOMPARE(lookups.match(m_root, QStringLiteral("F0")), QStringLiteral("f0"));
    for (int i = 0; i < renames; ++i)
        QVERIFY(moved(path(i), path(i + 1)));
    QCOMPARE(lookups.match(m_root, QStringLiteral("F%1").arg(renames)), QStringLiteral("f%1").arg(renames));
    QCOMPARE(lookups.match(m_root, QStringLiteral("F0")), QString());
}

// Through a real FUSE mount: lookups in quick succession list the folder at most twice a second,
// and a file made in the folder behind the mount, where no lookup through the mount sees it made,
// is found by a lookup half a second after it was made.
void tst_foldernames::aFileMadeBehindAFuseMountIsFoundHalfASecondLater()
{
    const QString backing = m_root + QStringLiteral("/Backing");
    const QString share = m_root + QStringLiteral("/Share");
    QVERIFY(QDir().mkdir(backing));
    QVERIFY(QDir().mkdir(share));
    for (int i = 0; i < 1000; ++i)
        makeFile(backing + QStringLiteral("/Cand%1.txt").arg(i));
    const FuseMount mount(backing, share);
    if (!mount.mounted())
        QSKIP("bindfs could not mount a folder here.");
    const int opened = ::open(QFile::encodeName(share).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(opened >= 0);
    const long fileSystem = FolderNames::fileSystemTypeOf(opened);
    ::close(opened);
    QCOMPARE(fileSystem, long(FUSE_SUPER_MAGIC));
    const ShareClock clock;
    FolderNames lookups(FolderNames::fileSystemTypeOf, clock.clock());

    // One lookup each 5 ms for a second.
    constexpr int Lookups = 200;
    constexpr int StepMs = 5;
    const quint64 before = FolderNames::listings();
    for (int i = 0; i < Lookups; ++i) {
        QCOMPARE(lookups.match(share, QStringLiteral("CAND%1.TXT").arg(i)),
                 QStringLiteral("Cand%1.txt").arg(i));
        clock.advance(StepMs);
    }
    const quint64 listings = FolderNames::listings() - before;
    QVERIFY2(listings <= quint64(Lookups * StepMs / HalfASecond + 1),
             qPrintable(QStringLiteral("%1 listings in %2 ms").arg(listings).arg(Lookups * StepMs)));

    makeFile(backing + QStringLiteral("/Late.txt"));
    clock.advance(HalfASecond);
    QCOMPARE(lookups.match(share, QStringLiteral("late.TXT")), QStringLiteral("Late.txt"));
}

void tst_foldernames::aFileRenamedOnACoarseShareIsFoundWhateverItsClock_data()
{
    QTest::addColumn<int>("behindMs");
    QTest::newRow("clocks agree") << 0;
    QTest::newRow("share 1 s behind") << 1000;
    QTest::newRow("share 5 s behind") << 5000;
    QTest::newRow("share 3 s ahead") << -3000;
}

// Through a FUSE mount whose times come in two-second ticks by a clock of its own, as an old file
// server's may: a file made there and found, then renamed to another letter case by another
// program within the same tick, which leaves the folder's time as it was, is found under its new
// name half a second after the rename and from then on, whatever the share's clock says against
// this machine's.
void tst_foldernames::aFileRenamedOnACoarseShareIsFoundWhateverItsClock()
{
    QFETCH(int, behindMs);
    constexpr qint64 TickMs = 2000;
    const QString backing = m_root + QStringLiteral("/Backing");
    const QString share = m_root + QStringLiteral("/Share");
    QVERIFY(QDir().mkdir(backing));
    QVERIFY(QDir().mkdir(share));
    makeFile(backing + QStringLiteral("/Ann.txt"));
    const FuseMount mount(QStringLiteral(QUILL_COARSE_TIMES_FS),
                          {backing, share, QString::number(TickMs), QString::number(behindMs)}, share);
    if (!mount.mounted())
        QSKIP("A FUSE folder could not be mounted here.");
    const ShareClock clock;
    FolderNames lookups(FolderNames::fileSystemTypeOf, clock.clock());
    // How far the share's clock is into its tick.
    const auto intoTick = [behindMs] {
        const qint64 shareMs = QDateTime::currentMSecsSinceEpoch() - behindMs;
        return ((shareMs % TickMs) + TickMs) % TickMs;
    };

    // Another round when the rename came in a later tick than the file, as it may on a busy
    // machine: the folder's time then tells the rename.
    bool inOneTick = false;
    for (int round = 0; round < 10 && !inOneTick; ++round) {
        const QString made = QStringLiteral("t%1.txt").arg(round);
        const QString renamed = made.toUpper();
        // Late in a tick, where this machine's clock is already two seconds past the start of the
        // tick when the share runs a second or more behind it: compared with this machine's
        // clock, the folder's time would look long settled.
        QVERIFY(qm::test::waitFor([&] { return intoTick() >= 1200 && intoTick() < 1500; }));
        makeFile(backing + u'/' + made);
        const timespec madeAt = modifiedAt(share);
        QCOMPARE(lookups.match(share, renamed), made);
        clock.advance(HalfASecond);
        QCOMPARE(lookups.match(share, renamed), made);
        constexpr int RenamedAfterMs = 300;
        clock.advance(RenamedAfterMs);
        QVERIFY(moved(backing + u'/' + made, backing + u'/' + renamed));
        const timespec renamedAt = modifiedAt(share);
        inOneTick = madeAt.tv_sec == renamedAt.tv_sec && madeAt.tv_nsec == renamedAt.tv_nsec;
        qint64 sinceRename = 0;
        for (const qint64 afterMs : {600, 1500, 3000, 10000}) {
            clock.advance(afterMs - sinceRename);
            sinceRename = afterMs;
            const QString found = lookups.match(share, made);
            QVERIFY2(found == renamed,
                     qPrintable(QStringLiteral("%1 ms after the rename: \"%2\" where \"%3\" is")
                                    .arg(afterMs)
                                    .arg(found, renamed)));
        }
    }
}

namespace {

// The inotify watches this process holds, as the system counts them.
int watchesHeld()
{
    int watches = 0;
    const QStringList opened = QDir(QStringLiteral("/proc/self/fdinfo")).entryList(QDir::Files);
    for (const QString& fd : opened) {
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (info.open(QIODevice::ReadOnly))
            watches += int(info.readAll().count("inotify wd:"));
    }
    return watches;
}

} // namespace

// However many folders are looked up, at most MaxFollowed are followed: the one looked up
// longest ago is given back, and listed again at its next lookup, with what changed meanwhile.
// A folder removed gives its place back at once.
void tst_foldernames::followedFoldersAreBounded()
{
    constexpr int Max = FolderNames::MaxFollowed;
    const auto folder = [this](int i) -> QString { return m_root + QStringLiteral("/PC%1").arg(i); };
    for (int i = 0; i < Max + 2; ++i) {
        QVERIFY(QDir().mkdir(folder(i)));
        makeFile(folder(i) + QStringLiteral("/Kim.txt"));
    }
    const int watchesBefore = watchesHeld();
    FolderNames lookups;
    const auto listedBy = [&](const QList<int>& looked) -> quint64 {
        const quint64 listings = FolderNames::listings();
        for (const int i : looked) {
            const QString found = lookups.match(folder(i), QStringLiteral("kim.TXT"));
            if (found != listedMatch(folder(i), QStringLiteral("kim.TXT")))
                return quint64(-1);
        }
        return FolderNames::listings() - listings;
    };
    const auto range = [](int from, int to) {
        QList<int> numbers;
        for (int i = from; i <= to; ++i)
            numbers.append(i);
        return numbers;
    };

    QCOMPARE(listedBy(range(0, Max - 1)), quint64(Max));
    QCOMPARE(watchesHeld() - watchesBefore, Max);
    QCOMPARE(listedBy(range(0, Max - 1)), 0u);

    // PC0 looked up again, PC1 is the one looked up longest ago.
    QCOMPARE(listedBy({0, Max}), 1u);
    QCOMPARE(watchesHeld() - watchesBefore, Max);
    QCOMPARE(listedBy(QList<int>{0} + range(2, Max)), 0u);

    makeFile(folder(1) + QStringLiteral("/KIM.txt"));
    QCOMPARE(lookups.match(folder(1), QStringLiteral("kim.txt")), QStringLiteral("KIM.txt"));
    QCOMPARE(listedBy(range(2, Max)), 0u);
    QCOMPARE(watchesHeld() - watchesBefore, Max);

    // PC2 looked up last, then removed: the next folder followed takes its place.
    QCOMPARE(listedBy({2}), 0u);
    QVERIFY(QDir(folder(2)).removeRecursively());
    QCOMPARE(listedBy({Max + 1}), 1u);
    QCOMPARE(listedBy(QList<int>{1} + range(3, Max + 1)), 0u);
    QCOMPARE(watchesHeld() - watchesBefore, Max);
}

QTEST_GUILESS_MAIN(tst_foldernames)
#include "tst_foldernames.moc"
