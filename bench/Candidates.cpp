/*
 * Simulated candidates run against a server, each as a coroutine on its own Client connection: log
 * on, fetch the test, answer the questions, then save and score. All of them report into one
 * shared Run, which holds the counters, the error Stats, the logon gate and the clock of the
 * answering phase. candidate can leave in the middle, either by a clean save and close or by
 * dropping the connection. It then logs on again and checks that the server offers to resume at
 * the question it left. noopProbe keeps a separate logged-on connection sending NOOP while
 * run.probing holds, and savedSession builds the session file that matches the answers
 * questionReport sends.
 */
#include "Candidates.h"

#include "BenchData.h"

#include "model/TriggerFunctions.h"
#include "model/User.h"
#include "platform/AnsiText.h"
#include "server/protocol/SessionFiles.h"

#include <algorithm>
#include <memory>

namespace bench {
namespace {

// How long a candidate leaving cleanly in storm mode stays away.
constexpr int StormAwayMs = 500;

} // namespace

QString questionStatement(int number)
{
    // The '|' in the statement would split the report's '|'-separated fields, which is why
    // questionReport encodes it.
    return QStringLiteral("Question %1: pick | one, (please)").arg(number);
}

QString questionReport(int number, qsizetype statementChars)
{
    QString statement = questionStatement(number);
    // The statement is only padded with 'x', never cut: "Question 3: pick | one, (please)" has 32
    // characters, so statementChars 100 adds 68 'x' and statementChars 0 leaves it unchanged.
    statement.resize(std::max(statement.size(), statementChars), u'x');
    QString answer = QStringLiteral("Yes");
    return TriggerFunctions::EncodeText(statement) + '|' + TriggerFunctions::EncodeText(answer) +
           "|True|1|Q#" + QString::number(number) + "|0|False";
}

QByteArray savedSession(const QString& userName, const QString& testId, int answered)
{
    // The in-memory user mirrors candidate(): each question "Q#q" up to answered gets the same
    // statement and the answer "Yes" that questionReport sends, and CurQuestionID ends on the last
    // one.
    User user;
    user.Username = userName;
    user.CurTest = testId;
    for (int q = 1; q <= answered; ++q) {
        const QString id = QStringLiteral("Q#") + QString::number(q);
        const Questions::QuestionPtr question = user.QuizDat->ByID(id);
        question->Statement = questionStatement(q);
        question->CurrentAnswer2 = QStringLiteral("Yes");
        question->UniqID = id;
        user.CurQuestionID = id;
    }
    return qm::toAnsi(SessionFiles::SessionText(user, *user.QuizDat));
}

qm::Task<bool> logOn(Client& client, Run& run, int candidate, bool retry, QString kind)
{
    // The server must echo Init before any login is tried.
    MessageFrame reply = co_await client.request("Init", "Init");
    if (reply.Request != "Init->Echo") {
        run.stats.error("Init: " + reply.Request);
        co_return false;
    }
    // Only the AlreadyLoggedOn refusal is tried again, 50 ms apart, so a retrying logon waits
    // about 5 s at most for the old logon to go. Any other reply, or the refusal without retry,
    // ends the attempts and is reported as an error.
    for (int attempt = 0; attempt < 100; ++attempt) {
        reply = co_await client.request(kind, "Login", "BENCHPC/" + userName(candidate), Password);
        if (reply.Request == "Status->LoginSuccess")
            co_return true;
        if (reply.Arguments != AlreadyLoggedOn)
            break;
        if (!retry) {
            ++run.refused;
            break;
        }
        co_await qm::pause(50);
    }
    run.stats.error("Login " + userName(candidate) + ": " + reply.Request + " " + reply.Arguments);
    co_return false;
}

qm::Task<bool> expectOk(Client& client, Run& run, QString kind, QString req, QString arguments, QString data)
{
    const MessageFrame reply = co_await client.request(kind, req, arguments, data);
    // Pseudo-frames such as "<closed>" or "<timeout>" also fail here, reported under the kind.
    if (reply.Request == "Status->OK")
        co_return true;
    run.stats.error(kind + ": " + reply.Request);
    co_return false;
}

qm::Task<bool> getTest(Client& client, Run& run)
{
    const MessageFrame reply = co_await client.request("GetTest", "GetTest", TestId);
    // The "{HEADER}" check tells the test's file from any other TestData reply.
    const bool ok = reply.Request == "TestData" && reply.Data.contains("{HEADER}");
    if (!ok)
        run.stats.error("GetTest: " + reply.Request);
    co_return ok;
}

qm::Task<bool> saveAndScore(Client& client, Run& run)
{
    // The && stops the chain, so no score is asked for once the save has failed.
    co_return co_await expectOk(client, run, "Session->Save", "Session->Save") &&
        co_await expectOk(client, run, "TestScore", "TestScore", "17", QString::number(QuestionCount));
}

qm::Task<bool> takeTest(Run& run, int candidate, int answers)
{
    auto client = std::make_unique<Client>(run.stats);
    bool ok = (co_await client->connectTo(run.port)).Request == "<connected>";
    // Each step runs only while every earlier one succeeded, but the close below is awaited either
    // way.
    ok = ok && co_await logOn(*client, run, candidate) && co_await getTest(*client, run);
    for (int q = 1; ok && q <= answers; ++q)
        ok = co_await expectOk(*client, run, "Question#", "Question#", QString::number(q), questionReport(q));
    ok = ok && co_await saveAndScore(*client, run);
    co_await client->closeAndWait();
    // This runs inside the client's signal handler: it goes once that has returned.
    client.release()->deleteLater();
    co_return ok;
}

qm::Task<void> candidate(Run& run, int index, Plan plan)
{
    auto client = std::make_unique<Client>(run.stats);
    bool ok = (co_await client->connectTo(run.port)).Request == "<connected>";
    ok = ok && co_await logOn(*client, run, index);
    // This count goes up whether or not the logon succeeded, so loggedOn still reaches the number
    // of candidates when some fail.
    ++run.loggedOn;
    ok = ok && co_await getTest(*client, run);
    // Everybody answers at once, after the last logon: the answering rate is then the server's
    // own and not that of the logons that feed it.
    if (ok && plan.waitForLogons && !run.stormOver) {
        qm::WaitList::Awaiter gate = run.logonsOver.wait();
        co_await gate;
    }
    // The first candidate to get here starts the answering phase; -1 means not started.
    if (ok && run.firstQuestionNs < 0)
        run.firstQuestionNs = run.clock.nsecsElapsed();
    for (int q = 1; ok && q <= QuestionCount; ++q) {
        ok = co_await expectOk(*client, run, "Question#", "Question#", QString::number(q), questionReport(q));
        // The time is written after every reply, so once all candidates are done it holds the last
        // one.
        run.lastQuestionNs = run.clock.nsecsElapsed();
        // q starts at 1, so leaveAfter 0 never matches and the candidate never leaves.
        if (!ok || q != plan.leaveAfter)
            continue;
        ++run.dropped;
        if (plan.cleanLeave) {
            ok = co_await expectOk(*client, run, "Session->Save", "Session->Save");
            co_await client->closeAndWait();
            co_await qm::pause(StormAwayMs);
        } else {
            client->drop();
        }
        // This may run inside the old client's signal handler: it goes once that has returned.
        client.release()->deleteLater();
        // The same index logs on again. Only a dropped candidate retries, because the server may
        // still hold its dropped logon. After a clean leave a refusal is final and is counted in
        // run.refused.
        client = std::make_unique<Client>(run.stats);
        ok = ok && (co_await client->connectTo(run.port)).Request == "<connected>" &&
             co_await logOn(*client, run, index, !plan.cleanLeave,
                            plan.cleanLeave ? "Login (again)" : "Login");
        if (!ok)
            break;
        const MessageFrame reply = co_await client->request("GetTest (resume)", "GetTest", TestId);
        const MessageFrame session = co_await client->request("GetSession", "GetSession");
        // After leaving at q = 5, the session must hold exactly five "|Q#" entries, one of them
        // "|Q#5|", and GetTest must answer "1". The loop then goes on from question q + 1 on the
        // new connection.
        const bool resumable = reply.Arguments == "1" && session.Request == "SessionData" &&
                               session.Data.count("|Q#") == q &&
                               session.Data.contains("|Q#" + QString::number(q) + "|");
        if (resumable)
            ++run.resumedOk;
        else
            run.stats.error(QStringLiteral("%1 not resumable after %2 answers (flag \"%3\")")
                                .arg(userName(index))
                                .arg(q)
                                .arg(reply.Arguments));
    }
    ok = ok && co_await saveAndScore(*client, run);
    client->close();
    co_await qm::pause(10);
    // ok adds 1 or 0, while finished counts every candidate, failed ones too.
    run.completed += ok;
    ++run.finished;
}

qm::Task<void> noopProbe(Run& run, int index, int& ready)
{
    Client client(run.stats);
    const bool ok = (co_await client.connectTo(run.port)).Request == "<connected>" &&
                    co_await logOn(client, run, index, true, "Login (probes)");
    // Counted even when the logon failed, so ready still reaches the number of probes.
    ++ready;
    // A probe whose logon failed sends nothing and ends at once.
    while (ok && run.probing) {
        const MessageFrame reply = co_await client.request(run.probeKind, "NOOP");
        if (reply.Request != "NOOP->OK")
            run.stats.error("NOOP: " + reply.Request);
        co_await qm::pause(run.probeIntervalMs);
    }
    client.close();
    ++run.probesEnded;
}

} // namespace bench
