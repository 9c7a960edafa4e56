#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace bench {

class CandidateRun;

// Figures of runs side by side, a column each under its name, then a column for each later
// run's figure over the first run's. The header is printed as the table is made.
class SideBySide {
public:
    explicit SideBySide(const QStringList& names);

    void row(const QString& label, const QList<double>& values, int decimals = 1) const;
    // What every run of candidates has: the start-up, the latencies, the hashing bound, the
    // counts and the memory.
    void candidateRows(const QList<const CandidateRun*>& runs) const;

private:
    void line(const QString& label, const QStringList& cells) const;

    int m_width = 0;
};

} // namespace bench
