#include "platform/RegistryStore.h"
#include "server/console/ServerConsole.h"
#include "server/protocol/RegionalDateTime.h"
#include "storage/DataRootHold.h"
#include "storage/QlmDB.h"
#include "support/FuseMount.h"
#include "support/MountNamespace.h"
#include "support/MsgBoxScript.h"
#include "support/OtherServerHold.h"
#include "support/TempDataRoot.h"
#include "support/TempRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <csignal>

using namespace std::chrono_literals;

namespace {

const QString SettingsKey = QStringLiteral("Software\\Morvantel Inc\\Quillmere");

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// One data root, one server, seen from the start-up: a second server on a root that another
// holds, on this computer or another through a share, says which and since when and does not
// start; a hold left by a server that was killed is taken over; a root that cannot be read just
// after a crash is looked at again for a while, and named with its error.
class tst_sharedroot : public QObject {
    Q_OBJECT
public:
    static void initMain() { qm::test::enterOwnMountNamespace(); }

private Q_SLOTS:
    void init();
    void cleanup();

    void secondServerOnTheRootDoesNotStart_data();
    void secondServerOnTheRootDoesNotStart();
    void killedServersHoldIsTakenOver();
    void unreadableRootIsLookedAtAgain_data();
    void unreadableRootIsLookedAtAgain();

private:
    // The data root through two mounts of one folder, as two computers see one share.
    bool mountTwice();
    // The program itself, serving the root through the first mount.
    bool startProgram();
    std::unique_ptr<ServerConsole> makeConsole(const QString& root);

    std::unique_ptr<TempRegistry> m_registry;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TempDataRoot> m_root;
    std::unique_ptr<FuseMount> m_mountA;
    std::unique_ptr<FuseMount> m_mountB;
    QString m_rootA;
    QString m_rootB;
    QProcess m_program;
    std::optional<int> m_ended;
    MsgBoxScript m_boxes;
};

void tst_sharedroot::init()
{
    if (!qm::test::inOwnMountNamespace())
        QSKIP(qPrintable(qm::test::mountNamespaceProblem()));
    m_registry = std::make_unique<TempRegistry>();
    QVERIFY(m_registry->isValid());
    qputenv("QUILLMERE_CLIENT_PORT", "0");
    qputenv("QUILLMERE_AGENT_PORT", "0");
    ServerConsole::SettingsKeyPath = SettingsKey;
    m_ended.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(m_dir->filePath("share")));
    m_root = std::make_unique<TempDataRoot>(m_dir->filePath("share"));
    QVERIFY2(m_root->isValid(), qPrintable(m_root->error()));
}

void tst_sharedroot::cleanup()
{
    QlmDB::CloseDatabase();
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished();
    }
    m_mountB.reset();
    m_mountA.reset();
    m_root.reset();
    m_dir.reset();
    qunsetenv("QUILLMERE_CLIENT_PORT");
    qunsetenv("QUILLMERE_AGENT_PORT");
    m_registry.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

bool tst_sharedroot::mountTwice()
{
    const QString share = m_dir->filePath("share");
    const QString relative = QDir(share).relativeFilePath(m_root->path());
    for (auto [mount, point, root] :
         {std::tuple{&m_mountA, QString("a"), &m_rootA}, {&m_mountB, QString("b"), &m_rootB}}) {
        const QString mountPoint = m_dir->filePath(point);
        QDir().mkpath(mountPoint);
        *mount = std::make_unique<FuseMount>(FuseMount::Bindfs, share, mountPoint);
        if (!(*mount)->error().isEmpty()) {
            qWarning("%s", qPrintable((*mount)->error()));
            return false;
        }
        *root = mountPoint + u'/' + relative;
    }
    return true;
}

bool tst_sharedroot::startProgram()
{
    const QString settings = m_dir->filePath("program.ini");
    QFile file(settings);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("[Software\\Morvantel Inc\\Quillmere]\nServerRoot=" + m_rootA.toUtf8() +
               "\nShowInTray=False\n");
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUILLMERE_REGISTRY", settings);
    env.insert("QUILLMERE_CLIENT_PORT", "0");
    env.insert("QUILLMERE_AGENT_PORT", "0");
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program.start(QStringLiteral(QUILL_PROGRAM), {});
    if (!m_program.waitForStarted())
        return false;
    // It holds the root once its hold file names its process.
    const QString hold = DataRootHold::FilePath(m_rootA);
    return qm::test::waitFor([&] {
               return DataRootHold::Read(readBytes(hold)).Process == m_program.processId() ||
                      m_program.state() == QProcess::NotRunning;
           }) &&
           m_program.state() == QProcess::Running;
}

std::unique_ptr<ServerConsole> tst_sharedroot::makeConsole(const QString& root)
{
    qm::RegistryStore().createKey(SettingsKey);
    auto console = std::make_unique<ServerConsole>();
    console->ProgramFolder = root;
    console->EndProgram = [this](int code) { m_ended = code; };
    return console;
}

void tst_sharedroot::secondServerOnTheRootDoesNotStart_data()
{
    QTest::addColumn<bool>("elsewhere");
    QTest::newRow("the program on this computer") << false;
    QTest::newRow("a server on another computer") << true;
}

void tst_sharedroot::secondServerOnTheRootDoesNotStart()
{
    QFETCH(bool, elsewhere);
    QVERIFY(mountTwice());
    std::unique_ptr<OtherServerHold> other;
    if (elsewhere)
        other = std::make_unique<OtherServerHold>(DataRootHold::FilePath(m_rootA), "LAB-SERVER", 100ms);
    else
        QVERIFY(startProgram());
    QTRY_VERIFY(QFile::exists(DataRootHold::FilePath(m_rootB)));
    const DataRootHold::Holder holder = DataRootHold::Read(readBytes(DataRootHold::FilePath(m_rootB)));
    QCOMPARE(holder.Computer, elsewhere ? QString("LAB-SERVER") : QSysInfo::machineHostName());
    m_boxes.expect("The data root " + m_rootB + " is in use by the server on " + holder.Computer + " since " +
                   RegionalDateTime::ToText(holder.Since.toLocalTime()) +
                   ". Only one server may use a data root at a time.");

    const std::unique_ptr<ServerConsole> console = makeConsole(m_rootB);
    QVERIFY(!console->Form_Load());
    QCOMPARE(m_ended, std::optional<int>(1));
    QVERIFY(!QlmDB::IsOpen());
    QCOMPARE(DataRootHold::Read(readBytes(DataRootHold::FilePath(m_rootA))).Token, holder.Token);
    if (!elsewhere)
        QCOMPARE(m_program.state(), QProcess::Running);
}

// A server killed leaves its hold behind: the next one, on this computer, sees its process gone,
// takes the root over at once and says so in the log.
void tst_sharedroot::killedServersHoldIsTakenOver()
{
    QVERIFY(mountTwice());
    QVERIFY(startProgram());
    const DataRootHold::Holder killed = DataRootHold::Read(readBytes(DataRootHold::FilePath(m_rootA)));
    m_program.kill();
    QVERIFY(m_program.waitForFinished());
    QVERIFY(QFile::exists(DataRootHold::FilePath(m_rootB)));

    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable("The data root " + m_rootB + " was held by the server on " +
                                    killed.Computer + " since " +
                                    RegionalDateTime::ToText(killed.Since.toLocalTime()) +
                                    ", which stopped without closing; this server has taken it over."));
    QElapsedTimer starting;
    starting.start();
    const std::unique_ptr<ServerConsole> console = makeConsole(m_rootB);
    QVERIFY(console->Form_Load());
    QVERIFY2(starting.elapsed() < DataRootHold::DefaultTiming.StaleAfter.count(),
             qPrintable(QString::number(starting.elapsed())));
    QCOMPARE(DataRootHold::Read(readBytes(DataRootHold::FilePath(m_rootA))).Process,
             qint64(QCoreApplication::applicationPid()));
}

void tst_sharedroot::unreadableRootIsLookedAtAgain_data()
{
    QTest::addColumn<bool>("heals");
    QTest::newRow("for a second") << true;
    QTest::newRow("for good") << false;
}

// Just after a crash a share may answer EIO to a look at Users.txt for about a second: the
// start-up looks again for a while, and goes on once the share answers; a root that stays
// unreadable is named with its error, not taken for one that is not there.
void tst_sharedroot::unreadableRootIsLookedAtAgain()
{
    QFETCH(bool, heals);
    const QString share = m_dir->filePath("share");
    const QString mountPoint = m_dir->filePath("failing");
    QVERIFY(QDir().mkpath(mountPoint));
    FuseMount fuse(FuseMount::TestFs, share, mountPoint);
    QVERIFY2(fuse.error().isEmpty(), qPrintable(fuse.error()));
    const QString root = mountPoint + u'/' + QDir(share).relativeFilePath(m_root->path());
    fuse.setFailing(true);
    std::thread healer;
    if (heals) {
        healer = std::thread([&fuse] {
            std::this_thread::sleep_for(1s);
            fuse.setFailing(false);
        });
    } else {
        m_boxes.expect(
            "The data root cannot be read: " + root +
            "/Users.txt: Input/output error. Start the server again once the disk or the share answers.");
    }
    QElapsedTimer starting;
    starting.start();
    const std::unique_ptr<ServerConsole> console = makeConsole(root);
    const bool started = console->Form_Load();
    const qint64 took = starting.elapsed();
    if (healer.joinable())
        healer.join();
    fuse.setFailing(false);
    QCOMPARE(started, heals);
    QCOMPARE(console->ServerRoot, root);
    if (heals) {
        QVERIFY(QlmDB::IsOpen());
        QVERIFY(took >= 1000);
    } else {
        QCOMPARE(m_ended, std::optional<int>(1));
        QVERIFY(!QlmDB::IsOpen());
        QVERIFY2(took >= ServerConsole::ReadRetries.count(), qPrintable(QString::number(took)));
        QVERIFY(qm::RegistryStore().value(SettingsKey, "ServerRoot").isEmpty());
    }
    // The console goes, and the database with it, before the file system does.
    QlmDB::CloseDatabase();
}

QTEST_MAIN(tst_sharedroot)
#include "tst_sharedroot.moc"
