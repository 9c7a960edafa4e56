/*
 * Collects request latencies by kind and errors, and reduces them to percentiles and maxima for
 * printing and for targets. percentile returns 0 for an empty list, and the lookups by kind return
 * 0 for a kind with no entry.
 */
#include "Stats.h"

#include <algorithm>
#include <cstdio>

namespace bench {

// Every error is counted, but only the first ten texts are kept.
void Stats::error(const QString& text)
{
    ++errors;
    if (errorTexts.size() < 10)
        errorTexts.append(text);
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    // The sort works on the parameter's own copy, so the caller's list keeps its order.
    std::sort(values.begin(), values.end());
    // Nearest rank: the index is p*(n-1) rounded half up and capped at the last. With five values,
    // p 0.5 gives 2.5, index 2, the median; p 0.99 gives 4.46, index 4, the largest; p 1 gives the
    // largest.
    const auto i = qsizetype(std::min<double>(values.size() - 1, p * (values.size() - 1) + 0.5));
    return values[i];
}

void printLatencies(const Stats& stats)
{
    std::printf("  %-22s %8s %8s %8s %8s\n", "request", "count", "p50 ms", "p99 ms", "max ms");
    for (const auto& [kind, values] : stats.latencies) {
        // A kind that was looked up but never timed has no line.
        if (values.isEmpty())
            continue;
        std::printf("  %-22s %8lld %8.2f %8.2f %8.2f\n", qPrintable(kind), qlonglong(values.size()),
                    percentile(values, 0.5), percentile(values, 0.99),
                    *std::max_element(values.begin(), values.end()));
    }
}

namespace {

double percentileOf(const Stats& stats, const QString& kind, double p)
{
    const auto it = stats.latencies.find(kind);
    return it == stats.latencies.end() ? 0 : percentile(it->second, p);
}

} // namespace

double p50(const Stats& stats, const QString& kind)
{
    return percentileOf(stats, kind, 0.5);
}

double p95(const Stats& stats, const QString& kind)
{
    return percentileOf(stats, kind, 0.95);
}

double p99(const Stats& stats, const QString& kind)
{
    return percentileOf(stats, kind, 0.99);
}

double maxOf(const Stats& stats, const QString& kind)
{
    const auto it = stats.latencies.find(kind);
    // An entry that exists but is empty also gives 0, as max_element would have nothing to
    // dereference.
    return it == stats.latencies.end() || it->second.isEmpty()
               ? 0
               : *std::max_element(it->second.begin(), it->second.end());
}

} // namespace bench
