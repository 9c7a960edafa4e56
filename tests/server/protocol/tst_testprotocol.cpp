#include "platform/AnsiText.h"
#include "server/console/ServerConsole.h"
#include "server/protocol/RegionalDateTime.h"
#include "storage/QlmDB.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"
#include "support/OtherEditorsFiles.h"
#include "support/SyncWorkerSeam.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

const QString StatusOK = QStringLiteral("Status->OK");
const QByteArray TestFile = "Line one\r\nLine two\r\n";

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// The CR LF of a text as it travels in a data line.
QString onWire(const QByteArray& text)
{
    return QString::fromLatin1(text).replace(QStringLiteral("\r\n"), QStringLiteral("<BR>"));
}

// A report of "Question#": statement and answer escaped, then correct, weight, ID, survey, skipped.
QString report(const QString& statement, const QString& answer, const QString& id,
               const QString& survey = "0", const QString& skipped = "False", const QString& correct = "True")
{
    return QStringList{statement, answer, correct, QStringLiteral("1"), id, survey, skipped}.join(u'|');
}

// The rows of table Scores as another program reading the file finds them.
int scoreRowsElsewhere(const QString& databasePath)
{
    int rows = -1;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        other.setDatabaseName(databasePath);
        if (other.open()) {
            QSqlQuery query(QStringLiteral("SELECT count(*) FROM Scores"), other);
            rows = query.next() ? query.value(0).toInt() : -1;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return rows;
}

} // namespace

class tst_testprotocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void getTest_data();
    void getTest();
    void testFileTravelsLineByLine_data();
    void testFileTravelsLineByLine();
    void requestsWithoutAUserAreIgnored();
    void savedSessionFlagNeedsTheExactTest_data();
    void savedSessionFlagNeedsTheExactTest();
    void sessionFileAfterProgressAndSave();
    void resumeAfterReconnecting();
    void closeSettlesTheSession_data();
    void closeSettlesTheSession();
    void scoredAttemptIsNotOfferedAgain_data();
    void scoredAttemptIsNotOfferedAgain();
    void malformedReportsAreIgnored_data();
    void malformedReportsAreIgnored();
    void scoreLinesAndRows();
    void customScore();
    void scoreNamesTheUsersOwnTest();
    void failedScoreInsertShowsNoBoxAndCountsNothing();
    void scoreWaitsForEverySyncItAnnounces_data();
    void scoreWaitsForEverySyncItAnnounces();
    void journalThatCannotBeWrittenIsShownUntilALineIsKept();
    void saveIsOnDiskInOrderBeforeTheReply();
    void failedSaveIsShownAndNotLogged_data();
    void failedSaveIsShownAndNotLogged();
    void namesWithFoldersLeaveOtherSessionsAlone_data();
    void namesWithFoldersLeaveOtherSessionsAlone();
    void nextLogonReadsTheSaveUnderWay();
    void scoreIsInTheFileWhenTheClientHears_data();
    void scoreIsInTheFileWhenTheClientHears();
    void journalsCannotBeForged();
    void pauseFollowsTheReply_data();
    void pauseFollowsTheReply();
    void tableScanStepsCountWholeTableReadsOnly_data();
    void tableScanStepsCountWholeTableReadsOnly();
    void candidatesRequestsReadNoTableWhole_data();
    void candidatesRequestsReadNoTableWhole();
    void aScanAmongARequestsStatementsIsSeen_data();
    void aScanAmongARequestsStatementsIsSeen();

private:
    // Through the client, name logs on, takes T1, answers, saves, scores and logs out; true when
    // each was answered as it should be.
    bool takeTestOne(LoopbackClient& client, const QString& name);
    // 200 more users, half of them in "Students", each with a group, a test, a score and a log
    // row of its own, so that a statement that reads a whole table takes steps through it.
    void addOthers();
    // A client logged on as name (any-user mode, so no password is needed).
    std::unique_ptr<LoopbackClient> logOn(const QString& name);
    // Sends the request and expects "Status->OK".
    bool ok(LoopbackClient& client, const QString& request, const QString& arguments = {},
            const QString& data = {});
    UsersClass::UserPtr user(const QString& name) { return m_fixture->console().UserData().Item(name); }
    QString sessionPath(const QString& name)
    {
        return m_fixture->root().filePath("Sessions/" + name + ".txt");
    }
    // Logs on, takes test T1 and answers its first question.
    std::unique_ptr<LoopbackClient> startTest(const QString& name);
    // "Test Session" log entries "Session saved ..." of the user.
    int savedEntries(const QString& name) const
    {
        return int(m_fixture->logRows().filter(name + "|Test Session|Session saved").size());
    }

    std::unique_ptr<ConsoleFixture> m_fixture;
    MsgBoxScript m_boxes;
};

void tst_testprotocol::init()
{
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_fixture->error().isEmpty(), qPrintable(m_fixture->error()));
    m_fixture->console().AllowAnyUser = true;
    m_fixture->addUser("Ann", "*", "Students");
    m_fixture->addUser("Root", "*", "Admins");
    m_fixture->addTest("T1", "Test One", {"Students"});
    m_fixture->addTest("T10", "Test Ten", {"Students"});
    m_fixture->addTest("T2", "Test Two");
    writeBytes(m_fixture->root().filePath("Tests/T1.txt"), TestFile);
    writeBytes(m_fixture->root().filePath("Tests/T2.txt"), TestFile);
}

void tst_testprotocol::cleanup()
{
    m_fixture.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

void tst_testprotocol::addOthers()
{
    for (int i = 0; i < 200; ++i) {
        const QString other = QStringLiteral("Other%1").arg(i);
        const QString group = QStringLiteral("Group%1").arg(i);
        const QString test = QStringLiteral("X%1").arg(i);
        QlmDB::ExecuteSQL("INSERT INTO Users (Username, Password, [Group]) VALUES (?, '*', ?)",
                          {other, i % 2 ? QStringLiteral("Students") : group});
        QlmDB::ExecuteSQL("INSERT INTO Tests (TestID, Name) VALUES (?, ?)", {test, test});
        QlmDB::ExecuteSQL("INSERT INTO TestPermissions (TestID, [Group]) VALUES (?, 'Students')", {test});
        QlmDB::ExecuteSQL("INSERT INTO Groups ([Group], Description, CanMonitor) VALUES (?, '', 0)", {group});
        QlmDB::ExecuteSQL("INSERT INTO Scores ([User], TestID, Score, Score2) VALUES (?, 'Extra', 1, 2)",
                          {other});
        QlmDB::ExecuteSQL("INSERT INTO ServerLog ([User], Catagory, Entry) VALUES (?, 'Test Start', 'x')",
                          {other});
    }
}

void tst_testprotocol::tableScanStepsCountWholeTableReadsOnly_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("scans");
    QTest::newRow("a column without an index") << "SELECT Username FROM Users WHERE Password = ?"
                                               << "*" << true;
    QTest::newRow("a log entry's text") << "SELECT ID FROM ServerLog WHERE Entry = ?"
                                        << "x" << true;
    QTest::newRow("a user by name") << "SELECT Password FROM Users WHERE Username = ?"
                                    << "Other7" << false;
    QTest::newRow("a test's permissions")
        << "SELECT [Group] FROM TestPermissions WHERE [Group] = 'Students' AND TestID = ?"
        << "X7" << false;
}

// The count the guard below holds to nothing rises for a statement that reads a whole table, and
// only for such a one.
void tst_testprotocol::tableScanStepsCountWholeTableReadsOnly()
{
    QFETCH(QString, sql);
    QFETCH(QString, value);
    QFETCH(bool, scans);
    addOthers();
    const quint64 before = QlmDB::TableScanSteps();
    const auto rows = QlmDB::OpenQuery(sql, {value});
    QVERIFY(rows && !rows->IsEOF());
    if (scans)
        QVERIFY(QlmDB::TableScanSteps() > before);
    else
        QCOMPARE(QlmDB::TableScanSteps(), before);
}

void tst_testprotocol::candidatesRequestsReadNoTableWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("user of the directory") << "Ann";
    QTest::newRow("user made at the logon") << "Newcomer";
}

// Whatever the tables hold, a candidate's requests from the logon to the close find their rows
// along indexes: none steps through a whole table.
void tst_testprotocol::candidatesRequestsReadNoTableWhole()
{
    QFETCH(QString, name);
    m_fixture->addGroup("Students", false);
    user("Default")->Group = "Students";
    addOthers();
    const std::unique_ptr<LoopbackClient> client = m_fixture->guest();
    QVERIFY(client);
    const quint64 before = QlmDB::TableScanSteps();
    QVERIFY(takeTestOne(*client, name));
    QCOMPARE(QlmDB::TableScanSteps(), before);
    QTRY_VERIFY(m_fixture->logRows().contains(name + "|Test Finish|User has completed test `T1`."));
}

bool tst_testprotocol::takeTestOne(LoopbackClient& client, const QString& name)
{
    client.send("Login", "PC1/" + name);
    if (client.nextRequest() != QStringLiteral("Status->LoginSuccess"))
        return false;
    client.send("GetTest", "T1");
    if (client.nextRequest() != QStringLiteral("TestData"))
        return false;
    if (!ok(client, "Question#", "1", report("One", "a", "Q#1")) ||
        !ok(client, "Session->VariableChange", "V", "1") || !ok(client, "Session->Save") ||
        !ok(client, "TestScore", "8", "10") || !ok(client, "LogOut", "PC1/" + name))
        return false;
    client.close();
    return qm::test::waitFor([&] { return !user(name)->IsConnected(); });
}

void tst_testprotocol::aScanAmongARequestsStatementsIsSeen_data()
{
    QTest::addColumn<QString>("index");
    QTest::newRow("a group by name") << "GroupsByName";
    QTest::newRow("a user by name") << "UsersByName";
    QTest::newRow("a test's permissions") << "PermissionsByGroupAndTest";
}

// The guard above sees a statement that reads a whole table wherever it stands among those of a
// request: with one of the indexes gone, the same requests count steps, though each request ends
// with statements that find their rows by key.
void tst_testprotocol::aScanAmongARequestsStatementsIsSeen()
{
    QFETCH(QString, index);
    m_fixture->addGroup("Students", false);
    addOthers();
    QlmDB::ExecuteSQL("DROP INDEX " + index);
    QVERIFY(!QlmDB::TakeErrorFlag());
    const std::unique_ptr<LoopbackClient> client = m_fixture->guest();
    QVERIFY(client);
    const quint64 before = QlmDB::TableScanSteps();
    QVERIFY(takeTestOne(*client, QStringLiteral("Ann")));
    QVERIFY(QlmDB::TableScanSteps() > before);
}

std::unique_ptr<LoopbackClient> tst_testprotocol::logOn(const QString& name)
{
    std::unique_ptr<LoopbackClient> client = m_fixture->guest();
    if (!client)
        return nullptr;
    client->send("Login", "PC1/" + name);
    return client->nextRequest() == QStringLiteral("Status->LoginSuccess") ? std::move(client) : nullptr;
}

std::unique_ptr<LoopbackClient> tst_testprotocol::startTest(const QString& name)
{
    std::unique_ptr<LoopbackClient> client = logOn(name);
    if (!client)
        return nullptr;
    client->send("GetTest", "T1");
    if (client->nextRequest() != QStringLiteral("TestData") ||
        !ok(*client, "Question#", "1", report("One", "a", "Q#1")))
        return nullptr;
    return client;
}

bool tst_testprotocol::ok(LoopbackClient& client, const QString& request, const QString& arguments,
                          const QString& data)
{
    client.send(request, arguments, data);
    return client.nextRequest() == StatusOK;
}

void tst_testprotocol::getTest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("testId");
    QTest::addColumn<bool>("permitted");
    QTest::newRow("granted to the group") << "Ann"
                                          << "T1" << true;
    QTest::newRow("not granted") << "Ann"
                                 << "T2" << false;
    QTest::newRow("Admins take any test") << "Root"
                                          << "T2" << true;
    QTest::newRow("file found whatever the case") << "Root"
                                                  << "t1" << true;
    QTest::newRow("parent folder, even for Admins") << "Root"
                                                    << "../Tests/T1" << false;
    QTest::newRow("control character, even for Admins") << "Root" << QString("T1\x01") << false;
    QTest::newRow("NUL, even for Admins") << "Root" << QString("T1") + QChar(0) + "x" << false;
}

void tst_testprotocol::getTest()
{
    QFETCH(QString, name);
    QFETCH(QString, testId);
    QFETCH(bool, permitted);
    const std::unique_ptr<LoopbackClient> client = logOn(name);
    QVERIFY(client);
    user(name)->QuizDat->ByID("Q#1");
    const QStringList rowBefore = m_fixture->row(name);

    client->send("GetTest", testId);
    const std::optional<MessageFrame> reply = client->next();
    QVERIFY(reply);
    if (!permitted) {
        QCOMPARE(*reply, (MessageFrame{"Error->OpenTestDenied", testId, ""}));
        QVERIFY(client->silentFor(100));
        QCOMPARE(user(name)->CurTest, QString());
        QCOMPARE(user(name)->QuizDat->Count(), 1);
        QCOMPARE(m_fixture->row(name), rowBefore);
        QVERIFY(!m_fixture->logRows().join('\n').contains("Test Start"));
        return;
    }
    QCOMPARE(*reply, (MessageFrame{"TestData", "", onWire(TestFile)}));
    QCOMPARE(user(name)->CurTest, testId);
    QCOMPARE(user(name)->QuizDat->Count(), 0);
    QCOMPARE(m_fixture->row(name)[ServerConsole::ColTest], testId);
    QTRY_COMPARE(m_fixture->row(name)[ServerConsole::ColLastAction], QString("Started Test"));
    QTRY_VERIFY(m_fixture->logRows().contains(name + "|Test Start|user has started test `" + testId + "`."));
}

void tst_testprotocol::testFileTravelsLineByLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("lines ended") << QByteArray("A\r\nB\r\n") << QByteArray("A<BR>B<BR>");
    QTest::newRow("last line open") << QByteArray("A\r\nB") << QByteArray("A<BR>B<BR>");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("blank lines") << QByteArray("A\r\n\r\n\r\nB\r\n") << QByteArray("A<BR><BR><BR>B<BR>");
    QTest::newRow("lone LF and CR in lines")
        << QByteArray("A\nB\rC\r\r\nD") << QByteArray("A\nB\rC\r<BR>D<BR>");
    QTest::newRow("LF ends") << QByteArray("A\nB\rC\n") << QByteArray("A<BR>B\rC<BR>");
    QTest::newRow("CR ends") << QByteArray("A\rB\nC") << QByteArray("A<BR>B\nC<BR>");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{HEADER}|T\r\n")
                                     << QByteArray("{HEADER}|T<BR>");
    QTest::newRow("code page") << QByteArray("caf\xE9 \x80 \x9F\r\n") << QByteArray("caf\xE9 \x80 \x9F<BR>");

    // Test files that other editors wrote or added to reach the client with every question on a
    // line of its own, a text after a byte-order mark in Windows-1252.
    const QByteArray header = "{HEADER}|Other editors|0|60|1|0|0|0|3";
    const QByteArray one = "Q#0|One|1|1|1||a|b||||0|0|0";
    const QByteArray two = "Q#1|Two|1|2|1||x;2;False|||||3|0|0";
    const QByteArray three = "Q#2|Three|2|1|1||a|b||||0|0|0";
    const QByteArray sent = header + "<BR>" + one + "<BR>" + two + "<BR>" + three + "<BR>";
    QTest::newRow("LF, the last line ended by CR LF")
        << header + "\n" + one + "\n" + two + "\n" + three + "\r\n"
        << sent;
    QTest::newRow("CR LF, two lines added with LF")
        << header + "\r\n" + one + "\r\n" + two + "\n" + three + "\n"
        << sent;
    QTest::newRow("CR LF, an LF in a statement, two lines added with LF")
        << header + "\r\nQ#0|On\ne|1|1|1||a|b||||0|0|0\r\n" + two + "\n" + three + "\n"
        << header + "<BR>Q#0|On\ne|1|1|1||a|b||||0|0|0<BR>" + two + "<BR>" + three + "<BR>";
    // U+2603, a snowman, is no character of Windows-1252.
    const QByteArray utf8 =
        "\xEF\xBB\xBF{HEADER}|Caf\xC3\xA9|0|60|1|0|0|0|3\r\n"
        "Q#0|Caf\xC3\xA9 or th\xC3\xA9?|1|1|1||Oui \xE2\x82\xAC|\xE2\x98\x83||||0|0|0\r\n" +
        two + "\r\n" + three + "\r\n";
    const QByteArray ansi =
        "{HEADER}|Caf\xE9|0|60|1|0|0|0|3<BR>Q#0|Caf\xE9 or th\xE9?|1|1|1||Oui \x80|?||||0|0|0<BR>" + two +
        "<BR>" + three + "<BR>";
    QTest::newRow("UTF-8 after a byte-order mark") << utf8 << ansi;
    QTest::newRow("UTF-8 after a byte-order mark, LF") << QByteArray(utf8).replace("\r\n", "\n") << ansi;
    for (const OtherEditorsFile& other : otherEditorsFiles())
        QTest::newRow(other.name) << other.file << QByteArray(other.lines).replace("\r\n", "<BR>");
}

// The test file reaches the client line by line, each line ended by CR LF and its bytes as they
// stand, its lines cut as the test editor cuts them: a file from another system, which ends its
// lines with LF or CR alone or starts with a byte-order mark, reaches it as the editor would
// save it.
void tst_testprotocol::testFileTravelsLineByLine()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, data);
    writeBytes(m_fixture->root().filePath("Tests/T1.txt"), file);
    const std::unique_ptr<LoopbackClient> client = logOn("Ann");
    QVERIFY(client);
    client->send("GetTest", "T1");
    const std::optional<MessageFrame> reply = client->next();
    QVERIFY(reply);
    QCOMPARE(reply->Request, QStringLiteral("TestData"));
    QCOMPARE(reply->Arguments, QString());
    // Line by line, so that a question lost inside another line shows as such.
    QCOMPARE(reply->Data.split(MessageFrame::LineBreak.toString()),
             qm::fromAnsi(data).split(MessageFrame::LineBreak.toString()));
}

void tst_testprotocol::requestsWithoutAUserAreIgnored()
{
    const std::unique_ptr<LoopbackClient> client = m_fixture->connectClient();
    QVERIFY(client);
    for (const char* request : {"GetTest", "GetSession", "Question#", "Session->Save", "TestScore"})
        client->send(request, "T1", report("a", "b", "Q#1"));
    QVERIFY(client->silentFor(200));
    QVERIFY(!QFile::exists(m_fixture->root().filePath("Scores.txt")));

    const std::unique_ptr<LoopbackClient> ann = logOn("Ann");
    QVERIFY(ann);
    ann->send("RemoveTestFromUser");
    QVERIFY(ann->silentFor(150));
}

void tst_testprotocol::savedSessionFlagNeedsTheExactTest_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("firstLine");
    QTest::addColumn<QString>("flag");
    QTest::newRow("same test") << "Ann" << QByteArray("CurQuestion=Q#1;Test=T1") << "1";
    QTest::newRow("longer test ID") << "Ann" << QByteArray("CurQuestion=Q#1;Test=T10") << "";
    QTest::newRow("other letter case") << "Ann" << QByteArray("CurQuestion=Q#1;Test=t1") << "";
    QTest::newRow("file named in other case") << "ann" << QByteArray("CurQuestion=Q#1;Test=T1") << "1";
}

void tst_testprotocol::savedSessionFlagNeedsTheExactTest()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, firstLine);
    QFETCH(QString, flag);
    writeBytes(sessionPath(fileName), firstLine + "\r\n{VARIABLES}|:|\r\n");
    const std::unique_ptr<LoopbackClient> client = logOn("Ann");
    QVERIFY(client);
    client->send("GetTest", "T1");
    const std::optional<MessageFrame> reply = client->next();
    QVERIFY(reply);
    QCOMPARE(reply->Request, QString("TestData"));
    QCOMPARE(reply->Arguments, flag);
}

void tst_testprotocol::sessionFileAfterProgressAndSave()
{
    const std::unique_ptr<LoopbackClient> client = logOn("Ann");
    QVERIFY(client);
    client->send("GetTest", "T1");
    QCOMPARE(client->nextRequest(), QString("TestData"));
    QVERIFY(ok(*client, "Question#", "1", report("Two %64 three%CRfour", "x", "Q#1")));
    QVERIFY(ok(*client, "Question#", "2", report("Second", "y", "Q#2", "0", "True")));
    // A second report of the same question replaces its answer.
    QVERIFY(ok(*client, "Question#", "1", report("Two %64 three%CRfour", "z", "Q#1")));
    QVERIFY(ok(*client, "Session->VariableChange", "Tries", "2"));
    QVERIFY(ok(*client, "Session->VariableChange", "Name", "Bo"));
    QVERIFY(ok(*client, "Session->VariableChange", "Tries", "3"));
    QVERIFY(ok(*client, "Session->Save"));

    QCOMPARE(readBytes(sessionPath("Ann")), QByteArray("CurQuestion=Q#1;Test=T1\r\n"
                                                       "{VARIABLES}|:|Name=Bo|:|Tries=3\r\n"
                                                       "Two %64 three%CRfour|z|Q#1|False\r\n"
                                                       "Second|y|Q#2|True\r\n"));
    QCOMPARE(m_fixture->row("Ann")[ServerConsole::ColNumber], QString("1"));
    QCOMPARE(user("Ann")->CurQuestionStatement, QString("Two | three\r\nfour"));
    QTRY_VERIFY(m_fixture->logRows().contains("Ann|Test Session|Session saved for test `T1`."));
}

void tst_testprotocol::resumeAfterReconnecting()
{
    {
        const std::unique_ptr<LoopbackClient> first = logOn("Ann");
        QVERIFY(first);
        first->send("GetTest", "T1");
        QCOMPARE(first->nextRequest(), QString("TestData"));
        QVERIFY(ok(*first, "Question#", "1", report("One", "a", "Q#1", "1")));
        QVERIFY(ok(*first, "Question#", "2", report("Two", "b", "Q#2", "0", "True")));
        QVERIFY(ok(*first, "Session->VariableChange", "Tries", "2"));
        first->close();
    }
    // The close saved the live session.
    QTRY_VERIFY(!user("Ann")->IsConnected());
    const QByteArray saved("CurQuestion=Q#2;Test=T1\r\n{VARIABLES}|:|Tries=2\r\nOne|a|Q#1|False\r\n"
                           "Two|b|Q#2|True\r\n");
    QTRY_COMPARE(readBytes(sessionPath("Ann")), saved);

    // As after a restart: nothing in memory.
    user("Ann")->QuizDat->ClearQuestions();
    user("Ann")->QuizDat->ClearVariables();
    const std::unique_ptr<LoopbackClient> second = logOn("Ann");
    QVERIFY(second);
    second->send("GetTest", "T1");
    std::optional<MessageFrame> reply = second->next();
    QVERIFY(reply);
    QCOMPARE(reply->Arguments, QString("1"));
    second->send("GetSession");
    reply = second->next();
    QVERIFY(reply);
    QCOMPARE(*reply, (MessageFrame{"SessionData", "", onWire(saved)}));

    const std::shared_ptr<Questions> set = user("Ann")->QuizDat;
    QCOMPARE(set->Count(), 2);
    QCOMPARE(set->ByID("Q#1")->Statement, QString("One"));
    QCOMPARE(set->ByID("Q#1")->CurrentAnswer2, QString("a"));
    QCOMPARE(set->ByID("Q#2")->Skipped, true);
    QCOMPARE(set->VariableValue("Tries"), QString("2"));
    QTRY_VERIFY(m_fixture->logRows().contains("Ann|Test Session|Session retrieved for test `T1`."));
}

void tst_testprotocol::closeSettlesTheSession_data()
{
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<bool>("fileStays");
    QTest::newRow("dropped right after GetTest") << QStringList{"GetTest"} << true;
    QTest::newRow("dropped after restoring") << QStringList{"GetTest", "GetSession"} << true;
    QTest::newRow("scored") << QStringList{"GetTest", "TestScore"} << false;
    QTest::newRow("scored with custom text") << QStringList{"GetTest", "TestScoreCustom"} << false;
    QTest::newRow("scored, then a new test begun") << QStringList{"GetTest", "TestScore", "GetTest"} << false;
}

// A session file goes only once its test was scored: an empty session may be one the client
// has not restored yet.
void tst_testprotocol::closeSettlesTheSession()
{
    QFETCH(QStringList, requests);
    QFETCH(bool, fileStays);
    const QByteArray saved = "CurQuestion=Q#1;Test=T1\r\n{VARIABLES}|:|\r\nOne|a|Q#1|False\r\n";
    writeBytes(sessionPath("Ann"), saved);
    {
        const std::unique_ptr<LoopbackClient> client = logOn("Ann");
        QVERIFY(client);
        for (const QString& request : requests) {
            client->send(request, request == "GetTest" ? "T1" : "5", "10");
            QVERIFY(client->next());
        }
        // The restored question is what the close would save again: take it out.
        user("Ann")->QuizDat->ClearQuestions();
        client->close();
    }
    QTRY_VERIFY(!user("Ann")->IsConnected());
    QCOMPARE(QFile::exists(sessionPath("Ann")), fileStays);
    if (fileStays)
        QCOMPARE(readBytes(sessionPath("Ann")), saved);
}

void tst_testprotocol::scoredAttemptIsNotOfferedAgain_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("data");
    QTest::newRow("score") << "TestScore"
                           << "8"
                           << "10";
    QTest::newRow("custom score") << "TestScoreCustom"
                                  << ""
                                  << "Pass";
}

// A score ends the attempt: its saved session is offered neither to the same connection nor,
// after a drop, to the next logon.
void tst_testprotocol::scoredAttemptIsNotOfferedAgain()
{
    QFETCH(QString, request);
    QFETCH(QString, arguments);
    QFETCH(QString, data);
    {
        const std::unique_ptr<LoopbackClient> client = logOn("Ann");
        QVERIFY(client);
        client->send("GetTest", "T1");
        QCOMPARE(client->nextRequest(), QString("TestData"));
        QVERIFY(ok(*client, "Question#", "1", report("One", "a", "Q#1")));
        QVERIFY(ok(*client, "Session->Save"));
        QVERIFY(QFile::exists(sessionPath("Ann")));
        QVERIFY(ok(*client, request, arguments, data));
        QVERIFY(!QFile::exists(sessionPath("Ann")));

        client->send("GetTest", "T1");
        std::optional<MessageFrame> reply = client->next();
        QVERIFY(reply);
        QCOMPARE(reply->Request, QString("TestData"));
        QCOMPARE(reply->Arguments, QString());
        client->send("GetSession");
        reply = client->next();
        QVERIFY(reply);
        QCOMPARE(*reply, (MessageFrame{"SessionData", "", ""}));
        QCOMPARE(user("Ann")->QuizDat->Count(), 0);
        client->close();
    }
    QTRY_VERIFY(!user("Ann")->IsConnected());
    QVERIFY(!QFile::exists(sessionPath("Ann")));

    const std::unique_ptr<LoopbackClient> again = logOn("Ann");
    QVERIFY(again);
    again->send("GetTest", "T1");
    const std::optional<MessageFrame> reply = again->next();
    QVERIFY(reply);
    QCOMPARE(reply->Arguments, QString());
}

void tst_testprotocol::malformedReportsAreIgnored_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("six fields") << "s|a|True|1|Q#1|0" << false;
    QTest::newRow("correct not a truth value") << "s|a|maybe|1|Q#1|0|False" << false;
    QTest::newRow("survey not an integer") << "s|a|True|1|Q#1|x|False" << false;
    QTest::newRow("survey beyond 16 bits") << "s|a|True|1|Q#1|40000|False" << false;
    QTest::newRow("skipped not a truth value") << "s|a|True|1|Q#1|0|" << false;
    QTest::newRow("truth in other case and numbers") << "s|a|tRUE|1|Q#1|1|-1" << true;
    QTest::newRow("eight fields") << "s|a|0|1|Q#1|0|false|more" << true;
}

void tst_testprotocol::malformedReportsAreIgnored()
{
    QFETCH(QString, data);
    QFETCH(bool, accepted);
    const std::unique_ptr<LoopbackClient> client = logOn("Ann");
    QVERIFY(client);
    client->send("Question#", "4", data);
    if (!accepted) {
        QVERIFY(client->silentFor(150));
        QCOMPARE(user("Ann")->QNumb, QString());
        QCOMPARE(user("Ann")->QuizDat->Count(), 0);
        QCOMPARE(m_fixture->row("Ann")[ServerConsole::ColNumber], QString());
        return;
    }
    QCOMPARE(client->nextRequest(), StatusOK);
    QCOMPARE(user("Ann")->QNumb, QString("4"));
    QCOMPARE(user("Ann")->QuizDat->Count(), 1);
}

void tst_testprotocol::scoreLinesAndRows()
{
    const std::unique_ptr<LoopbackClient> client = logOn("Ann");
    QVERIFY(client);
    const qint16 scoresBefore = user("Ann")->NoOfScores;
    client->send("GetTest", "T1");
    QCOMPARE(client->nextRequest(), QString("TestData"));
    QVERIFY(ok(*client, "Question#", "1", report("Plain", "p", "Q#1")));
    QVERIFY(ok(*client, "Question#", "2", report("Liked it", "Yes%70 a lot", "Q#2", "1")));
    QVERIFY(ok(*client, "Question#", "3", report("Comments", "None", "Q#3", "1")));
    QVERIFY(ok(*client, "TestScore", "8", "10"));

    const QStringList scores =
        qm::fromAnsi(readBytes(m_fixture->root().filePath("Scores.txt"))).split("\r\n");
    QCOMPARE(scores.size(), 2);
    const QStringList fields = scores[0].split('|');
    QCOMPARE(fields.size(), 5);
    QCOMPARE(fields[0], QString("Ann"));
    QVERIFY(RegionalDateTime::FromText(fields[1]).isValid());
    QCOMPARE(fields.mid(2), (QStringList{"Test One", "8", "10"}));

    const QStringList surveys =
        qm::fromAnsi(readBytes(m_fixture->root().filePath("Surveys.txt"))).split("\r\n");
    QCOMPARE(surveys.size(), 3);
    QCOMPARE(surveys[0].split('|').mid(2), (QStringList{"T1", "Liked it", "Yes, a lot"}));
    QCOMPARE(surveys[1].split('|').mid(2), (QStringList{"T1", "Comments", "None"}));

    auto rows = QlmDB::OpenQuery("SELECT [User], TestID, Score, Score2 FROM Scores");
    QVERIFY(rows && !rows->IsEOF());
    QCOMPARE(rows->Text(0) + '|' + rows->Text(1) + '|' + rows->Text(2) + '|' + rows->Text(3),
             QString("Ann|Test One|8|10"));
    QCOMPARE(user("Ann")->NoOfScores, qint16(scoresBefore + 1));
    QCOMPARE(m_fixture->row("Ann")[ServerConsole::ColScores], QString::number(scoresBefore + 1));
    QCOMPARE(user("Ann")->QuizDat->Count(), 0);
    QCOMPARE(user("Ann")->CurTest, QString("T1"));
    QTRY_VERIFY(m_fixture->logRows().contains("Ann|Test Finish|User has completed test `T1`."));
}

void tst_testprotocol::customScore()
{
    const std::unique_ptr<LoopbackClient> client = logOn("Ann");
    QVERIFY(client);
    client->send("GetTest", "T1");
    QCOMPARE(client->nextRequest(), QString("TestData"));
    QVERIFY(ok(*client, "TestScoreCustom", "ignored", "Pass"));
    const QStringList fields =
        qm::fromAnsi(readBytes(m_fixture->root().filePath("Scores.txt"))).split("\r\n").first().split('|');
    QCOMPARE(fields.size(), 5);
    QCOMPARE(fields.mid(2), (QStringList{"Test One", "CustomScore", "Pass"}));
    auto rows = QlmDB::OpenQuery("SELECT TestID, ScoreCustom FROM Scores");
    QVERIFY(rows && !rows->IsEOF());
    QCOMPARE(rows->Text(0) + '|' + rows->Text(1), QString("Test One|Pass"));
    QCOMPARE(user("Ann")->NoOfScores, qint16(1));
    QTRY_VERIFY(m_fixture->logRows().contains("Ann|Test Finish|User has completed test `T1`."));
}

// The list's "Test" cell shows the watched test of a monitor; the score names the test taken.
void tst_testprotocol::scoreNamesTheUsersOwnTest()
{
    m_fixture->addGroup("Proctors", true);
    m_fixture->addUser("Pat", "*", "Proctors");
    m_fixture->addTest("T3", "Test Three", {"Proctors"});
    const std::unique_ptr<LoopbackClient> client = logOn("Pat");
    QVERIFY(client);
    client->send("GetTest", "T3");
    QCOMPARE(client->nextRequest(), QString("TestData"));
    client->send("AdminListenTest", "T1", "");
    QTRY_COMPARE(m_fixture->row("Pat")[ServerConsole::ColTest], QString("T1"));
    QVERIFY(ok(*client, "TestScore", "1", "2"));
    QVERIFY(qm::fromAnsi(readBytes(m_fixture->root().filePath("Scores.txt"))).contains("|Test Three|1|2"));
}

// A score the database refuses (it is no number) is not recorded, and the client hears so; the
// attempt goes on as it was: its session and saved file stay, nothing is counted or journalled.
void tst_testprotocol::failedScoreInsertShowsNoBoxAndCountsNothing()
{
    QSignalSpy balloons(&m_fixture->console(), &ServerConsole::BalloonRequested);
    const std::unique_ptr<LoopbackClient> client = startTest("Ann");
    QVERIFY(client);
    QVERIFY(ok(*client, "Session->Save"));
    const QByteArray saved = readBytes(sessionPath("Ann"));
    client->send("TestScore", "many", "10");
    const std::optional<MessageFrame> refused = client->next();
    QVERIFY(refused);
    QCOMPARE(refused->Request, QString("Error->ScoreNotRecorded"));
    QCOMPARE(balloons.count(), 1);
    QCOMPARE(user("Ann")->NoOfScores, qint16(0));
    QCOMPARE(m_fixture->row("Ann")[ServerConsole::ColScores], QString("0"));
    QVERIFY(!QFile::exists(m_fixture->root().filePath("Scores.txt")));
    QCOMPARE(user("Ann")->QuizDat->Count(), 1);
    QCOMPARE(readBytes(sessionPath("Ann")), saved);
    // A refusal for what the score held says nothing of the disk.
    QVERIFY(m_fixture->console().DataRootNotice->isHidden());
    // The next good score is stored and counted, and ends the attempt.
    QVERIFY(ok(*client, "TestScore", "7", "10"));
    QCOMPARE(user("Ann")->NoOfScores, qint16(1));
    QCOMPARE(balloons.count(), 1);
    QVERIFY(!QFile::exists(sessionPath("Ann")));
}

void tst_testprotocol::scoreWaitsForEverySyncItAnnounces_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("reply");
    // What the operator is told is not being kept, "" for nothing.
    QTest::addColumn<QString>("notKept");
    QTest::newRow("nothing fails") << "nothing" << StatusOK << "";
    QTest::newRow("the database log") << "data Vendral.mdb-wal"
                                      << "Error->ScoreNotRecorded"
                                      << "scores";
    // The row is kept: the journal's line is one that may be skipped.
    QTest::newRow("the scores file") << "data Scores.txt" << StatusOK << "lines of Scores.txt";
    QTest::newRow("the survey responses file") << "data Surveys.txt" << StatusOK << "lines of Surveys.txt";
    QTest::newRow("the data root's entries") << "folder ."
                                             << "Error->ScoreNotRecorded"
                                             << "scores, lines of Scores.txt, lines of Surveys.txt";
}

// A score's reply comes once its row, its line and the survey answers are synced, each file with
// its folder. "Status->OK" says the row is durable; a row that is not is taken back, the client
// hears so and the attempt goes on. The operator is told of every file that could not be made
// durable.
void tst_testprotocol::scoreWaitsForEverySyncItAnnounces()
{
    QFETCH(QString, failing);
    QFETCH(QString, reply);
    QFETCH(QString, notKept);
    QSignalSpy balloons(&m_fixture->console(), &ServerConsole::BalloonRequested);
    const std::unique_ptr<LoopbackClient> client = logOn("Ann");
    QVERIFY(client);
    client->send("GetTest", "T1");
    QCOMPARE(client->nextRequest(), QString("TestData"));
    QVERIFY(ok(*client, "Question#", "1", report("Rate it", "Good", "Q#1", "1")));
    SyncWorkerSeam seam(m_fixture->root().path());
    seam.fail(failing);

    client->send("TestScore", "8", "10");
    QCOMPARE(client->nextRequest(), reply);

    const QStringList steps = seam.steps();
    for (const char* step : {"data Vendral.mdb-wal", "data Scores.txt", "data Surveys.txt"})
        QVERIFY2(steps.contains(step) && steps.indexOf(step) < steps.indexOf("folder ."),
                 qPrintable(steps.join(", ")));
    const bool recorded = reply == StatusOK;
    QCOMPARE(balloons.size(), recorded ? 0 : 1);
    if (!recorded) {
        QCOMPARE(balloons[0],
                 QVariantList({"DB SQL Statement Failed!\r\nFailed while storing the score of user 'Ann'.",
                               "SQL Failure:", 3}));
        QCOMPARE(scoreRowsElsewhere(m_fixture->root().databasePath()), 0);
    }
    QCOMPARE(user("Ann")->NoOfScores, qint16(recorded ? 1 : 0));
    QCOMPARE(user("Ann")->QuizDat->Count(), recorded ? 0 : 1);
    const QString notice = m_fixture->console().DataRootNotice->text();
    QCOMPARE(notice.isEmpty(), notKept.isEmpty());
    if (!notKept.isEmpty())
        QVERIFY2(notice.endsWith("Not being kept: " + notKept + "."), qPrintable(notice));
    if (recorded)
        QTRY_VERIFY(m_fixture->logRows().contains("Ann|Test Finish|User has completed test `T1`."));
}

// A journal that cannot be appended to costs the score nothing, but the operator is told, and
// stays told while the rest of the data root is written, until a line of its own is kept.
void tst_testprotocol::journalThatCannotBeWrittenIsShownUntilALineIsKept()
{
    const QString scores = m_fixture->root().filePath("Scores.txt");
    QFile::remove(scores);
    QVERIFY(QDir().mkpath(scores));
    const std::unique_ptr<LoopbackClient> ann = logOn("Ann");
    QVERIFY(ann);
    for (const char* score : {"7", "8"}) {
        ann->send("GetTest", "T1");
        QCOMPARE(ann->nextRequest(), QString("TestData"));
        QVERIFY(ok(*ann, "TestScore", score, "10"));
        const QString notice = m_fixture->console().DataRootNotice->text();
        QVERIFY2(notice.startsWith("The data root cannot be written: " + scores + ": Is a directory. ") &&
                     notice.endsWith("Not being kept: lines of Scores.txt."),
                 qPrintable(notice));
        QVERIFY(m_fixture->console().DataRootNotice->isVisibleTo(&m_fixture->console()));
    }
    QCOMPARE(user("Ann")->NoOfScores, qint16(2));
    // A newcomer's row and the log entries are kept meanwhile.
    const std::unique_ptr<LoopbackClient> pat = logOn("Pat");
    QVERIFY(pat);
    QVERIFY(!m_fixture->console().DataRootNotice->isHidden());

    QVERIFY(QDir(scores).removeRecursively());
    ann->send("GetTest", "T1");
    QCOMPARE(ann->nextRequest(), QString("TestData"));
    QVERIFY(ok(*ann, "TestScore", "9", "10"));
    QVERIFY(m_fixture->console().DataRootNotice->isHidden());
    QVERIFY(readBytes(scores).endsWith("|Test One|9|10\r\n"));
}

// Each save, the first of a user, the next one and a new user's after others, has its staged
// file made durable, moved over the session file and the folder made durable before the reply.
void tst_testprotocol::saveIsOnDiskInOrderBeforeTheReply()
{
    const std::unique_ptr<LoopbackClient> ann = startTest("Ann");
    m_fixture->addUser("Mia", "*", "Students");
    const std::unique_ptr<LoopbackClient> mia = startTest("Mia");
    QVERIFY(ann && mia);
    SyncWorkerSeam seam(m_fixture->root().path());
    for (LoopbackClient* client : {ann.get(), mia.get(), ann.get()}) {
        const QString name = client == ann.get() ? "Ann" : "Mia";
        seam.clearSteps();
        QVERIFY(ok(*client, "Session->Save"));
        const QString problem =
            seam.replacedInOrder("Sessions/.." + name + ".txt.", "Sessions/" + name + ".txt");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(readBytes(sessionPath(name)).startsWith("CurQuestion=Q#1;Test=T1\r\n"));
    }
    QTRY_COMPARE(savedEntries("Ann"), 2);
    QTRY_COMPARE(savedEntries("Mia"), 1);
}

void tst_testprotocol::failedSaveIsShownAndNotLogged_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("folderInTheWay");
    QTest::newRow("staged file not synced") << "data Sessions/" << false;
    // There is no file yet: the text would be written in its place.
    QTest::newRow("move and writing in place refused") << "Sessions/Ann.txt" << false;
    QTest::newRow("folder not synced") << "folder Sessions" << false;
    QTest::newRow("a folder has the file's name") << "nothing" << true;
}

// The client hears that its session was not saved, the operator sees the failed save in a
// balloon, and the log does not say "Session saved"; a save at the close is shown just the same.
void tst_testprotocol::failedSaveIsShownAndNotLogged()
{
    QFETCH(QString, failing);
    QFETCH(bool, folderInTheWay);
    const QVariantList failed{"Failed while saving the session of user 'Ann'.", "Session Failure:", 3};
    QSignalSpy balloons(&m_fixture->console(), &ServerConsole::BalloonRequested);
    std::unique_ptr<LoopbackClient> client = startTest("Ann");
    QVERIFY(client);
    SyncWorkerSeam seam(m_fixture->root().path());
    seam.fail(failing);
    if (folderInTheWay)
        QVERIFY(QDir().mkpath(sessionPath("Ann")));

    client->send("Session->Save");
    QCOMPARE(client->nextRequest(), QString("Error->SessionNotSaved"));
    QCOMPARE(balloons.size(), 1);
    QCOMPARE(balloons[0], failed);

    // A save that succeeds is logged, naming another test; its entry would come after the one
    // of the failed save, as its pause ends later.
    seam.failNothing();
    if (folderInTheWay)
        QVERIFY(QDir().rmdir(sessionPath("Ann")));
    user("Ann")->CurTest = "T10";
    QVERIFY(ok(*client, "Session->Save"));
    const QString saved = "Ann|Test Session|Session saved for test `T10`.";
    QTRY_VERIFY(m_fixture->logRows().contains(saved));
    QCOMPARE(m_fixture->logRows().filter("Ann|Test Session|"), QStringList{saved});
    QCOMPARE(balloons.size(), 1);

    seam.fail(failing);
    if (folderInTheWay)
        QVERIFY(QFile::remove(sessionPath("Ann")) && QDir().mkpath(sessionPath("Ann")));
    client->close();
    QTRY_COMPARE(balloons.size(), 2);
    QCOMPARE(balloons[1], failed);
}

void tst_testprotocol::namesWithFoldersLeaveOtherSessionsAlone_data()
{
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("otherFile");
    QTest::newRow("folder of the old staging name") << "Ann.txt.new/x"
                                                    << "Sessions/Ann.txt.new/x.txt";
    QTest::newRow("folder of the session file's name") << "Ann.txt/x"
                                                       << "Sessions/Ann.txt../x.txt";
}

// In any-user mode a name may make folders in "Sessions"; none of them keeps Ann's sessions
// from being saved, by "Session->Save" or at her close.
void tst_testprotocol::namesWithFoldersLeaveOtherSessionsAlone()
{
    QFETCH(QString, other);
    QFETCH(QString, otherFile);
    QSignalSpy balloons(&m_fixture->console(), &ServerConsole::BalloonRequested);
    const std::unique_ptr<LoopbackClient> intruder = logOn(other);
    QVERIFY(intruder);
    QVERIFY(ok(*intruder, "Question#", "1", report("Mine", "x", "Q#1")));
    QVERIFY(ok(*intruder, "Session->Save"));
    QVERIFY(QFileInfo(m_fixture->root().filePath(otherFile)).isFile());

    {
        const std::unique_ptr<LoopbackClient> ann = startTest("Ann");
        QVERIFY(ann);
        QVERIFY(ok(*ann, "Session->Save"));
        QVERIFY(readBytes(sessionPath("Ann")).endsWith("\r\nOne|a|Q#1|False\r\n"));
        QVERIFY(ok(*ann, "Question#", "2", report("Two", "b", "Q#2")));
        ann->close();
    }
    QTRY_VERIFY(readBytes(sessionPath("Ann")).endsWith("\r\nTwo|b|Q#2|False\r\n"));
    QTRY_COMPARE(savedEntries("Ann"), 1);
    QCOMPARE(balloons.size(), 0);
}

// A save at the close that the disk has yet to finish is what the next logon of the same user
// is offered and restores; a score that follows removes the file only after that save.
void tst_testprotocol::nextLogonReadsTheSaveUnderWay()
{
    SyncWorkerSeam seam(m_fixture->root().path());
    seam.hold();
    {
        const std::unique_ptr<LoopbackClient> first = startTest("Ann");
        QVERIFY(first);
        first->close();
    }
    QTRY_VERIFY(!user("Ann")->IsConnected());
    QVERIFY(!QFile::exists(sessionPath("Ann")));

    const std::unique_ptr<LoopbackClient> second = logOn("Ann");
    QVERIFY(second);
    second->send("GetTest", "T1");
    std::optional<MessageFrame> reply = second->next();
    QVERIFY(reply);
    QCOMPARE(reply->Arguments, QString("1"));
    second->send("GetSession");
    reply = second->next();
    QVERIFY(reply);
    QVERIFY(reply->Data.endsWith("<BR>One|a|Q#1|False<BR>"));
    QCOMPARE(user("Ann")->QuizDat->Count(), 1);

    second->send("TestScore", "8", "10");
    QVERIFY(second->silentFor(100));
    seam.release();
    QCOMPARE(second->nextRequest(), StatusOK);
    QVERIFY(!QFile::exists(sessionPath("Ann")));
}

void tst_testprotocol::scoreIsInTheFileWhenTheClientHears_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("data");
    QTest::newRow("TestScore") << "TestScore"
                               << "10";
    QTest::newRow("TestScoreCustom") << "TestScoreCustom"
                                     << "Pass";
}

// Several candidates finish at once; each one's "Status->OK" comes only once its row is in the
// file for everybody to read.
void tst_testprotocol::scoreIsInTheFileWhenTheClientHears()
{
    QFETCH(QString, request);
    QFETCH(QString, data);
    const QStringList names{"Ann", "Bea", "Cal"};
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (const QString& name : names) {
        if (name != "Ann")
            m_fixture->addUser(name, "*", "Students");
        clients.push_back(logOn(name));
        QVERIFY(clients.back());
        clients.back()->send("GetTest", "T1");
        QCOMPARE(clients.back()->nextRequest(), QString("TestData"));
    }
    for (const auto& client : clients)
        client->send(request, "8", data);
    int heard = 0;
    for (const auto& client : clients) {
        QCOMPARE(client->nextRequest(), StatusOK);
        ++heard;
        QVERIFY(scoreRowsElsewhere(m_fixture->root().databasePath()) >= heard);
    }
    QTRY_COMPARE(m_fixture->logRows().filter("|Test Finish|").size(), int(names.size()));
}

// A line break decoded from a report, or a lone CR or LF sent raw, never starts a journal line.
void tst_testprotocol::journalsCannotBeForged()
{
    const std::unique_ptr<LoopbackClient> client = logOn("Ann");
    QVERIFY(client);
    client->send("GetTest", "T1");
    QCOMPARE(client->nextRequest(), QString("TestData"));
    QVERIFY(ok(*client, "Question#", "1", report("Q%CRBob%64x%64T1%64Q", "A\nBob", "Q#1", "1")));
    QVERIFY(ok(*client, "TestScore", "1\r", "3\n"));
    for (const char* file : {"Scores.txt", "Surveys.txt"}) {
        const QByteArray bytes = readBytes(m_fixture->root().filePath(file));
        QCOMPARE(bytes.count('\r'), 1);
        QCOMPARE(bytes.count('\n'), 1);
        QVERIFY(bytes.endsWith("\r\n"));
    }
}

void tst_testprotocol::pauseFollowsTheReply_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("data");
    QTest::newRow("Question#") << "Question#"
                               << "1" << report("s", "a", "Q#1");
    QTest::newRow("VariableChange") << "Session->VariableChange"
                                    << "V"
                                    << "1";
    QTest::newRow("Save") << "Session->Save"
                          << ""
                          << "";
    QTest::newRow("GetTest") << "GetTest"
                             << "T1"
                             << "";
    QTest::newRow("TestScore") << "TestScore"
                               << "1"
                               << "2";
}

// The next frame of the same arrival is answered only after the pause. The test reads its
// replies on the server's own thread, so a stall of that thread can bring both replies at once:
// the pause must show in one of three tries.
void tst_testprotocol::pauseFollowsTheReply()
{
    QFETCH(QString, request);
    QFETCH(QString, arguments);
    QFETCH(QString, data);
    const std::unique_ptr<LoopbackClient> client = logOn("Ann");
    QVERIFY(client);
    QList<qint64> gaps;
    for (int attempt = 0; attempt < 3 && (gaps.isEmpty() || gaps.constLast() < 25); ++attempt) {
        client->sendRaw(MessageFrame::encode(request, arguments, data) +
                        MessageFrame::encode("NOOP", "", ""));
        QVERIFY(client->next());
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(client->nextRequest(), QString("NOOP->OK"));
        gaps.append(timer.elapsed());
    }
    QVERIFY2(gaps.constLast() >= 25, qPrintable(QString::number(gaps.constLast())));
}

QTEST_MAIN(tst_testprotocol)
#include "tst_testprotocol.moc"
