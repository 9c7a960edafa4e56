#pragma once

#include "platform/TimerQueue.h"

#include <chrono>
#include <functional>

namespace qm {

// How long a window may show less than it holds. What changes in a burst is brought to the
// screen together once this long after the first change, so a window is repainted a few times a
// second at most however fast its contents change, and never later than this.
inline constexpr std::chrono::milliseconds ScreenLag{200};

// One window's pending screen update. request() asks for it; the update then runs once, on a pass
// of the event loop, ScreenLag after the first request made since it last ran. flush() runs a
// pending update at once, for a reader that needs the screen as it stands.
class ScreenUpdate {
public:
    explicit ScreenUpdate(std::function<void()> update);
    void request();
    void flush();
    bool isPending() const { return m_deadline.isActive(); }

private:
    std::function<void()> m_update;
    Deadline m_deadline;
};

} // namespace qm
