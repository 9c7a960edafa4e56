#pragma once

#include "server/net/ClientRequest.h"
#include "server/protocol/ProtocolArea.h"
#include "server/protocol/ProtocolHost.h"

#include <memory>
#include <optional>

class MonitorProtocol;
class User;

// The client requests that carry a candidate through a test: "Question#",
// "Session->VariableChange", "Session->Save", "GetTest", "GetSession", "TestScore",
// "TestScoreCustom" and "RemoveTestFromUser". The console never scores: it keeps what the
// client reports, saves and restores the session, and records the scores it is sent.
class TestProtocol : public ProtocolArea {
public:
    // Makes the area, registers its requests and adds it to the console; monitors hears of
    // every start, progress report and end.
    static std::shared_ptr<TestProtocol> Install(ProtocolHost& console,
                                                 std::shared_ptr<MonitorProtocol> monitors);

    TestProtocol(ProtocolHost& console, std::shared_ptr<MonitorProtocol> monitors);

    // The seven fields of a "Question#" report, read; none when the report is malformed.
    struct QuestionReport {
        QString Statement;
        QString Answer;
        bool Correct = false;
        QString Weight;
        QString ID;
        qint16 Survey = 0;
        bool Skipped = false;
    };
    static std::optional<QuestionReport> ReadQuestionReport(const QString& data);
    // "True" or "False" in any letter case, or a number (0 is false); none otherwise.
    static std::optional<bool> ReadTruth(const QString& text);

private:
    qm::Task<void> QuestionNumber(ClientRequest request);
    qm::Task<void> VariableChange(ClientRequest request);
    qm::Task<void> SessionSave(ClientRequest request);
    qm::Task<void> GetTest(ClientRequest request);
    qm::Task<void> GetSession(ClientRequest request);
    qm::Task<void> TestScore(ClientRequest request);
    qm::Task<void> TestScoreCustom(ClientRequest request);
    qm::Task<void> RemoveTestFromUser(ClientRequest request);

    enum class ScoreOutcome { Recorded, Refused, ConsoleGone };
    // Records a finished test of the user's CurTest: the table row (a failure shows no box), and
    // with it the journal line and the survey answers; then waits, without holding up other
    // connections, until the row is durable on disk. Only then is the attempt over: its session
    // emptied and its file deleted, the score count raised. A row the disk refuses shows the
    // score's failure balloon and changes nothing else. A custom score has its text in second.
    qm::Task<ScoreOutcome> scoreRecorded(qint16 index, UsersClass::UserPtr user, bool custom, QString first,
                                         QString second);
    // The user, found again after a pause, while it is still bound to this connection.
    std::shared_ptr<User> stillHere(qint16 index, const QString& userName) const;
    // The pause after a reply, then the push of code to the monitors of the user's current
    // test while the user is still on this connection.
    qm::Task<void> pauseThenPush(qint16 index, QString userName, const char* code);

    HostPointer m_console;
    std::shared_ptr<MonitorProtocol> m_monitors;
};
