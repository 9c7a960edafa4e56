#pragma once

#include <QString>

// Puts the test process in a mount namespace of its own, so that what its tests mount (a small
// tmpfs, a FUSE file system, bindfs) is seen by it and its children alone, and goes with them
// even when the test dies. As root the namespace is the process's own; otherwise the process
// becomes root of a user namespace of its own first, where the machine allows it. Call it before
// any thread starts: from the test class's static initMain(), which runs before the application.
namespace qm::test {

bool enterOwnMountNamespace();
// Whether it worked; why not, when it did not.
bool inOwnMountNamespace();
QString mountNamespaceProblem();

} // namespace qm::test
