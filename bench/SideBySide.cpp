/*
 * Prints aligned text tables to standard output. The constructor fixes one column width from the
 * header cells and prints the header. Each row call then prints one value per run, followed by
 * each later run's value over the first. candidateRows builds its rows from a list of candidate
 * runs. The caller must pass values in the same order as the names given to the constructor.
 */
#include "SideBySide.h"

#include "CandidateRun.h"
#include "Stats.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace bench {
namespace {

constexpr int LabelWidth = 34;
constexpr int LeastWidth = 12;

} // namespace

// For names {"local", "bindfs"} the header is {"local", "bindfs", "bindfs / local"}. The widest
// cell is 14 characters, plus 1 makes 15, which beats LeastWidth 12. Every column is then 15 wide.
SideBySide::SideBySide(const QStringList& names)
{
    QStringList header = names;
    for (qsizetype i = 1; i < names.size(); ++i)
        header.append(names[i] + QStringLiteral(" / ") + names.first());
    for (const QString& cell : header)
        m_width = std::max(m_width, int(cell.size()) + 1);
    m_width = std::max(m_width, LeastWidth);
    line({}, header);
}

// Ratios always get two decimals, whatever decimals says. A first value of zero or below gives
// empty ratio cells instead of a division. Example: first 4.0 and second 6.0 give "1.50".
void SideBySide::row(const QString& label, const QList<double>& values, int decimals) const
{
    QStringList cells;
    for (const double value : values)
        cells.append(QString::number(value, 'f', decimals));
    for (qsizetype i = 1; i < values.size(); ++i)
        cells.append(values.first() > 0 ? QString::number(values[i] / values.first(), 'f', 2) : QString());
    line(label, cells);
}

void SideBySide::candidateRows(const QList<const CandidateRun*>& runs) const
{
    // One value per run, in the order of runs, so each column stays under its name.
    const auto figures = [&runs](const std::function<double(const CandidateRun&)>& figure) {
        QList<double> values;
        for (const CandidateRun* run : runs)
            values.append(figure(*run));
        return values;
    };
    row("start-up to listening ms", figures(&CandidateRun::startupMs));
    row("\"NOOP\" p50 ms", figures([](const CandidateRun& run) { return p50(run.stats(), "NOOP"); }), 2);
    for (const char* kind : {"Login", "Login (again)", "NOOP", "Init", "GetTest", "GetTest (resume)",
                             "GetSession", "Question#", "Session->Save", "TestScore"}) {
        const QString name = QString::fromLatin1(kind);
        row(QStringLiteral("\"%1\" p99 ms").arg(name),
            figures([&name](const CandidateRun& run) { return p99(run.stats(), name); }));
    }
    row("\"NOOP\" max ms", figures([](const CandidateRun& run) { return maxOf(run.stats(), "NOOP"); }));
    row("\"Login\" p99 / hashing bound", figures(&CandidateRun::loginOverBound), 2);
    row("scored", figures(&CandidateRun::scored), 0);
    row("refused logons", figures(&CandidateRun::refused), 0);
    row("errors", figures([](const CandidateRun& run) { return run.stats().errors; }), 0);
    row("peak memory MiB", figures([](const CandidateRun& run) { return run.peakKiB() / 1024.0; }));
}

// leftJustified pads but does not cut, so a label longer than 34 characters pushes its row's cells
// to the right.
void SideBySide::line(const QString& label, const QStringList& cells) const
{
    QString text = QStringLiteral("  ") + label.leftJustified(LabelWidth);
    for (const QString& cell : cells)
        text += cell.rightJustified(m_width);
    std::printf("%s\n", qPrintable(text));
}

} // namespace bench
