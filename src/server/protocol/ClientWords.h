#pragma once

#include <QLatin1String>

// The words of the client protocol that more than one file speaks; a word one area alone sends
// or answers stays in that area's own table.
namespace ClientWords {

// The reply to a request that was done.
inline constexpr QLatin1String StatusOK{"Status->OK"};
// A member leaves a chat channel: a client's request, and the notice to the channel's members.
inline constexpr QLatin1String ChatRemoveUser{"Chat->RemoveUser"};
// A chat line: a client's request, and the notice that carries it to the channel's members.
inline constexpr QLatin1String ChatData{"ChatData"};

} // namespace ClientWords
