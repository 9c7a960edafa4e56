#pragma once

#include <QLatin1String>

// The words of the agent protocol: what an agent sends and what the server answers or asks.
namespace AgentWords {

// An agent's registration, its fields named in its data.
inline constexpr QLatin1String ClientID{"Agent->ClientID"};
// An error an agent reports, shown to the operator.
inline constexpr QLatin1String Error{"Agent->Error"};
// The reply to a registration or an error report.
inline constexpr QLatin1String StatusOK{"Status->OK"};
// Starts the client program on the agent's computer.
inline constexpr QLatin1String Launch{"Agent->Launch"};
// The latest client version, for the agent to update its computer's client.
inline constexpr QLatin1String LatestBuild{"Agent->LatestBuild"};

} // namespace AgentWords
