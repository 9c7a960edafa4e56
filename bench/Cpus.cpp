/*
 * Reads and sets Linux CPU affinity through cpu_set_t masks, and writes CPU lists in taskset's
 * form.
 */
#include "Cpus.h"

#include <QStringList>

namespace bench {

QList<int> allowedCpus(pid_t pid)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    QList<int> cpus;
    // On failure the list is empty.
    if (sched_getaffinity(pid, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus.append(cpu);
    }
    return cpus;
}

cpu_set_t cpuSet(const QList<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus)
        CPU_SET(cpu, &set);
    return set;
}

void runOn(const QList<int>& cpus)
{
    const cpu_set_t set = cpuSet(cpus);
    sched_setaffinity(0, sizeof set, &set);
}

QString cpuListText(const QList<int>& cpus)
{
    QStringList parts;
    // Runs of consecutive numbers become ranges: {0,1,2,5,7,8} gives "0-2,5,7-8".
    for (qsizetype i = 0; i < cpus.size();) {
        qsizetype j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1)
            ++j;
        parts.append(j == i ? QString::number(cpus[i]) : QStringLiteral("%1-%2").arg(cpus[i]).arg(cpus[j]));
        i = j + 1;
    }
    return parts.join(u',');
}

} // namespace bench
