/*
 * Moves the process into a mount namespace of its own and records the outcome in two file-scope
 * values that inOwnMountNamespace() and mountNamespaceProblem() report. A process that is not root
 * first becomes root of a user namespace of its own. Once a call succeeds, later calls do nothing.
 * A failed call leaves its reason in problem and may be tried again.
 */
#include "support/MountNamespace.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qm::test {
namespace {

bool entered = false;
QString problem = QStringLiteral("enterOwnMountNamespace() was not called");

bool writeFile(const char* path, const QByteArray& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// Root of a user namespace of its own, mapped to the user it was.
bool becomeRootOfOwnUserNamespace()
{
    // The ids are read before unshare, because inside the new namespace they are unmapped until
    // the maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER) != 0)
        return false;
    // The group list must be denied before an unprivileged process may write gid_map. Each map
    // makes id 0 inside stand for the single outer id.
    return writeFile("/proc/self/setgroups", "deny") &&
           writeFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") &&
           writeFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1");
}

} // namespace

bool enterOwnMountNamespace()
{
    if (entered)
        return true;
    if (::geteuid() != 0 && !becomeRootOfOwnUserNamespace()) {
        problem =
            QStringLiteral("no user namespace of its own: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Making / recursively private keeps the mounts made from here on from propagating back to the
    // parent namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        problem =
            QStringLiteral("no mount namespace of its own: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    entered = true;
    problem.clear();
    return true;
}

bool inOwnMountNamespace()
{
    return entered;
}

QString mountNamespaceProblem()
{
    return problem;
}

} // namespace qm::test
