#pragma once

#include "model/UserAgents.h"
#include "server/net/MessageFrame.h"
#include "server/protocol/ProtocolHost.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// The agents on the agent port: their registration ("Agent->ClientID"), their error reports
// ("Agent->Error"), the idle timer that drops silent agents, the rows of the "Computers /
// Agents" list, the operator's launch and update commands, and the latest client version.
class AgentProtocol : public QObject {
    Q_OBJECT
public:
    static constexpr int AgentTimeoutInterval = 30000;
    static constexpr qint16 MaxIdleAllowed = 4;
    // Columns of the agents list.
    enum AgentsColumn { ColComputer = 0, ColUser = 1, ColClientVersion = 2, ColAgentVersion = 3 };

    // Reads the product version of a program file; false when it cannot be read.
    using VersionReader = std::function<bool(const QString& path, QString& productVersion)>;

    // Serves the console's agent port and starts the idle timer.
    explicit AgentProtocol(ProtocolHost& console);

    UserAgents Agents;
    QTimer* AgentTimeout = nullptr;

    void SetVersionReader(VersionReader reader) { m_versionReader = std::move(reader); }

    // Closes an agent connection and forgets its agent; nothing when there is nothing to do.
    void Net2_Close(qint16 index);
    // Adds the computer's row when missing and writes it from its agent.
    void UpdateAgentsList(const QString& computerName);
    static bool KeyExistsInListitems(const KeyedRows& list, const QString& key);
    // Whether the user logged on at the selected computer is a known, connected user.
    bool IsAgentActive() const;
    QString RefreshLatestClientVersion();
    void LaunchClient();
    void UpdateClient();
    void AgentsDisp_ItemClick();

private:
    void serveFrames(qint16 index, const QList<MessageFrame>& frames);
    void clientID(qint16 index, const QString& data);
    void showErrors();
    void idleTick();
    void refreshPane();

    struct AgentError {
        qint16 index;
        QString text;
    };

    HostPointer m_console;
    VersionReader m_versionReader;
    // Error reports wait here, so only one box is open at a time.
    QList<AgentError> m_errors;
    bool m_showingError = false;
};
