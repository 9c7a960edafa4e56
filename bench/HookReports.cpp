/*
 * Reads the reports the program's hook writes on the server's standard output. openLog and paints
 * each send the server a command, then poll take through waitFor until the awaited report comes or
 * time runs out. take parses only complete lines into m_opening and m_paints. m_paintReports
 * counts paint reports so that paints can tell a new report from an earlier one.
 */
#include "HookReports.h"

#include "Client.h"
#include "Server.h"
#include "WaitFor.h"

#include <QRegularExpression>

namespace bench {

bool HookReports::openLog(int timeoutMs)
{
    // After the reset readMs is -1 until this opening's read is reported.
    m_opening = {};
    m_server.openLogViewer();
    waitFor(
        [this] {
            take();
            return m_opening.readMs >= 0;
        },
        timeoutMs);
    return m_opening.readMs >= 0;
}

Paints HookReports::paints()
{
    // Only a report after this point counts; one taken earlier must not end the wait.
    const int before = m_paintReports;
    m_server.reportPaints();
    waitFor(
        [this, before] {
            take();
            return m_paintReports > before;
        },
        ReplyTimeoutMs);
    // Without a new report the default -1 counts are returned.
    return m_paintReports > before ? m_paints : Paints{};
}

void HookReports::take()
{
    static const QRegularExpression log(
        QStringLiteral("^bench-hook log (shown|read) ([0-9.]+) ms (\\d+) rows$"));
    static const QRegularExpression paints(QStringLiteral("^bench-hook paints users (\\d+) log (\\d+)$"));
    m_output += m_server.takeOutput();
    // A line without its newline yet stays in m_output for the next call.
    for (qsizetype end = m_output.indexOf('\n'); end >= 0; end = m_output.indexOf('\n')) {
        const QString line = QString::fromLatin1(m_output.left(end));
        m_output.remove(0, end + 1);
        if (const QRegularExpressionMatch opening = log.match(line); opening.hasMatch()) {
            const bool shown = opening.captured(1) == QLatin1String("shown");
            (shown ? m_opening.shownMs : m_opening.readMs) = opening.captured(2).toDouble();
            (shown ? m_opening.shownRows : m_opening.readRows) = opening.captured(3).toInt();
        } else if (const QRegularExpressionMatch painted = paints.match(line); painted.hasMatch()) {
            // "bench-hook paints users 12 log 0" gives users 12 and log 0.
            m_paints = {painted.captured(1).toLongLong(), painted.captured(2).toLongLong()};
            ++m_paintReports;
        }
    }
}

} // namespace bench
