/*
 * Mounts a size-limited tmpfs over a folder with mount(2), but only once the process is in its own
 * mount namespace, and detaches it on destruction. m_folder is set only after a successful mount,
 * so a failed one is never unmounted.
 */
#include "support/TmpfsMount.h"

#include "support/MountNamespace.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

TmpfsMount::TmpfsMount(const QString& folder, qint64 bytes)
{
    if (!qm::test::inOwnMountNamespace()) {
        m_error = qm::test::mountNamespaceProblem();
        return;
    }
    // For example, bytes 4096 gives "size=4096,mode=0755".
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("quill-test", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
        m_error =
            QStringLiteral("mount tmpfs on %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_folder = folder;
}

TmpfsMount::~TmpfsMount()
{
    // MNT_DETACH unmounts lazily, so it succeeds even while files on the tmpfs are still open.
    if (!m_folder.isEmpty())
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}
