/*
 * Drives the agent side of the server console over loopback connections made by ConsoleFixture. An
 * agent registers with an Agent->ClientID frame of pipe-separated Name=value fields and gets a row
 * keyed by its computer name, whose first column also shows an idle count that timer ticks raise.
 * The tests cover field parsing, takeovers and renames, dropping idle agents, error reports shown
 * as message boxes, and the launch and latest-build frames the console sends. Each test gets a
 * fresh fixture in init, and cleanup checks the message boxes scripted in m_boxes.
 */
#include "server/console/ReportList.h"
#include "server/console/ServerConsole.h"
#include "server/protocol/AgentProtocol.h"
#include "server/protocol/Reg.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Registry key whose InstDir value names the folder where the latest-build lookup finds the client
// program.
const QString ClientKey = QStringLiteral("Software\\Morvantel Inc\\Parlavo");

// Renders a frame as request ; arguments ; data so a failed comparison shows all three parts, and
// a missing frame as (nothing).
QString frameText(const std::optional<MessageFrame>& frame)
{
    return frame ? frame->Request + " ; " + frame->Arguments + " ; " + frame->Data
                 : QStringLiteral("(nothing)");
}

// Builds ClientID data in the field order an agent sends; the defaults give the cells the tests
// expect: user jdoe, version 1.2, agent 0.9.
QString clientId(const QString& computer, const QString& user = "jdoe", const QString& version = "1.2",
                 const QString& agent = "0.9")
{
    return "CurrentComputer=" + computer + "|CurrentUser=" + user + "|CurrentVer=" + version +
           "|CurrentAgent=" + agent;
}

} // namespace

class tst_agentport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void registration_data();
    void registration();
    void takeOverAndClose();
    void idleAgentsAreDropped();
    void errorReportsWaitForTheOperator();
    void launch_data();
    void launch();
    void latestBuild();
    void agentActive();

private:
    std::unique_ptr<LoopbackClient> registered(const QString& data);
    ServerConsole& console() { return m_fixture->console(); }
    AgentProtocol& agents() { return console().AgentsArea(); }
    // Reads the four cells of one agent row: name with idle count, user, version and agent
    // version.
    QStringList row(const QString& key)
    {
        QStringList cells;
        for (int column = 0; column < 4; ++column)
            cells.append(console().AgentsDisp->cell(key, column));
        return cells;
    }

    std::unique_ptr<ConsoleFixture> m_fixture;
    MsgBoxScript m_boxes;
};

void tst_agentport::init()
{
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_fixture->error().isEmpty(), qPrintable(m_fixture->error()));
}

void tst_agentport::cleanup()
{
    m_fixture.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

// Returns null if connecting fails or the reply is not Status->OK, so a single QVERIFY on the
// result covers both.
std::unique_ptr<LoopbackClient> tst_agentport::registered(const QString& data)
{
    std::unique_ptr<LoopbackClient> agent = m_fixture->connectAgent();
    if (!agent)
        return nullptr;
    agent->send("Agent->ClientID", "", data);
    return agent->nextRequest() == QStringLiteral("Status->OK") ? std::move(agent) : nullptr;
}

void tst_agentport::registration_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QStringList>("cells");
    // A fresh registration shows an idle count of 0 after the name.
    const QStringList pc12{"PC12 (0)", "jdoe", "1.2", "0.9"};
    QTest::newRow("in order") << clientId("PC12") << pc12;
    // Field names match in any case and in any order, and unknown fields are ignored.
    QTest::newRow("other order, other case, extra field")
        << "currentagent=0.9|Extra=1|CURRENTVER=1.2|CurrentUser=jdoe|currentcomputer=PC12" << pc12;
    // The first of duplicate fields wins, a value is split only at its first equals sign, and a
    // field with no equals sign is skipped.
    QTest::newRow("first occurrence counts, value with =")
        << "CurrentComputer=PC12|CurrentComputer=PC99|CurrentUser=a=b|broken|CurrentVer=1.2|CurrentAgent=0.9"
        << QStringList{"PC12 (0)", "a=b", "1.2", "0.9"};
    // Without a non-empty computer name neither a row nor an agent is made, though the reply is
    // still Status->OK.
    QTest::newRow("no computer") << "CurrentUser=jdoe" << QStringList();
    QTest::newRow("empty computer") << "CurrentComputer=|CurrentUser=jdoe" << QStringList();
    QTest::newRow("empty data") << "" << QStringList();
}

void tst_agentport::registration()
{
    QFETCH(QString, data);
    QFETCH(QStringList, cells);
    std::unique_ptr<LoopbackClient> agent = m_fixture->connectAgent();
    QVERIFY(agent);
    agent->send("Agent->ClientID", "", data);
    QCOMPARE(frameText(agent->next()), "Status->OK ;  ; ");
    if (cells.isEmpty()) {
        QCOMPARE(console().AgentsDisp->rowCount(), 0);
        QCOMPARE(agents().Agents.Count(), 0);
        return;
    }
    QCOMPARE(console().AgentsDisp->keys(), QStringList{"PC12"});
    QCOMPARE(row("PC12"), cells);

    // A later report with an empty computer name keeps the name and its row.
    agent->send("Agent->ClientID", "", "CurrentComputer=|CurrentVer=2.0");
    QCOMPARE(agent->nextRequest(), "Status->OK");
    QCOMPARE(console().AgentsDisp->keys(), QStringList{"PC12"});
    QCOMPARE(row("PC12").at(2), "2.0");
    // Unknown requests get no reply: the next frame answers the request sent after it.
    agent->sendRaw(MessageFrame::encode("agent->clientid", "", clientId("PC12")) +
                   MessageFrame::encode("Agent->ClientID", "", "CurrentVer=2.0"));
    QCOMPARE(frameText(agent->next()), "Status->OK ;  ; ");
    QCOMPARE(m_fixture->requestsBeforeMarker(*agent), QStringList());
}

void tst_agentport::takeOverAndClose()
{
    auto oldAgent = registered(clientId("PC12"));
    auto other = registered(clientId("PC7", "amy"));
    QVERIFY(oldAgent && other);
    // The same computer registering from a new connection takes over its row instead of adding
    // one, so two agents remain and the row shows version 1.3.
    auto newAgent = registered(clientId("PC12", "jdoe", "1.3"));
    QVERIFY(newAgent);
    QCOMPARE(console().AgentsDisp->keys(), (QStringList{"PC12", "PC7"}));
    QCOMPARE(row("PC12").at(2), "1.3");
    QCOMPARE(agents().Agents.Count(), 2);

    // The old connection closing leaves the row that the new one took over.
    oldAgent->close();
    // Waits for the server to drop the closed connection before checking that the row survived it.
    QTRY_VERIFY(!console().Sockets().agent(1));
    QVERIFY(console().AgentsDisp->hasRow("PC12"));
    newAgent->close();
    // Closing the connection that now owns the row removes the row.
    QTRY_VERIFY(!console().AgentsDisp->hasRow("PC12"));
    QCOMPARE(console().AgentsDisp->keys(), QStringList{"PC7"});

    // A renamed computer takes its row along.
    other->send("Agent->ClientID", "", clientId("PC8", "amy"));
    QCOMPARE(other->nextRequest(), "Status->OK");
    QCOMPARE(console().AgentsDisp->keys(), QStringList{"PC8"});
}

void tst_agentport::idleAgentsAreDropped()
{
    auto silent = registered(clientId("PC12"));
    auto chatty = registered(clientId("PC7"));
    auto unnamed = m_fixture->connectAgent();
    QVERIFY(silent && chatty && unnamed);
    // The timer is stopped so that only the ticks invoked here count.
    agents().AgentTimeout->stop();
    QStringList seen;
    // Each tick adds one to PC12's idle count. chatty re-registers after every tick, which resets
    // its count, so after the fifth tick it shows 1.
    for (int tick = 1; tick <= 4; ++tick) {
        QMetaObject::invokeMethod(agents().AgentTimeout, "timeout");
        seen.append(row("PC12").at(0));
        chatty->send("Agent->ClientID", "", clientId("PC7"));
        QCOMPARE(chatty->nextRequest(), "Status->OK");
    }
    QCOMPARE(seen, (QStringList{"PC12 (1)", "PC12 (2)", "PC12 (3)", "PC12 (4)"}));
    // The fifth tick takes PC12 past a count of 4, which removes its row and closes its
    // connection.
    QMetaObject::invokeMethod(agents().AgentTimeout, "timeout");
    QVERIFY(!console().AgentsDisp->hasRow("PC12"));
    QVERIFY(silent->waitForClose());
    QCOMPARE(row("PC7").at(0), "PC7 (1)");
    QVERIFY(chatty->isConnected());
    // A connection that never registered is never dropped.
    QVERIFY(unnamed->isConnected());
}

void tst_agentport::errorReportsWaitForTheOperator()
{
    auto agent = registered(clientId("PC12"));
    QVERIFY(agent);
    // The <BR> in the report appears as CR LF in the box text.
    m_boxes.expect("Disk full\r\nCannot update");
    m_boxes.expect("second");
    agent->send("Agent->Error", "", "Disk full<BR>Cannot update");
    agent->send("Agent->Error", "", "second");
    // Each report is answered, and each raised a box.
    QCOMPARE(agent->nextRequest(), "Status->OK");
    QCOMPARE(agent->nextRequest(), "Status->OK");
    QCOMPARE(m_boxes.shown().size(), 2);
    QCOMPARE(m_boxes.shown().first().title, "Quillmere");

    // The report resets no idle count.
    agents().AgentTimeout->stop();
    QMetaObject::invokeMethod(agents().AgentTimeout, "timeout");
    m_boxes.expect("again");
    agent->send("Agent->Error", "", "again");
    QCOMPARE(agent->nextRequest(), "Status->OK");
    // The one tick raised the count to 1, and the error report left it there.
    QCOMPARE(row("PC12").at(0), "PC12 (1)");
}

void tst_agentport::launch_data()
{
    QTest::addColumn<bool>("withTest");
    QTest::addColumn<QString>("arguments");
    // With the box checked, the launch carries the selected test's id T1 as its arguments; without
    // it they are empty.
    QTest::newRow("with the selected test") << true << "T1";
    QTest::newRow("without") << false << "";
}

void tst_agentport::launch()
{
    QFETCH(bool, withTest);
    QFETCH(QString, arguments);
    m_fixture->addTest("T1", "Final Exam");
    console().Tests->selectRow("T1");
    auto agent = registered(clientId("PC12"));
    QVERIFY(agent);
    console().AgentsDisp->selectRow("PC12");
    console().LaunchWithTest->setChecked(withTest);
    agents().LaunchClient();
    QCOMPARE(frameText(agent->next()), "Agent->Launch ; " + arguments + " ; ");
    // Launching clears the check box, so the next launch goes without a test unless the box is
    // checked again.
    QVERIFY(!console().LaunchWithTest->isChecked());
}

void tst_agentport::latestBuild()
{
    auto agent = registered(clientId("PC12"));
    QVERIFY(agent);
    // This location is sent as the data of the LatestBuild frame.
    console().CURRENT_CLIENT_LOCATION = "\\\\SERVER\\Tests\\Parlavo.exe";

    // No client installed: the real reader finds nothing.
    QCOMPARE(console().RefreshLatestClientVersion(), "Unknown");
    QCOMPARE(console().LatestCVer->text(), "Latest Client Version = Unknown");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A program file with no version resource, in the folder registered below as InstDir.
    QFile program(dir.filePath("Parlavo.exe"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write("not a program");
    program.close();
    Reg::CreateKey(ClientKey, Reg::Root::HKEY_LOCAL_MACHINE);
    Reg::WriteValue(Reg::Root::HKEY_LOCAL_MACHINE, ClientKey, "InstDir", dir.path(), Reg::REG_SZ);
    // A file without a version resource reads as unknown too.
    QCOMPARE(console().RefreshLatestClientVersion(), "Unknown");

    QString readPath;
    // The version reader records the path it is asked about and reports 2.5. UpdateClient reads
    // the program under InstDir and sends LatestBuild with that version and the client location.
    agents().SetVersionReader([&](const QString& path, QString& version) {
        readPath = path;
        version = "2.5";
        return true;
    });
    agents().UpdateClient();
    QCOMPARE(readPath, dir.path() + "/Parlavo.exe");
    QCOMPARE(frameText(agent->next()), "Agent->LatestBuild ; 2.5 ; \\\\SERVER\\Tests\\Parlavo.exe");
    QCOMPARE(console().CURRENT_CLIENT_VER, "2.5");
    QCOMPARE(console().LatestCVer->text(), "Latest Client Version = 2.5");
}

void tst_agentport::agentActive()
{
    // With nothing registered or selected, IsAgentActive is true.
    QVERIFY(agents().IsAgentActive());
    m_fixture->addUser("Jdoe", "*", "Students");
    auto agent = registered(clientId("PC12", "Jdoe"));
    QVERIFY(agent);
    console().AgentsDisp->selectRow("PC12");
    // The selected agent's user Jdoe exists but is not connected, so the agent is not active;
    // marking the user connected makes it active.
    QVERIFY(!agents().IsAgentActive());
    console().UserData().Item("Jdoe")->SetIsConnected(true);
    QVERIFY(agents().IsAgentActive());
    // The reported name must match exactly.
    agent->send("Agent->ClientID", "", clientId("PC12", "jdoe"));
    QCOMPARE(agent->nextRequest(), "Status->OK");
    QVERIFY(!agents().IsAgentActive());
}

QTEST_MAIN(tst_agentport)
#include "tst_agentport.moc"
