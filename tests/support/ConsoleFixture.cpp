/*
 * Builds a server console over a temporary data root by hand: it opens the database, reloads the
 * program-wide groups, loads users and tests, and opens both listeners. The helpers then add rows
 * to both the database tables and the console's in-memory lists, connect loopback clients, and
 * find the server's own Connection for a client by matching peer addresses. The marker methods
 * first let deferred work run, then have the server send a "Marker" frame, so a test reads
 * everything sent before it without waiting on a timer. An early failure leaves m_console null and
 * sets error(), which callers check before using the fixture.
 */
#include "support/ConsoleFixture.h"

#include "model/Groups.h"
#include "storage/QlmDB.h"
#include "storage/TestDBFunctions.h"
#include "support/ProgramOrder.h"

#include <QTest>

ConsoleFixture::ConsoleFixture(const QString& parent) : m_root(parent)
{
    if (!m_root.isValid() || !m_root.openDatabase()) {
        m_error = m_root.error();
        return;
    }
    // The program-wide groups as the start-up loads them, none left from an earlier console.
    Groups& groups = Groups::Instance();
    while (groups.Remove(1)) {
    }
    TestDBFunctions::LoadGroups(groups);
    m_console = std::make_unique<ServerConsole>();
    m_console->ServerRoot = m_root.path();
    TestDBFunctions::LoadUsers(*m_console);
    TestDBFunctions::LoadTestsList(*m_console);
    m_console->UpdateUsersList(QStringLiteral("ForceFullRefresh"));
    // Ports 0 let the system pick free ones; connectClient and connectAgent read the chosen ports
    // back from Sockets().
    if (!m_console->InitSockets(0, 0))
        m_error = QStringLiteral("the listeners did not open");
}

ConsoleFixture::~ConsoleFixture()
{
    // The console is destroyed explicitly here, not by member order, so that the work and
    // deletions it posts can be run below before the destructor returns.
    m_console.reset();
    // What the console's objects deferred (their deletion, the handlers woken as they went) runs
    // before the next test.
    qm::test::deferredWorkRan();
    // Delivers the pending DeferredDelete events now, so objects scheduled with deleteLater are
    // actually destroyed before the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ConsoleFixture::addUser(const QString& name, const QString& storedPassword, const QString& group)
{
    // The user goes into the Users table, then into the console's directory and Users list keyed
    // by name, and only that user's row is refreshed.
    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO Users (Username, Password, [Group]) VALUES (?, ?, ?)"),
                      {name, storedPassword, group});
    const UsersClass::UserPtr user = m_console->UserData().Add(name, storedPassword, 0, name);
    user->Group = group;
    m_console->Users->addRow(name, name);
    m_console->UpdateUsersList(QStringLiteral("User=") + name);
}

void ConsoleFixture::addTest(const QString& testId, const QString& name, const QStringList& groups)
{
    // Each group gets its own TestPermissions row; an empty list leaves the test with no
    // permission rows.
    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO Tests (TestID, Name) VALUES (?, ?)"), {testId, name});
    for (const QString& group : groups)
        QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO TestPermissions (TestID, [Group]) VALUES (?, ?)"),
                          {testId, group});
    m_console->AddTestsListRow(testId, name);
}

void ConsoleFixture::addGroup(const QString& group, bool canMonitor)
{
    TestDBFunctions::InsertGroup(group, QString(), canMonitor);
}

std::unique_ptr<LoopbackClient> ConsoleFixture::connectClient()
{
    auto client = std::make_unique<LoopbackClient>();
    // Null when the connection is refused or does not stand within the wait.
    if (!client->connectTo(m_console->Sockets().clientPort()))
        return nullptr;
    return client;
}

std::unique_ptr<LoopbackClient> ConsoleFixture::connectAgent()
{
    auto client = std::make_unique<LoopbackClient>();
    if (!client->connectTo(m_console->Sockets().agentPort()))
        return nullptr;
    return client;
}

std::unique_ptr<LoopbackClient> ConsoleFixture::guest()
{
    std::unique_ptr<LoopbackClient> client = connectClient();
    if (!client)
        return nullptr;
    client->send(QStringLiteral("Init"));
    // Any reply other than "Init->Echo", including none within the wait, yields null.
    if (client->nextRequest() != QStringLiteral("Init->Echo"))
        return nullptr;
    return client;
}

Connection* ConsoleFixture::serverSideOf(LoopbackClient& client) const
{
    // The server's side of the connection has the client's port as its peer's.
    const QString peer = QStringLiteral("127.0.0.1:%1").arg(client.socket().localPort());
    const ServerSockets& sockets = m_console->Sockets();
    // Indices run from 1 to connectionCounter inclusive, and each index is checked on both ports
    // because a slot may be empty on either; for example, a client on the agent port matches at
    // agent(index).
    for (qint16 index = 1; index <= sockets.connectionCounter(); ++index) {
        for (Connection* connection : {sockets.client(index), sockets.agent(index)}) {
            if (connection && connection->peerText() == peer)
                return connection;
        }
    }
    return nullptr;
}

QString ConsoleFixture::sendMarker(LoopbackClient& client)
{
    // Running deferred work first means any frames it would send are already written when the
    // marker is queued behind them.
    if (!qm::test::deferredWorkRan())
        return QStringLiteral("(the deferred work did not run)");
    Connection* connection = serverSideOf(client);
    if (!connection)
        return QStringLiteral("(no connection from port %1)").arg(client.socket().localPort());
    // The frame is written straight to the server's Connection rather than handled as a request,
    // so it goes out even when that connection's arrivals wait.
    connection->send(MessageFrame::encode(QStringLiteral("Marker"), {}, {}));
    return {};
}

QStringList ConsoleFixture::requestsBeforeMarker(LoopbackClient& client)
{
    // An error becomes the only entry returned, so a comparison with the expected list fails and
    // shows why.
    if (const QString error = sendMarker(client); !error.isEmpty())
        return {error};
    return client.requestsBefore(QStringLiteral("Marker"));
}

QStringList ConsoleFixture::requestsBeforeMarkerAfterAPause(LoopbackClient& client)
{
    // Waits one ProtocolPause from now, so any pause begun earlier has ended before the marker
    // goes.
    if (!qm::test::deadlinePassed(std::chrono::milliseconds(ServerConsole::ProtocolPause)))
        return {QStringLiteral("(the pause did not end)")};
    return requestsBeforeMarker(client);
}

bool ConsoleFixture::framesBeforeMarkerAfterAPause(LoopbackClient& client, QList<MessageFrame>& frames)
{
    // Short-circuits in order (pause, marker, frames); when an earlier step fails, frames is left
    // untouched.
    return qm::test::deadlinePassed(std::chrono::milliseconds(ServerConsole::ProtocolPause)) &&
           sendMarker(client).isEmpty() && client.framesBefore(QStringLiteral("Marker"), frames);
}

QStringList ConsoleFixture::logRows() const
{
    QStringList rows;
    auto result =
        QlmDB::OpenQuery(QStringLiteral("SELECT [User], Catagory, Entry FROM ServerLog ORDER BY ID"));
    // A null result gives an empty list.
    for (; result && !result->IsEOF(); result->MoveNext())
        rows.append(result->Text(0) + u'|' + result->Text(1) + u'|' + result->Text(2));
    return rows;
}

QStringList ConsoleFixture::row(const QString& key) const
{
    QStringList cells;
    // An unknown key gives an empty list, not empty cells.
    if (!m_console->Users->hasRow(key))
        return cells;
    // Columns run from 0 to ColLastAction inclusive.
    for (int column = 0; column <= ServerConsole::ColLastAction; ++column)
        cells.append(m_console->Users->cell(key, column));
    return cells;
}
