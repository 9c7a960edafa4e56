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

    // Records a finished test of the user's CurTest: the journal line, the table row (a
    // failure shows no box), the survey answers, the emptied session and, only when the row
    // was stored, the raised score count. A custom score has its text in second.
    void recordScore(User& user, bool custom, const QString& first, const QString& second);
    // Records the score of the connection's user, then waits, without holding up other
    // connections, until it is durable on disk; a disk that refuses shows the score's failure
    // balloon. False when the console went meanwhile.
    qm::Task<bool> scoreRecorded(qint16 index, UsersClass::UserPtr user, bool custom, QString first,
                                 QString second);
    // The user, found again after a pause, while it is still bound to this connection.
    std::shared_ptr<User> stillHere(qint16 index, const QString& userName) const;
    // The pause after a reply, then the push of code to the monitors of the user's current
    // test while the user is still on this connection.
    qm::Task<void> pauseThenPush(qint16 index, QString userName, const char* code);

    HostPointer m_console;
    std::shared_ptr<MonitorProtocol> m_monitors;
};
