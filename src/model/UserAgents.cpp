/*
 * Keeps the connected agents in a keyless collection and finds and removes them by a linear search
 * over their Id and ComputerName fields. The idle tick raises every agent's counter and hands the
 * agents over the limit to the close callback given at construction or by SetNet2Close.
 */
#include "model/UserAgents.h"

#include <algorithm>
#include <limits>

UserAgents::UserAgents(CloseConnection net2Close) : m_net2Close(std::move(net2Close))
{
}

void UserAgents::SetNet2Close(CloseConnection net2Close)
{
    m_net2Close = std::move(net2Close);
}

UserAgents::AgentPtr UserAgents::Add(const QString& computerName, qint16 id, const QString& currentUser,
                                     const QString& version)
{
    auto agent = std::make_shared<UserAgent>();
    agent->ComputerName = computerName;
    agent->Id = id;
    agent->CurrentUser = currentUser;
    agent->Version = version;
    // No check for an existing Id or name is made, so duplicates can be stored; Item and
    // ByComputer then return the earliest one added.
    m_agents.add(agent);
    return agent;
}

void UserAgents::IncrementIdleCount()
{
    // Closing processes events, so agents may come and go between closes: note the indexes
    // first and close by index afterwards.
    QList<qint16> idle;
    for (const auto& entry : m_agents) {
        UserAgent& agent = *entry.item;
        // The count stops at 32767 instead of wrapping negative, which would drop a long-idle
        // agent out of the closing set.
        if (agent.IdleCount < std::numeric_limits<qint16>::max())
            ++agent.IdleCount;
        // With MaxIdleAllowed 3, an agent ticking from 3 to 4 is the first tick to close it.
        if (agent.IdleCount > MaxIdleAllowed)
            idle.append(agent.Id);
    }
    // Without a callback the counts still rise but nothing is closed.
    if (!m_net2Close)
        return;
    for (const qint16 id : idle)
        m_net2Close(id);
}

bool UserAgents::IsIDExist(qint16 id) const
{
    return Item(id) != nullptr;
}

bool UserAgents::IsComputerExist(const QString& computerName) const
{
    return ByComputer(computerName) != nullptr;
}

UserAgents::AgentPtr UserAgents::Item(qint16 id) const
{
    const auto it = std::find_if(m_agents.begin(), m_agents.end(),
                                 [id](const auto& entry) { return entry.item->Id == id; });
    return it == m_agents.end() ? nullptr : it->item;
}

UserAgents::AgentPtr UserAgents::ByComputer(const QString& computerName) const
{
    const auto it = std::find_if(m_agents.begin(), m_agents.end(), [&computerName](const auto& entry) {
        return entry.item->ComputerName == computerName;
    });
    return it == m_agents.end() ? nullptr : it->item;
}

template <typename Match> void UserAgents::removeWhere(Match match)
{
    // Walked from the last position down to 1 so that a removal does not shift the positions still
    // to be visited.
    for (int position = m_agents.count(); position >= 1; --position) {
        if (match(*m_agents.at(position)))
            m_agents.removeAt(position);
    }
}

void UserAgents::Remove(qint16 id)
{
    removeWhere([id](const UserAgent& agent) { return agent.Id == id; });
}

void UserAgents::Remove(const QString& computerName)
{
    removeWhere([&computerName](const UserAgent& agent) { return agent.ComputerName == computerName; });
}

QList<UserAgents::AgentPtr> UserAgents::NewEnum() const
{
    // A copy of the pointers, so callers can iterate while agents are added or removed.
    QList<AgentPtr> agents;
    agents.reserve(m_agents.count());
    for (const auto& entry : m_agents)
        agents.append(entry.item);
    return agents;
}
