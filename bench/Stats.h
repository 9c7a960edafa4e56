#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <map>

namespace bench {

struct Stats {
    std::map<QString, QList<double>> latencies; // milliseconds, by request kind
    int errors = 0;
    QStringList errorTexts;

    void error(const QString& text);
};

double percentile(QList<double> values, double p);
// Count, p50, p99 and max of each request kind timed, one line each.
void printLatencies(const Stats& stats);
// Of a request kind; 0 when none was timed.
double p50(const Stats& stats, const QString& kind);
double p95(const Stats& stats, const QString& kind);
double p99(const Stats& stats, const QString& kind);
double maxOf(const Stats& stats, const QString& kind);

} // namespace bench
