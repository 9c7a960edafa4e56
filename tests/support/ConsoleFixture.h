#pragma once

#include "server/console/ServerConsole.h"
#include "support/LoopbackClient.h"
#include "support/TempDataRoot.h"

#include <memory>

// A console serving a fresh data root on free loopback ports, made without the start-up
// sequence: the database is open, users, tests and the program-wide groups are loaded, both
// listeners listen. The data root is made in parent when given (TempDataRoot).
class ConsoleFixture {
public:
    explicit ConsoleFixture(const QString& parent = {});
    ~ConsoleFixture();

    // Empty when the fixture stands; otherwise what went wrong.
    const QString& error() const { return m_error; }
    ServerConsole& console() { return *m_console; }
    TempDataRoot& root() { return m_root; }

    // A user in the table and in the directory, the password stored as given (hash it first
    // for a stored form).
    void addUser(const QString& name, const QString& storedPassword, const QString& group);
    // A test in table Tests and the Tests list, permitted to the groups given.
    void addTest(const QString& testId, const QString& name, const QStringList& groups = {});
    void addGroup(const QString& group, bool canMonitor);

    // A new client connected to the client port (or the agent port).
    std::unique_ptr<LoopbackClient> connectClient();
    std::unique_ptr<LoopbackClient> connectAgent();
    // A client that sent "Init" and read its reply.
    std::unique_ptr<LoopbackClient> guest();

    // Once the work deferred so far has run, sends the client's connection, on either port, a
    // frame "Marker" and gives the requests that reached the client before it: all that the
    // server had sent it by then, whatever the connection waits for (a connection whose arrivals
    // wait is not read, so a "NOOP" would wait too).
    QStringList requestsBeforeMarker(LoopbackClient& client);
    // As requestsBeforeMarker, once every pause of the server's begun so far has ended too: what
    // a handler sends after its pause has come before the marker.
    QStringList requestsBeforeMarkerAfterAPause(LoopbackClient& client);
    // The frames themselves; false when the marker did not come.
    bool framesBeforeMarkerAfterAPause(LoopbackClient& client, QList<MessageFrame>& frames);
    // The server's side of the client's connection, on either port; null when it has none.
    Connection* serverSideOf(LoopbackClient& client) const;

    // The rows of table ServerLog as "user|category|entry".
    QStringList logRows() const;
    // The Users list row as its six cells.
    QStringList row(const QString& key) const;

private:
    // Once the work deferred so far has run, sends the client's connection "Marker"; "" when
    // sent, else what went wrong.
    QString sendMarker(LoopbackClient& client);

    TempDataRoot m_root;
    std::unique_ptr<ServerConsole> m_console;
    QString m_error;
};
