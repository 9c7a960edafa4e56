#pragma once

#include "storage/TestDBFunctions.h"

#include <QList>
#include <QString>

#include <functional>

namespace bench {

// The checks each thread makes when a rate of password checks is measured.
inline constexpr int RateChecksPerThread = 20;

// Password checks per second with `threads` threads each making `each` checks at the same time
// on the given CPUs, as the server's workers do when all of them are busy. The threads keep the
// benchmark's own priority: at the workers' lowered one, any other process on those CPUs would
// take their time and the rate would say more about the machine's load than about the hashing.
double checkRate(const QList<int>& cpus, int threads, int each, const std::function<void()>& check);
// A check of the benchmark's password against its hash made with the setting, as a logon makes.
std::function<void()> passwordCheck(TestDBFunctions::HashSetting setting);
// One check alone on the first of the CPUs.
double singleCheckMs(const QList<int>& cpus, const std::function<void()>& check);
QString settingName(TestDBFunctions::HashSetting setting);

} // namespace bench
