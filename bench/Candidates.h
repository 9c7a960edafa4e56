#pragma once

#include "Client.h"
#include "Stats.h"

#include "platform/Task.h"
#include "platform/WaitList.h"

#include <QElapsedTimer>
#include <QString>

namespace bench {

// The reply to a logon while the server still holds the account's earlier one.
inline const QString AlreadyLoggedOn = QStringLiteral("User is already logged on.");

// The statement of a question as a candidate's client reports it.
QString questionStatement(int number);
// statementChars: the statement is made that long, as a question with a paragraph of text.
QString questionReport(int number, qsizetype statementChars = 0);
// The file the server saves for a candidate who has answered the first questions of the test as
// the candidates answer them.
QByteArray savedSession(const QString& userName, const QString& testId, int answered);

struct Run {
    Stats stats;
    quint16 port = 0;
    int finished = 0;
    // Candidates that took the whole test without an error.
    int completed = 0;
    int loggedOn = 0;
    // Set once every candidate has logged on; the candidates waiting for it are woken.
    bool stormOver = false;
    qm::WaitList logonsOver;
    // The probes send "NOOP" while this holds, one every probeIntervalMs.
    bool probing = true;
    int probesEnded = 0;
    int probeIntervalMs = 10;
    QString probeKind = QStringLiteral("NOOP during logons");
    int resumedOk = 0;
    int dropped = 0;
    int refused = 0;
    // The answering phase: from the first "Question#" sent to the last reply, on one clock.
    QElapsedTimer clock;
    qint64 firstQuestionNs = -1;
    qint64 lastQuestionNs = 0;
};

// What one candidate does besides taking the test.
struct Plan {
    // Answers only once every candidate has logged on (load and fault modes).
    bool waitForLogons = true;
    // After that many answers the candidate leaves and comes back to resume; 0 never.
    int leaveAfter = 0;
    // Leaves by "Session->Save" and a clean close, and logs on again StormAwayMs after the
    // close, taking a refusal as final (storm); otherwise drops the connection, logs on again
    // at once and retries while the server still holds the old logon (fault).
    bool cleanLeave = false;
};

// Init and Login. With retry, a login that races the close of the candidate's previous
// connection is tried again; without, that refusal is counted and final.
qm::Task<bool> logOn(Client& client, Run& run, int candidate, bool retry = true, QString kind = "Login");
qm::Task<bool> expectOk(Client& client, Run& run, QString kind, QString req, QString arguments = {},
                        QString data = {});
// "GetTest" of the benchmark's test, its file come whole.
qm::Task<bool> getTest(Client& client, Run& run);
// "Session->Save", then the score.
qm::Task<bool> saveAndScore(Client& client, Run& run);
// One candidate on a connection of its own, closed at the end: Init and Login, "GetTest", the
// first `answers` questions, the save and the score. True when each was answered as it should be.
qm::Task<bool> takeTest(Run& run, int candidate, int answers);
// One candidate from Init to TestScore, leaving and resuming in the middle as the plan says.
qm::Task<void> candidate(Run& run, int index, Plan plan);
// A logged-on client that sends "NOOP" while the run probes.
qm::Task<void> noopProbe(Run& run, int index, int& ready);

} // namespace bench
