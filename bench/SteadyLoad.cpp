/*
 * Runs a fixed-time load of short tests against one server and reports it. run starts the server,
 * spawns Threads coroutine loops of shortTests that share m_run, lets them run for Seconds, then
 * clears m_going and waits for the loops to end before the ending step and the stop.
 */
#include "SteadyLoad.h"

#include "CandidateRun.h"
#include "Client.h"
#include "Server.h"
#include "WaitFor.h"

#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <utility>

namespace bench {

SteadyLoad::SteadyLoad(QString name, int accounts) : m_name(std::move(name)), m_accounts(accounts)
{
}

bool SteadyLoad::allowAnyUser(Server& server)
{
    return server.setSetting("AllowAnyUser", "True");
}

bool SteadyLoad::run(Server& server, const ServerSteps& steps)
{
    if (!server.start())
        return false;
    m_startupMs = server.startupMs();
    std::printf("steady load, %s: server pid %lld, listening after %.0f ms\n", qPrintable(m_name),
                server.pid(), m_startupMs);
    // A failing first step still stops the server, which was started above.
    if (steps.started && !steps.started(server)) {
        server.stop();
        return false;
    }
    m_run.port = server.clientPort();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Threads; ++i)
        qm::spawn(shortTests(i));
    // The condition never holds, so this only runs the event loop, and with it the loops, for the
    // whole time.
    waitFor([] { return false; }, Seconds * 1000);
    m_seconds = clock.nsecsElapsed() / 1e9;
    // Taken before m_going is cleared, so tests finishing while the loops wind down do not count
    // in the rate.
    m_finished = m_run.completed;
    m_going = false;
    waitFor([this] { return m_loopsEnded == Threads; }, ReplyTimeoutMs);
    if (steps.ending)
        steps.ending(server);
    server.stop();
    return true;
}

qm::Task<void> SteadyLoad::shortTests(int first)
{
    // Each loop starts at its own account and steps by Threads, wrapping at m_accounts: with 20
    // accounts, loop 2 takes 2, 8, 14, 0, 6 and so on.
    for (int account = first; m_going; account = (account + Threads) % m_accounts) {
        qm::Task<bool> test = takeTest(m_run, account, ShortTestAnswers);
        // A failed test ends this loop for good; m_loopsEnded is still counted, so run need not
        // wait out the timeout for it.
        if (!co_await test)
            break;
        ++m_run.completed;
    }
    ++m_loopsEnded;
}

void SteadyLoad::print() const
{
    std::printf("\nsteady load, %s\n", qPrintable(m_name));
    std::printf("  %d candidates at once, each taking tests of %d answers one after another for %d s\n",
                Threads, ShortTestAnswers, Seconds);
    std::printf("  tests finished: %d in %.1f s, %.1f a second\n", m_finished, m_seconds, testsPerSecond());
    printLatencies(m_run.stats);
    std::printf("  errors: %d\n", m_run.stats.errors);
    for (const QString& e : m_run.stats.errorTexts)
        std::printf("    %s\n", qPrintable(e));
}

} // namespace bench
