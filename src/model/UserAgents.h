#pragma once

#include "model/UserAgent.h"
#include "platform/KeyedCollection.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The connected agents in insertion order. Agents are always found by their fields (their
// ComputerName changes while they stay connected), so they are stored without keys and adding
// never fails.
class UserAgents {
public:
    using AgentPtr = std::shared_ptr<UserAgent>;

    // Closes an agent connection by its index; the console's close also removes the agent.
    using CloseConnection = std::function<void(qint16 id)>;
    explicit UserAgents(CloseConnection net2Close = {});
    void SetNet2Close(CloseConnection net2Close);

    qint16 MaxIdleAllowed = 0;

    AgentPtr Add(const QString& computerName, qint16 id, const QString& currentUser, const QString& version);
    // One idle tick: counts every agent up, then closes those above MaxIdleAllowed.
    void IncrementIdleCount();
    bool IsIDExist(qint16 id) const;
    // Names compare exactly, letter case included.
    bool IsComputerExist(const QString& computerName) const;
    // Null when no agent has this index.
    AgentPtr Item(qint16 id) const;
    AgentPtr ByComputer(const QString& computerName) const;
    int Count() const { return m_agents.count(); }
    // Remove every agent of this connection index, or of this exact computer name.
    void Remove(qint16 id);
    void Remove(const QString& computerName);
    QList<AgentPtr> NewEnum() const;

private:
    template <typename Match> void removeWhere(Match match);

    CloseConnection m_net2Close;
    qm::KeyedCollection<AgentPtr> m_agents;
};
