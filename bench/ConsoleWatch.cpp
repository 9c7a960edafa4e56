/*
 * Points a run's server console at a ConsoleView and checks what it painted. showTab writes the
 * view's tab into the "LastTab" setting. steps gives one step before the candidates and one after
 * them, and the second uses the HookReports the first creates. m_paints ends up holding only the
 * paints in between, which paintedAsShown judges against the view and print reports.
 */
#include "ConsoleWatch.h"

#include "Server.h"

#include <cstdio>

namespace bench {

bool ConsoleWatch::showTab(Server& server) const
{
    return server.setSetting("LastTab", QByteArray::number(m_view.tab));
}

ServerSteps ConsoleWatch::steps()
{
    return {[this](Server& server) {
                m_hook = std::make_unique<HookReports>(server);
                // The step fails when the log view is wanted but its read is not over within the
                // limit.
                if (m_view.logOpen && !m_hook->openLog()) {
                    std::printf("  the log viewer's read was not over within %d s\n", LogReadLimitMs / 1000);
                    return false;
                }
                m_opening = m_hook->opening();
                m_before = m_hook->paints();
                return true;
            },
            [this](Server&) {
                const Paints after = m_hook->paints();
                // If either report is missing, users -1 is kept instead of a meaningless
                // difference.
                m_paints = after.users < 0 || m_before.users < 0 ? Paints{} : after.since(m_before);
            }};
}

bool ConsoleWatch::paintedAsShown() const
{
    // With the Users tab shown and the log closed, this passes only for users > 0 and log == 0.
    return m_paints.users >= 0 && (m_paints.users > 0) == (m_view.tab == ConsoleView::UsersTab) &&
           (m_paints.log > 0) == m_view.logOpen;
}

void ConsoleWatch::print() const
{
    if (m_view.logOpen)
        std::printf("  the log viewer read %d rows in %.0f ms before the candidates came\n",
                    m_opening.readRows, m_opening.readMs);
    if (m_paints.users < 0) {
        std::printf("  the program's hook did not report the paints: WRONG\n");
        return;
    }
    std::printf(
        "  painted while the candidates ran: the Users list %lld times, the log list %lld times: %s\n",
        m_paints.users, m_paints.log, paintedAsShown() ? "as shown" : "NOT AS SHOWN");
}

} // namespace bench
