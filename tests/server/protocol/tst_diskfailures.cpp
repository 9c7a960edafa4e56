#include "platform/AnsiText.h"
#include "server/console/ServerConsole.h"
#include "server/console/SysTray.h"
#include "storage/QlmDB.h"
#include "storage/TestDBFunctions.h"
#include "support/ConsoleFixture.h"
#include "support/DiskFiller.h"
#include "support/FuseMount.h"
#include "support/MountNamespace.h"
#include "support/MsgBoxScript.h"
#include "support/TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString StatusOK = QStringLiteral("Status->OK");
const QString Password = QStringLiteral("secret");
const QString NewPassword = QStringLiteral("fresh");

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QString report(const QString& statement, const QString& answer, const QString& id,
               const QString& survey = "0")
{
    return QStringList{statement, answer, "True", "1", id, survey, "False"}.join(u'|');
}

QString firstValue(const QString& sql)
{
    auto rows = QlmDB::OpenQuery(sql);
    return rows && !rows->IsEOF() ? rows->Text(0) : QString();
}

// A data root on a file system the test mounted, and the folder that holds its files as the disk
// has them, to look at while the mount fails.
struct MountedRoot {
    QTemporaryDir place;
    std::unique_ptr<TmpfsMount> tmpfs;
    std::unique_ptr<FuseMount> fuse;
    DiskFiller filler;
    QString mountPoint;
    QString backing;

    QString error() const
    {
        return tmpfs ? tmpfs->error() : fuse ? fuse->error() : QStringLiteral("no mount");
    }
    // Where the fixture's file is on the disk itself.
    QString onDisk(const QString& path) const
    {
        return backing + u'/' + QDir(mountPoint).relativeFilePath(path);
    }
};

// "full": a 6 MiB tmpfs; "failing": the test file system, which can answer EIO. options go to
// the test file system.
std::unique_ptr<MountedRoot> mountRoot(const QString& disk, const QStringList& options = {})
{
    auto root = std::make_unique<MountedRoot>();
    root->mountPoint = root->place.filePath("mount");
    QDir().mkpath(root->mountPoint);
    if (disk == "full") {
        root->backing = root->mountPoint;
        root->tmpfs = std::make_unique<TmpfsMount>(root->mountPoint, 6 * 1024 * 1024);
    } else {
        root->backing = root->place.filePath("backing");
        QDir().mkpath(root->backing);
        root->fuse = std::make_unique<FuseMount>(FuseMount::TestFs, root->backing, root->mountPoint, options);
    }
    return root;
}

} // namespace

// The writes whose replies tell a client that something is kept, on a disk that is really full and
// on one that answers EIO: the client hears that it was not, nothing that was kept is lost, the
// operator is told while it lasts, the room is still served, and the same request succeeds once
// the disk is well again.
class tst_diskfailures : public QObject {
    Q_OBJECT
public:
    // Before the application and its threads: the mounts are the test's own.
    static void initMain() { qm::test::enterOwnMountNamespace(); }

private Q_SLOTS:
    void init();
    void cleanup();

    void writesThatAnswerAClient_data();
    void writesThatAnswerAClient();
    void journalsOnAShareThatRefusesAppending();
    void saveReplacesAFileAReaderHoldsOpen_data();
    void saveReplacesAFileAReaderHoldsOpen();

private:
    // Logs Ann on with her password, takes T1, answers and saves question 1, answers question 2.
    std::unique_ptr<LoopbackClient> annMidTest(ConsoleFixture& fixture);
    std::unique_ptr<LoopbackClient> logOn(ConsoleFixture& fixture, const QString& password);
    MsgBoxScript m_boxes;
};

void tst_diskfailures::init()
{
    if (!qm::test::inOwnMountNamespace())
        QSKIP(qPrintable(qm::test::mountNamespaceProblem()));
}

void tst_diskfailures::cleanup()
{
    QUILL_VERIFY_BOXES(m_boxes);
}

std::unique_ptr<LoopbackClient> tst_diskfailures::logOn(ConsoleFixture& fixture, const QString& password)
{
    std::unique_ptr<LoopbackClient> client = fixture.guest();
    if (!client)
        return nullptr;
    client->send("Login", "PC1/Ann", password);
    return client->nextRequest() == "Status->LoginSuccess" ? std::move(client) : nullptr;
}

std::unique_ptr<LoopbackClient> tst_diskfailures::annMidTest(ConsoleFixture& fixture)
{
    std::unique_ptr<LoopbackClient> client = logOn(fixture, Password);
    if (!client)
        return nullptr;
    client->send("GetTest", "T1");
    if (client->nextRequest() != "TestData")
        return nullptr;
    for (const auto& [request, data] :
         {std::pair<QString, QString>{"Question#", report("One", "a", "Q#1", "1")},
          {"Session->Save", ""},
          {"Question#", report("Two", "b", "Q#2")}}) {
        client->send(request, "1", data);
        if (client->nextRequest() != StatusOK)
            return nullptr;
    }
    return client;
}

void tst_diskfailures::writesThatAnswerAClient_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("kept");
    // What the operator is told is not being kept, and the error.
    QTest::addColumn<QString>("notKept");
    QTest::addColumn<QString>("error");
    struct Write {
        const char* request;
        const char* arguments;
        const char* data;
        const char* refused;
        const char* kept;
        const char* notKept;
    };
    static constexpr Write Writes[] = {
        {"Session->Save", "", "", "Error->SessionNotSaved", "Status->OK", "saved sessions"},
        {"TestScore", "8", "10", "Error->ScoreNotRecorded", "Status->OK", "scores"},
        {"TestScoreCustom", "", "Pass", "Error->ScoreNotRecorded", "Status->OK", "scores"},
        {"ChangePWD", "fresh", "", "Error->PWDNotChanged", "Status->PWDChanged", "changed passwords"},
        {"Login", "PC2/Newbie", "", "Error->LoginFailed", "Status->LoginSuccess",
         "users admitted on the fly"},
    };
    for (const auto& [disk, error] : {std::pair<QString, QString>{"full", "No space left on device"},
                                      {"failing", "Input/output error"}}) {
        for (const Write& write : Writes)
            QTest::addRow("%s, %s", write.request, qPrintable(disk))
                << disk << write.request << write.arguments << write.data << write.refused << write.kept
                << write.notKept << error;
    }
}

void tst_diskfailures::writesThatAnswerAClient()
{
    QFETCH(QString, disk);
    QFETCH(QString, request);
    QFETCH(QString, arguments);
    QFETCH(QString, data);
    QFETCH(QString, refused);
    QFETCH(QString, kept);
    QFETCH(QString, notKept);
    QFETCH(QString, error);
    const std::unique_ptr<MountedRoot> mounted = mountRoot(disk);
    QVERIFY2(mounted->error().isEmpty(), qPrintable(mounted->error()));
    ConsoleFixture fixture(mounted->mountPoint);
    QVERIFY2(fixture.error().isEmpty(), qPrintable(fixture.error()));
    ServerConsole& console = fixture.console();
    console.InitTrayIcon();
    fixture.addUser("Ann", TestDBFunctions::HashPassword(Password), "Students");
    fixture.addTest("T1", "Test One", {"Students"});
    writeBytes(fixture.root().filePath("Tests/T1.txt"), "Line one\r\n");
    const QString sessionFile = mounted->onDisk(fixture.root().filePath("Sessions/Ann.txt"));
    const bool logon = request == "Login";
    std::unique_ptr<LoopbackClient> ann = annMidTest(fixture);
    QVERIFY(ann);
    const QByteArray saved = readBytes(sessionFile);
    QVERIFY(saved.endsWith("One|a|Q#1|False\r\n"));
    const QString scoresShown = fixture.row("Ann").value(ServerConsole::ColScores);

    if (disk == "full")
        QVERIFY(mounted->filler.fill(mounted->mountPoint) > 0);
    else
        mounted->fuse->setFailing(true);
    if (logon)
        console.AllowAnyUser = true;
    std::unique_ptr<LoopbackClient> newcomer = logon ? fixture.guest() : nullptr;
    LoopbackClient& asking = logon ? *newcomer : *ann;
    asking.send(request, arguments, data);
    QCOMPARE(asking.nextRequest(), refused);
    // The room is served all the same.
    ann->send("NOOP");
    QCOMPARE(ann->nextRequest(), QString("NOOP->OK"));
    // What was kept is as it was: the live session, its saved file, the score count.
    const UsersClass::UserPtr user = console.UserData().Item("Ann");
    QCOMPARE(user->QuizDat->Count(), 2);
    QCOMPARE(user->NoOfScores, qint16(0));
    QCOMPARE(fixture.row("Ann").value(ServerConsole::ColScores), scoresShown);
    QVERIFY(TestDBFunctions::PasswordMatches(user->Password, Password));
    QVERIFY(!console.UserData().UserExists("Newbie"));
    QCOMPARE(readBytes(sessionFile), saved);
    // The operator is told, in the status line and the tray tip, without a box.
    QVERIFY(console.DataRootNotice->isVisibleTo(&console));
    const QString notice = console.DataRootNotice->text();
    QVERIFY2(notice.startsWith("The data root cannot be written: " + mounted->mountPoint) &&
                 notice.contains(": " + error + ". ") && notice.contains(notKept),
             qPrintable(notice));
    QTRY_VERIFY2(console.IconEvent->TrayTip().contains("\nThe data root cannot be written. Not being kept: "),
                 qPrintable(console.IconEvent->TrayTip()));
    // The close while the disk refuses leaves the saved file whole as well.
    ann->close();
    if (newcomer)
        newcomer->close();
    QTRY_VERIFY(!user->IsConnected());
    QCOMPARE(readBytes(sessionFile), saved);

    if (disk == "full")
        mounted->filler.free();
    else
        mounted->fuse->setFailing(false);
    QCOMPARE(firstValue("SELECT count(*) FROM Scores"), QString("0"));
    QVERIFY(TestDBFunctions::PasswordMatches(firstValue("SELECT Password FROM Users WHERE Username = 'Ann'"),
                                             Password));
    QCOMPARE(firstValue("SELECT count(*) FROM Users WHERE Username = 'Newbie'"), QString("0"));

    // The candidate comes back to the session it had, and the same request now succeeds.
    ann = logOn(fixture, Password);
    QVERIFY(ann);
    ann->send("GetTest", "T1");
    const std::optional<MessageFrame> test = ann->next();
    QVERIFY(test && test->Arguments == "1");
    ann->send("GetSession");
    const std::optional<MessageFrame> session = ann->next();
    QVERIFY(session && session->Data.endsWith("<BR>One|a|Q#1|False<BR>"));
    ann->send("Question#", "2", report("Two", "b", "Q#2"));
    QCOMPARE(ann->nextRequest(), StatusOK);
    newcomer = logon ? fixture.guest() : nullptr;
    LoopbackClient& again = logon ? *newcomer : *ann;
    again.send(request, arguments, data);
    QCOMPARE(again.nextRequest(), kept);
    QTRY_VERIFY2(console.DataRootNotice->isHidden(), qPrintable(console.DataRootNotice->text()));
    QTRY_VERIFY2(!console.IconEvent->TrayTip().contains("data root"),
                 qPrintable(console.IconEvent->TrayTip()));

    if (request == "Session->Save")
        QVERIFY(readBytes(sessionFile).endsWith("Two|b|Q#2|False\r\n"));
    if (request.startsWith("TestScore")) {
        QCOMPARE(firstValue("SELECT count(*) FROM Scores"), QString("1"));
        QCOMPARE(user->NoOfScores, qint16(1));
        QVERIFY(!QFile::exists(sessionFile));
    }
    if (request == "ChangePWD")
        QVERIFY(TestDBFunctions::PasswordMatches(
            firstValue("SELECT Password FROM Users WHERE Username = 'Ann'"), NewPassword));
    if (logon)
        QCOMPARE(firstValue("SELECT count(*) FROM Users WHERE Username = 'Newbie'"), QString("1"));
}

// An SMB share's client answers EIO to an open of an existing file for appending: the score and
// survey lines go to the files' ends all the same, and nothing needs telling.
void tst_diskfailures::journalsOnAShareThatRefusesAppending()
{
    const std::unique_ptr<MountedRoot> mounted = mountRoot("failing", {"--refuse-append"});
    QVERIFY2(mounted->error().isEmpty(), qPrintable(mounted->error()));
    ConsoleFixture fixture(mounted->mountPoint);
    QVERIFY2(fixture.error().isEmpty(), qPrintable(fixture.error()));
    fixture.addUser("Ann", TestDBFunctions::HashPassword(Password), "Students");
    fixture.addTest("T1", "Test One", {"Students"});
    const std::unique_ptr<LoopbackClient> ann = logOn(fixture, Password);
    QVERIFY(ann);
    for (const char* score : {"7", "8", "9"}) {
        ann->send("GetTest", "T1");
        QCOMPARE(ann->nextRequest(), QString("TestData"));
        ann->send("Question#", "1", report("Rate it", score, "Q#1", "1"));
        QCOMPARE(ann->nextRequest(), StatusOK);
        ann->send("TestScore", score, "10");
        QCOMPARE(ann->nextRequest(), StatusOK);
    }
    const QStringList scores = qm::fromAnsi(readBytes(fixture.root().filePath("Scores.txt"))).split("\r\n");
    QCOMPARE(scores.size(), 4);
    QVERIFY(scores[2].endsWith("|Test One|9|10"));
    QCOMPARE(qm::fromAnsi(readBytes(fixture.root().filePath("Surveys.txt"))).count("|T1|Rate it|"), 3);
    QVERIFY(fixture.console().DataRootNotice->isHidden());
}

void tst_diskfailures::saveReplacesAFileAReaderHoldsOpen_data()
{
    QTest::addColumn<QString>("busyReplace");
    QTest::newRow("the move is refused") << "--busy-replace=refuse";
    QTest::newRow("the old file is removed, the move refused") << "--busy-replace=unlink";
}

// A file server may refuse to replace a file that a reader holds open, and may remove it first:
// the save is tried again until the reader lets go, and the session file is the old one or the
// new one all along, never a staged copy alone.
void tst_diskfailures::saveReplacesAFileAReaderHoldsOpen()
{
    QFETCH(QString, busyReplace);
    const std::unique_ptr<MountedRoot> mounted = mountRoot("failing", {busyReplace});
    QVERIFY2(mounted->error().isEmpty(), qPrintable(mounted->error()));
    ConsoleFixture fixture(mounted->mountPoint);
    QVERIFY2(fixture.error().isEmpty(), qPrintable(fixture.error()));
    fixture.addUser("Ann", TestDBFunctions::HashPassword(Password), "Students");
    fixture.addTest("T1", "Test One", {"Students"});
    const std::unique_ptr<LoopbackClient> ann = annMidTest(fixture);
    QVERIFY(ann);
    const QString sessionFile = fixture.root().filePath("Sessions/Ann.txt");

    // Another computer's logon reads the file while the save is made, and lets go a moment later.
    auto reader = std::make_unique<QFile>(sessionFile);
    QVERIFY(reader->open(QIODevice::ReadOnly));
    QTimer::singleShot(100, [&reader] { reader.reset(); });
    ann->send("Session->Save");
    QCOMPARE(ann->nextRequest(), StatusOK);
    QVERIFY(!reader);
    QVERIFY(readBytes(sessionFile).endsWith("Two|b|Q#2|False\r\n"));
    QCOMPARE(QDir(mounted->onDisk(fixture.root().filePath("Sessions"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{"Ann.txt"});
}

QTEST_MAIN(tst_diskfailures)
#include "tst_diskfailures.moc"
