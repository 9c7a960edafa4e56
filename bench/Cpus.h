#pragma once

#include <QList>
#include <QString>

#include <sched.h>

namespace bench {

// The CPUs the process (0: this thread) may run on, in order; none when they cannot be read.
QList<int> allowedCpus(pid_t pid = 0);
cpu_set_t cpuSet(const QList<int>& cpus);
// This thread, and the threads it starts from now on, run on these CPUs only.
void runOn(const QList<int>& cpus);
// "0-1", "2-7" or "0,2,5", as taskset -c takes them.
QString cpuListText(const QList<int>& cpus);

} // namespace bench
