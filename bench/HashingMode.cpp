#include "HashingMode.h"

#include "Cpus.h"
#include "PasswordChecks.h"
#include "Stats.h"

#include "storage/TestDBFunctions.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <vector>

namespace bench {

// Prints a table of password-check rates for each equal-strength hash setting and each thread
// count. The given counts are first kept only when they lie between 1 and the number of allowed
// CPUs. Each round measures every setting at every count before the next round starts. The table
// shows the median with its lowest and highest figure, and the memory of the largest count. The
// best setting for each count is picked by its median.
void runHashingRates(const QList<int>& threadCounts, int rounds)
{
    const QList<int> all = allowedCpus();
    QList<int> counts;
    for (const int t : threadCounts) {
        // With 4 CPUs allowed, counts {1, 2, 8} become {1, 2}.
        if (t >= 1 && t <= all.size())
            counts.append(t);
    }
    constexpr auto settings = std::size(TestDBFunctions::EqualHashSettings);
    std::vector<std::function<void()>> checks;
    for (const TestDBFunctions::HashSetting& setting : TestDBFunctions::EqualHashSettings)
        checks.push_back(passwordCheck(setting));
    // rates[setting][thread count]: one figure per round.
    std::vector<std::vector<QList<double>>> rates(settings, std::vector<QList<double>>(counts.size()));
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < settings; ++i) {
            for (qsizetype j = 0; j < counts.size(); ++j)
                rates[i][size_t(j)].append(
                    checkRate(all.first(counts[j]), counts[j], RateChecksPerThread, checks[i]));
        }
    }

    std::printf("\nhashing rates: password checks per second, T threads each making %d checks at once on the "
                "first T of CPUs %s;\nmedian of %d rounds (lowest-highest)\n",
                RateChecksPerThread, qPrintable(cpuListText(all)), rounds);
    std::printf("  %-18s", "setting");
    for (const int t : counts)
        std::printf(" %-22s", qPrintable(QStringLiteral("T = %1").arg(t)));
    // With no counts left, the memory column is headed T = 0.
    std::printf(" memory, T = %d\n", counts.isEmpty() ? 0 : counts.last());
    QList<double> best(counts.size(), 0);
    QList<QString> bestName(counts.size());
    for (size_t i = 0; i < settings; ++i) {
        const TestDBFunctions::HashSetting setting = TestDBFunctions::EqualHashSettings[i];
        const QString name = settingName(setting);
        // The setting used for newly stored hashes is marked with '*'.
        std::printf("%s %-18s", setting == TestDBFunctions::StoredHashSetting ? "*" : " ", qPrintable(name));
        for (qsizetype j = 0; j < counts.size(); ++j) {
            const QList<double>& figures = rates[i][size_t(j)];
            const double median = percentile(figures, 0.5);
            const auto [low, high] = std::minmax_element(figures.begin(), figures.end());
            std::printf(" %-22s", qPrintable(QStringLiteral("%1 (%2-%3)")
                                                 .arg(median, 0, 'f', 1)
                                                 .arg(*low, 0, 'f', 1)
                                                 .arg(*high, 0, 'f', 1)));
            // The comparison is strict, so on a tie the earlier setting stays best.
            if (median > best[j]) {
                best[j] = median;
                bestName[j] = name;
            }
        }
        // The memory shown is the setting's memoryMiB times the largest thread count.
        std::printf(" %zu MiB\n", setting.memoryMiB * size_t(counts.isEmpty() ? 0 : counts.last()));
    }
    std::printf("  (* the setting new hashes use)\n");
    for (qsizetype j = 0; j < counts.size(); ++j)
        std::printf("  best with %d threads busy: %s, %.1f checks/s\n", counts[j], qPrintable(bestName[j]),
                    best[j]);
}

} // namespace bench
