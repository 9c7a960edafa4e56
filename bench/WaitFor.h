#pragma once

#include <functional>

namespace bench {

// Runs the event loop until done() holds or timeoutMs have passed.
void waitFor(const std::function<bool()>& done, int timeoutMs);

} // namespace bench
