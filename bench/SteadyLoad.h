#pragma once

#include "Candidates.h"

#include <QString>

namespace bench {

class Server;
struct ServerSteps;

// Candidates taking short tests one after another for a fixed time, Threads of them at once:
// each logs on, answers ShortTestAnswers questions, saves the session, sends the score and
// closes, then takes the test again as the next account of its own, out of the first `accounts`.
// The accounts log on without a password check (the option "AllowAnyUser"), so that the rate is
// the user-interface thread's, which the console's windows share, and not the password workers'.
class SteadyLoad {
public:
    static constexpr int Threads = 6;
    static constexpr int ShortTestAnswers = 5;
    static constexpr int Seconds = 20;

    SteadyLoad(QString name, int accounts);

    // Lets the accounts log on without their passwords from the server's next start on.
    static bool allowAnyUser(Server& server);
    // Starts the server, takes the steps, runs the candidates for Seconds, waits for the tests
    // under way and stops the server. False when the server did not start or its first step failed.
    bool run(Server& server, const ServerSteps& steps);
    void print() const;

    double testsPerSecond() const { return m_seconds > 0 ? m_finished / m_seconds : 0; }
    const Stats& stats() const { return m_run.stats; }
    // Tests were finished and none met an error.
    bool checksPassed() const { return m_finished > 0 && m_run.stats.errors == 0; }

private:
    qm::Task<void> shortTests(int first);

    QString m_name;
    int m_accounts;
    Run m_run;
    bool m_going = true;
    int m_loopsEnded = 0;
    // Tests finished within the time.
    int m_finished = 0;
    double m_seconds = 0;
    double m_startupMs = 0;
};

} // namespace bench
