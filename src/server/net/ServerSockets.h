#pragma once

#include "server/net/Connection.h"
#include "server/net/Listener.h"

#include <QMap>
#include <QObject>

#include <chrono>

// The two listeners and their accepted connections. Both listeners draw connection indexes
// from one counter that starts at 1 and never gives out an index twice; index 0 stands for the
// client listener itself.
class ServerSockets : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 DefaultClientPort = 1222;
    static constexpr quint16 DefaultAgentPort = 1223;
    // Connection indexes are 16-bit; once the counter reaches this, requests are closed at once.
    static constexpr int MaxIndex = 32767;
    static constexpr std::chrono::milliseconds DefaultIdleInterval{60000};

    // The ports, moved by QUILLMERE_CLIENT_PORT and QUILLMERE_AGENT_PORT.
    static quint16 clientPortSetting();
    static quint16 agentPortSetting();

    explicit ServerSockets(QObject* parent = nullptr);

    // Opens the client listener, then the agent listener, on IPv4. Port 0 takes any free port.
    // On failure error holds the platform's description and the later listener is not tried.
    bool listen(quint16 clientPort, quint16 agentPort, QString& error);
    quint16 clientPort() const { return m_clientListener.serverPort(); }
    quint16 agentPort() const { return m_agentListener.serverPort(); }

    void setIdleInterval(std::chrono::milliseconds interval) { m_idleInterval = interval; }
    int connectionCounter() const { return m_counter; }
    // Lets a test start near the end of the index range.
    void setConnectionCounter(int value) { m_counter = value; }

    Connection* client(qint16 index) const { return index ? m_clients.value(index) : nullptr; }
    Connection* agent(qint16 index) const { return index ? m_agents.value(index) : nullptr; }
    QList<qint16> clientIndexes() const { return m_clients.keys(); }

    // Takes the connection out of the table and lets it go; false when it was not there.
    bool releaseClient(qint16 index);
    bool releaseAgent(qint16 index);
    // At shutdown: closes both listeners and raises no signal any more, so no request, arrival
    // or close is handled; the open connections stay until the sockets go, sending only what
    // is still sent to them.
    void shutDown();

    // The state code of the client socket (index 0: the client listener), as the socket state
    // table numbers them.
    int clientStateCode(qint16 index) const;

Q_SIGNALS:
    void connectionRequest();
    void clientAccepted(qint16 index);
    void clientArrival(qint16 index);
    void clientFrames(qint16 index, const QList<MessageFrame>& frames);
    void clientClosed(qint16 index);
    void agentAccepted(qint16 index);
    void agentFrames(qint16 index, const QList<MessageFrame>& frames);
    void agentClosed(qint16 index);

private:
    void accept(int descriptor, Connection::Port port);

    Listener m_clientListener;
    Listener m_agentListener;
    QMap<qint16, Connection*> m_clients;
    QMap<qint16, Connection*> m_agents;
    int m_counter = 0;
    std::chrono::milliseconds m_idleInterval = DefaultIdleInterval;
};
