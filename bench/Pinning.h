#pragma once

#include <QList>
#include <QString>

namespace bench {

// Where the server and the simulated candidates run. The server has its own CPUs; the
// candidates run on the others when the machine has any left, and beside it otherwise.
struct Pinning {
    QList<int> server;
    QList<int> candidates;
    bool pinned = false;

    // The first `cores` of the CPUs go to the server; none: no pinning.
    static Pinning of(int cores, const QList<int>& all);

    QString text() const;
};

} // namespace bench
