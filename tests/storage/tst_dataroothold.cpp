#include "storage/DataRootHold.h"
#include "support/FuseMount.h"
#include "support/MountNamespace.h"
#include "support/OtherServerHold.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Short enough for a test, long enough that a beat is never missed on a loaded machine.
constexpr DataRootHold::Timing Quick{50ms, 1500ms};

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A process of this computer that has ended.
qint64 endedProcess()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    if (!process.waitForFinished())
        return 0;
    return process.processId() > 0 ? process.processId() : 999999;
}

} // namespace

// One data root, one server: the hold file, judged by what it holds and how it beats, works
// where the share passes no lock between computers.
class tst_dataroothold : public QObject {
    Q_OBJECT
public:
    static void initMain() { qm::test::enterOwnMountNamespace(); }

private Q_SLOTS:
    void init();

    void secondServerIsRefused_data();
    void secondServerIsRefused();
    void holdLeftBehindIsTakenOver_data();
    void holdLeftBehindIsTakenOver();
    void beatIsRenewedAndLeavesAnothersHold();
    void unwritableRootIsSaidSo();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

void tst_dataroothold::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_root = m_dir->filePath("root");
    QVERIFY(QDir().mkpath(m_root));
}

void tst_dataroothold::secondServerIsRefused_data()
{
    QTest::addColumn<bool>("twoMounts");
    QTest::newRow("the same folder") << false;
    // Two computers' mounts of one share: bindfs passes no lock from one to the other.
    QTest::newRow("two mounts of one folder") << true;
}

// While a server holds the root another is told which computer holds it and since when, and
// may take it once the first has let go.
void tst_dataroothold::secondServerIsRefused()
{
    QFETCH(bool, twoMounts);
    QString first = m_root;
    QString second = m_root;
    std::unique_ptr<FuseMount> mountA;
    std::unique_ptr<FuseMount> mountB;
    if (twoMounts) {
        if (!qm::test::inOwnMountNamespace())
            QSKIP(qPrintable(qm::test::mountNamespaceProblem()));
        first = m_dir->filePath("a");
        second = m_dir->filePath("b");
        QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
        mountA = std::make_unique<FuseMount>(FuseMount::Bindfs, m_root, first);
        mountB = std::make_unique<FuseMount>(FuseMount::Bindfs, m_root, second);
        QVERIFY2(mountA->error().isEmpty(), qPrintable(mountA->error()));
        QVERIFY2(mountB->error().isEmpty(), qPrintable(mountB->error()));
    }
    DataRootHold::Outcome outcome;
    std::unique_ptr<DataRootHold> hold = DataRootHold::Take(first, outcome, Quick);
    QVERIFY(hold);
    QCOMPARE(outcome.status, DataRootHold::Status::Held);
    const DataRootHold::Holder holder = outcome.holder;
    QVERIFY(QFile::exists(m_root + "/Server.hold"));

    DataRootHold::Outcome refused;
    QVERIFY(!DataRootHold::Take(second, refused, Quick));
    QCOMPARE(refused.status, DataRootHold::Status::HeldElsewhere);
    QCOMPARE(refused.holder.Computer, QSysInfo::machineHostName());
    QCOMPARE(refused.holder.Process, qint64(::getpid()));
    QCOMPARE(refused.holder.Since, holder.Since);
    QVERIFY(refused.holder.Since.isValid());

    hold.reset();
    QVERIFY(!QFile::exists(m_root + "/Server.hold"));
    DataRootHold::Outcome taken;
    QVERIFY(DataRootHold::Take(second, taken, Quick));
    QCOMPARE(taken.status, DataRootHold::Status::Held);
    QVERIFY(!taken.tookOverFrom);
}

void tst_dataroothold::holdLeftBehindIsTakenOver_data()
{
    QTest::addColumn<QString>("computer");
    // -1 for a process of this computer that has ended.
    QTest::addColumn<qint64>("process");
    QTest::addColumn<bool>("beating");
    QTest::addColumn<bool>("taken");
    // Whether the taker watched the file for a beat before it judged.
    QTest::addColumn<bool>("watched");
    QTest::newRow("this computer, its process ended")
        << QSysInfo::machineHostName() << qint64(-1) << false << true << false;
    QTest::newRow("this computer, a process that runs")
        << QSysInfo::machineHostName() << qint64(::getppid()) << false << true << true;
    QTest::newRow("another computer, silent") << "LAB-SERVER" << qint64(4242) << false << true << true;
    QTest::newRow("another computer, beating") << "LAB-SERVER" << qint64(4242) << true << false << true;
}

// A hold whose beat has stopped was left by a server that stopped without closing: it is taken
// over, at once when its process is seen gone on this computer, else once it has been silent for
// as long as a beat may take. One that beats is another server at work.
void tst_dataroothold::holdLeftBehindIsTakenOver()
{
    QFETCH(QString, computer);
    QFETCH(qint64, process);
    QFETCH(bool, beating);
    QFETCH(bool, taken);
    QFETCH(bool, watched);
    const QString path = m_root + "/Server.hold";
    writeBytes(path, otherServerHoldText(computer, process < 0 ? endedProcess() : process));
    std::unique_ptr<OtherServerHold> other =
        beating ? std::make_unique<OtherServerHold>(path, computer, 20ms) : nullptr;
    std::chrono::milliseconds paused{0};
    QElapsedTimer taking;
    taking.start();
    DataRootHold::Outcome outcome;
    std::unique_ptr<DataRootHold> hold =
        DataRootHold::Take(m_root, outcome, Quick, [&](std::chrono::milliseconds time) {
            paused += time;
            std::this_thread::sleep_for(time);
        });
    const qint64 took = taking.elapsed();
    other.reset();
    QCOMPARE(bool(hold), taken);
    if (taken) {
        QCOMPARE(outcome.status, DataRootHold::Status::Held);
        QVERIFY(outcome.tookOverFrom);
        QCOMPARE(outcome.tookOverFrom->Computer, computer);
        QCOMPARE(outcome.tookOverFrom->Since, QDateTime(QDate(2024, 3, 1), QTime(8, 15), Qt::UTC));
        QCOMPARE(DataRootHold::Read(readBytes(path)).Token, outcome.holder.Token);
        QCOMPARE(QDir(m_root).entryList(QDir::Files), QStringList{"Server.hold"});
    } else {
        QCOMPARE(outcome.status, DataRootHold::Status::HeldElsewhere);
        QCOMPARE(outcome.holder.Computer, computer);
        QCOMPARE(DataRootHold::Read(readBytes(path)).Token, QString("elsewhere"));
    }
    if (!watched)
        QCOMPARE(paused, 0ms);
    else if (taken)
        QVERIFY2(took >= Quick.StaleAfter.count(), qPrintable(QString::number(took)));
    else
        QVERIFY(paused > 0ms);
}

// The holder renews its beat while it runs, its Since kept; should another server have taken the
// root meanwhile (it judged this one gone), the beat leaves that hold alone, and so does the
// release.
void tst_dataroothold::beatIsRenewedAndLeavesAnothersHold()
{
    const QString path = m_root + "/Server.hold";
    DataRootHold::Outcome outcome;
    std::unique_ptr<DataRootHold> hold = DataRootHold::Take(m_root, outcome, Quick);
    QVERIFY(hold);
    const QByteArray first = readBytes(path);
    QTRY_VERIFY(readBytes(path) != first);
    const DataRootHold::Holder renewed = DataRootHold::Read(readBytes(path));
    QCOMPARE(renewed.Token, outcome.holder.Token);
    QCOMPARE(renewed.Since, outcome.holder.Since);

    writeBytes(path, otherServerHoldText("LAB-SERVER", 4242));
    QTest::qWait(int(4 * Quick.Beat.count()));
    QCOMPARE(readBytes(path), otherServerHoldText("LAB-SERVER", 4242));
    hold.reset();
    QCOMPARE(readBytes(path), otherServerHoldText("LAB-SERVER", 4242));
}

// A root whose hold file cannot be written is said so, with the file and the error, and not held.
void tst_dataroothold::unwritableRootIsSaidSo()
{
    if (!qm::test::inOwnMountNamespace())
        QSKIP(qPrintable(qm::test::mountNamespaceProblem()));
    const QString mounted = m_dir->filePath("mount");
    QVERIFY(QDir().mkpath(mounted));
    FuseMount fuse(FuseMount::TestFs, m_root, mounted);
    QVERIFY2(fuse.error().isEmpty(), qPrintable(fuse.error()));
    fuse.setFailing(true);
    DataRootHold::Outcome outcome;
    QVERIFY(!DataRootHold::Take(mounted, outcome, Quick));
    QCOMPARE(outcome.status, DataRootHold::Status::Unwritable);
    QCOMPARE(outcome.refusal.File, mounted + "/Server.hold");
    QCOMPARE(outcome.refusal.SystemError, EIO);
    fuse.setFailing(false);
    QVERIFY(!QFile::exists(m_root + "/Server.hold"));
}

QTEST_MAIN(tst_dataroothold)
#include "tst_dataroothold.moc"
