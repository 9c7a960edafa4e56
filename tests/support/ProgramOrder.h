#pragma once

#include "support/EventWait.h"

#include <chrono>

// Points in the program's own order of work. A check that something does not happen waits for
// one of them, which the program reaches only after the thing would have happened, never for a
// time that a busy machine may stretch.
namespace qm::test {

// Runs the event loop until what was posted to it so far (a worker's result handed back
// included), and the work that deferred to a later pass in turn, has run.
bool deferredWorkRan();

// Runs the event loop until a deadline of the delay, added now to the program's deadline queue,
// has fired: deadlines fire in order, so every pause and time-out that was due before it has
// ended by then, however late the machine lets them fire.
bool deadlinePassed(std::chrono::milliseconds delay);

} // namespace qm::test
