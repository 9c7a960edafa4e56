/*
 * Splits the allowed CPUs between the server and the candidates, and describes the split.
 */
#include "Pinning.h"

#include "Cpus.h"

namespace bench {

Pinning Pinning::of(int cores, const QList<int>& all)
{
    Pinning pinning;
    // Pins only when some CPUs are left for the candidates. With 8 CPUs, cores 2 gives server 0-1
    // and candidates 2-7, while cores 0 or 8 shares all eight.
    pinning.pinned = cores > 0 && cores < all.size();
    pinning.server = pinning.pinned ? all.first(cores) : all;
    pinning.candidates = pinning.pinned ? all.sliced(cores) : all;
    return pinning;
}

QString Pinning::text() const
{
    if (!pinned)
        return QStringLiteral("server and candidates together on CPUs %1 (%2 cores)")
            .arg(cpuListText(server))
            .arg(server.size());
    return QStringLiteral("server on CPUs %1 (%2 cores), candidates on CPUs %3")
        .arg(cpuListText(server))
        .arg(server.size())
        .arg(cpuListText(candidates));
}

} // namespace bench
