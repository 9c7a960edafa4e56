/*
 * Routes each descriptor a listener accepts into a Connection with a fresh index, files it in the
 * client or agent table and relays its signals as this object's own. Agent frames have their
 * "<BR>" markers turned back into CR LF on the way, while client frames pass as they came. The
 * tables shrink only through releaseClient and releaseAgent, and shutDown cuts off every later
 * signal.
 */
#include "server/net/ServerSockets.h"

#include "model/TriggerFunctions.h"

#include <unistd.h>

namespace {

quint16 portFromEnvironment(const char* name, quint16 fallback)
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue(name, &ok);
    // An unset, non-numeric or out-of-range value falls back to the default, so "70000" gives the
    // default, while "0" is kept and lets the listener take any free port.
    return ok && port >= 0 && port <= 65535 ? quint16(port) : fallback;
}

} // namespace

quint16 ServerSockets::clientPortSetting()
{
    return portFromEnvironment("QUILLMERE_CLIENT_PORT", DefaultClientPort);
}

quint16 ServerSockets::agentPortSetting()
{
    return portFromEnvironment("QUILLMERE_AGENT_PORT", DefaultAgentPort);
}

ServerSockets::ServerSockets(QObject* parent) : QObject(parent)
{
    connect(&m_clientListener, &Listener::accepted, this,
            [this](int descriptor) { accept(descriptor, Connection::Port::Client); });
    connect(&m_agentListener, &Listener::accepted, this,
            [this](int descriptor) { accept(descriptor, Connection::Port::Agent); });
}

bool ServerSockets::listen(quint16 clientPort, quint16 agentPort, QString& error)
{
    if (!m_clientListener.listen(QHostAddress::AnyIPv4, clientPort)) {
        error = m_clientListener.errorString();
        return false;
    }
    if (!m_agentListener.listen(QHostAddress::AnyIPv4, agentPort)) {
        error = m_agentListener.errorString();
        return false;
    }
    return true;
}

void ServerSockets::accept(int descriptor, Connection::Port port)
{
    // Raised for every request, including one refused just below for want of an index.
    Q_EMIT connectionRequest();
    if (m_counter >= MaxIndex) {
        ::close(descriptor);
        return;
    }
    auto* socket = new qm::StreamSocket(descriptor);
    // Indexes run from 1 to MaxIndex: with the counter at 32766 this connection gets 32767, and
    // every later request is closed above.
    const auto index = qint16(++m_counter);
    if (port == Connection::Port::Client) {
        // The idle interval is read here, so setIdleInterval reaches only clients accepted after
        // it.
        auto* connection = new Connection(index, port, socket, m_idleInterval, this);
        m_clients.insert(index, connection);
        connect(connection, &Connection::arrived, this, &ServerSockets::clientArrival);
        connect(connection, &Connection::framesReceived, this, &ServerSockets::clientFrames);
        connect(connection, &Connection::closed, this, &ServerSockets::clientClosed);
        Q_EMIT clientAccepted(index);
    } else {
        // Agents never take m_idleInterval; their connection is given zero instead.
        auto* connection = new Connection(index, port, socket, std::chrono::milliseconds(0), this);
        m_agents.insert(index, connection);
        // Agents get their line breaks back; clients get the data as it came.
        connect(connection, &Connection::framesReceived, this, [this](qint16 i, QList<MessageFrame> frames) {
            for (MessageFrame& frame : frames)
                TriggerFunctions::ReplaceAll(frame.Data, MessageFrame::LineBreak.toString(),
                                             QStringLiteral("\r\n"));
            Q_EMIT agentFrames(i, frames);
        });
        connect(connection, &Connection::closed, this, &ServerSockets::agentClosed);
        Q_EMIT agentAccepted(index);
    }
}

bool ServerSockets::releaseClient(qint16 index)
{
    // The entry is taken out before release, so a second call for the same index returns false.
    Connection* connection = m_clients.take(index);
    if (!connection)
        return false;
    connection->release();
    return true;
}

bool ServerSockets::releaseAgent(qint16 index)
{
    Connection* connection = m_agents.take(index);
    if (!connection)
        return false;
    connection->release();
    return true;
}

void ServerSockets::shutDown()
{
    m_clientListener.close();
    m_agentListener.close();
    blockSignals(true);
}

int ServerSockets::clientStateCode(qint16 index) const
{
    if (index == 0)
        return m_clientListener.isListening() ? 2 : 0;
    const Connection* connection = client(index);
    if (!connection)
        return 0;
    switch (connection->socketState()) {
    // An unconnected socket gives a different code when it had an error than when it closed
    // without one.
    case qm::StreamSocket::State::Unconnected: return connection->hadError() ? 9 : 0;
    case qm::StreamSocket::State::Connecting: return 6;
    case qm::StreamSocket::State::Connected: return 7;
    case qm::StreamSocket::State::Closing: return 8;
    }
    return 0;
}
