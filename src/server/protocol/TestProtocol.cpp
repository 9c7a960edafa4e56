#include "server/protocol/TestProtocol.h"

#include "model/TriggerFunctions.h"
#include "server/net/ClientDispatcher.h"
#include "server/protocol/ClientWords.h"
#include "server/protocol/MonitorProtocol.h"
#include "server/protocol/ScoreJournal.h"
#include "server/protocol/SessionFiles.h"
#include "server/protocol/SurveyJournal.h"
#include "server/protocol/TestFileLines.h"
#include "storage/LogFunctions.h"
#include "storage/SyncWorker.h"
#include "storage/TestDBFunctions.h"

#include <limits>

namespace {

using ClientWords::StatusOK;
// What a client hears when what it asked the server to keep was not kept; what it had kept
// before is as it was, and the same request may be sent again.
const QString SessionNotSaved = QStringLiteral("Error->SessionNotSaved");
const QString ScoreNotRecorded = QStringLiteral("Error->ScoreNotRecorded");
using LogFunctions::TestSessionCategory;
constexpr int ReportFields = 7;

} // namespace

std::shared_ptr<TestProtocol> TestProtocol::Install(ProtocolHost& console,
                                                    std::shared_ptr<MonitorProtocol> monitors)
{
    static constexpr ClientDispatcher::AreaRequest<TestProtocol> Requests[] = {
        {"Question#", &TestProtocol::QuestionNumber},
        {"Session->VariableChange", &TestProtocol::VariableChange},
        {"Session->Save", &TestProtocol::SessionSave},
        {"GetTest", &TestProtocol::GetTest},
        {"GetSession", &TestProtocol::GetSession},
        {"TestScore", &TestProtocol::TestScore},
        {"TestScoreCustom", &TestProtocol::TestScoreCustom},
        {"RemoveTestFromUser", &TestProtocol::RemoveTestFromUser},
    };
    auto area = std::make_shared<TestProtocol>(console, std::move(monitors));
    console.Dispatcher().addArea(area, Requests);
    console.AddProtocolArea(area);
    return area;
}

TestProtocol::TestProtocol(ProtocolHost& console, std::shared_ptr<MonitorProtocol> monitors)
    : m_console(console), m_monitors(std::move(monitors))
{
}

std::optional<bool> TestProtocol::ReadTruth(const QString& text)
{
    if (text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return number != 0;
}

std::optional<TestProtocol::QuestionReport> TestProtocol::ReadQuestionReport(const QString& data)
{
    QStringList fields = data.split(u'|');
    if (fields.size() < ReportFields)
        return std::nullopt;
    const std::optional<bool> correct = ReadTruth(fields[2]);
    const std::optional<bool> skipped = ReadTruth(fields[6]);
    bool surveyRead = false;
    const qint16 survey = fields[5].toShort(&surveyRead);
    if (!correct || !skipped || !surveyRead)
        return std::nullopt;
    QuestionReport report;
    report.Statement = TriggerFunctions::DecodeText(fields[0]);
    report.Answer = TriggerFunctions::DecodeText(fields[1]);
    report.Correct = *correct;
    report.Weight = fields[3];
    report.ID = fields[4];
    report.Survey = survey;
    report.Skipped = *skipped;
    return report;
}

std::shared_ptr<User> TestProtocol::stillHere(qint16 index, const QString& userName) const
{
    if (!m_console)
        return nullptr;
    const UsersClass::UserPtr user = m_console->UserData().Item(userName);
    return user && user->NetID == index && user->IsConnected() ? user : nullptr;
}

qm::Task<void> TestProtocol::pauseThenPush(qint16 index, QString userName, const char* code)
{
    qm::PauseAwaiter pause = ProtocolHost::Wait(ProtocolHost::ProtocolPause);
    co_await pause;
    if (const UsersClass::UserPtr again = stillHere(index, userName)) {
        qm::Task<void> push =
            m_monitors->SendAdminListenData(again->CurTest, QString::fromLatin1(code), again);
        co_await push;
    }
}

qm::Task<void> TestProtocol::QuestionNumber(ClientRequest request)
{
    ProtocolHost& console = *m_console;
    const UsersClass::UserPtr user = console.UserByNetID(request.Index);
    const std::optional<QuestionReport> report = ReadQuestionReport(request.Data);
    if (!user || !report)
        co_return;
    const QString name = user->Username;
    console.UsersList().setCell(name, ProtocolHost::ColNumber, request.Arguments);
    user->QNumb = request.Arguments;
    user->CurQuestionStatement = report->Statement;
    user->CurQuestionSelOption = report->Answer;
    user->CurQuestionIsCorrect = report->Correct;
    user->CurQuestionWeight = report->Weight;
    user->CurQuestion = request.Arguments;
    user->CurQuestionID = report->ID;
    const Questions::QuestionPtr question = user->QuizDat->ByID(report->ID);
    question->Statement = report->Statement;
    question->CurrentAnswer2 = report->Answer;
    question->UniqID = report->ID;
    question->SurveyQuestion = report->Survey;
    question->Skipped = report->Skipped;
    user->TestFinished = false;
    if (user->IsEditing && user->UserWnd)
        user->UserWnd->UpdateSessionInfo();

    console.SendData(request.Index, StatusOK, QString(), QString());
    qm::Task<void> push = pauseThenPush(request.Index, name, MonitorProtocol::UserUpdate);
    co_await push;
}

qm::Task<void> TestProtocol::VariableChange(ClientRequest request)
{
    const UsersClass::UserPtr user = m_console->UserByNetID(request.Index);
    if (!user)
        co_return;
    user->QuizDat->SetVariable(request.Arguments, request.Data);
    m_console->SendData(request.Index, StatusOK, QString(), QString());
    qm::PauseAwaiter pause = ProtocolHost::Wait(ProtocolHost::ProtocolPause);
    co_await pause;
}

qm::Task<void> TestProtocol::SessionSave(ClientRequest request)
{
    ProtocolHost& console = *m_console;
    const UsersClass::UserPtr user = console.UserByNetID(request.Index);
    if (!user)
        co_return;
    const QString name = user->Username;
    const QString test = user->CurTest;
    // The client hears that its session is kept once the file would survive a power cut; its
    // later requests wait for that too. A save that failed is shown, and not logged as saved.
    qm::Task<bool> keep = SessionFiles::KeepSession(
        console, SessionFiles::SaveSession(console.ServerRootFolder(), *user, *user->QuizDat), name);
    bool kept = false;
    {
        ArrivalHold hold(console, request.Index);
        kept = co_await keep;
    }
    if (!m_console)
        co_return;
    if (kept)
        m_console->SendData(request.Index, StatusOK, QString(), QString());
    else
        m_console->SendData(request.Index, SessionNotSaved, ProtocolHost::NotKeptReason(), QString());
    qm::PauseAwaiter pause = ProtocolHost::Wait(ProtocolHost::ProtocolPause);
    co_await pause;
    if (kept && m_console)
        LogFunctions::WriteLogEntry(*m_console, TestSessionCategory, name,
                                    LogFunctions::TestEntry(LogFunctions::SessionSaved, test));
}

qm::Task<void> TestProtocol::GetTest(ClientRequest request)
{
    ProtocolHost& console = *m_console;
    const UsersClass::UserPtr user = console.UserByNetID(request.Index);
    if (!user)
        co_return;
    const QString test = request.Arguments;
    // Such an ID would name a file outside the Tests folder, whoever asks.
    if (!SessionFiles::IsSafeTestID(test) ||
        !TestDBFunctions::IsTestPermitted(console, user->Username, test)) {
        console.SendData(request.Index, QStringLiteral("Error->OpenTestDenied"), test, QString());
        co_return;
    }
    const QString name = user->Username;
    // The permission query may show "DB Query Error!", whose box serves other events.
    if (!stillHere(request.Index, name))
        co_return;
    console.UsersList().setCell(name, ProtocolHost::ColTest, test);
    user->CurTest = test;
    console.UpdateUsersList(QString());
    user->QuizDat->ClearQuestions();
    user->TestFinished = false;
    // It stays in the ANSI code page, so a large test costs one copy on its way out.
    const QByteArray text = TestFileLines::Read(SessionFiles::TestFilePath(console.ServerRootFolder(), test))
                                .value_or(QByteArray());
    const bool saved = SessionFiles::HasSavedSession(console.ServerRootFolder(), name, test);
    console.SendAnsiData(request.Index, QStringLiteral("TestData"), saved ? QStringLiteral("1") : QString(),
                         text);
    qm::PauseAwaiter pause = ProtocolHost::Wait(ProtocolHost::ProtocolPause);
    co_await pause;

    if (const UsersClass::UserPtr again = stillHere(request.Index, name)) {
        m_console->UsersList().setCell(name, ProtocolHost::ColLastAction, QStringLiteral("Started Test"));
        qm::Task<void> push =
            m_monitors->SendAdminListenData(test, QString::fromLatin1(MonitorProtocol::UserAdd), again);
        co_await push;
    }
    if (m_console)
        LogFunctions::WriteLogEntry(*m_console, LogFunctions::TestStartCategory, name,
                                    LogFunctions::TestEntry(LogFunctions::StartedTest, test));
}

qm::Task<void> TestProtocol::GetSession(ClientRequest request)
{
    ProtocolHost& console = *m_console;
    const UsersClass::UserPtr user = console.UserByNetID(request.Index);
    if (!user)
        co_return;
    const QString text =
        SessionFiles::RestoreSession(console.ServerRootFolder(), user->Username, *user->QuizDat);
    user->TestFinished = false;
    console.SendData(request.Index, QStringLiteral("SessionData"), QString(), text);
    LogFunctions::WriteLogEntry(console, TestSessionCategory, user->Username,
                                LogFunctions::TestEntry(LogFunctions::SessionRetrieved, user->CurTest));
}

qm::Task<TestProtocol::ScoreOutcome> TestProtocol::scoreRecorded(qint16 index, UsersClass::UserPtr user,
                                                                 bool custom, QString first, QString second)
{
    ProtocolHost& console = *m_console;
    const QString name = user->Username;
    const QString root = console.ServerRootFolder();
    // By the user's own test: the list's "Test" cell may show a watched test instead.
    const QString testName = user->CurTest.isEmpty() ? QString() : console.TestsListName(user->CurTest);
    // A client must not stack modal boxes on the operator's screen: a failure shows a balloon.
    const WriteResult row = LogFunctions::RunQuietly([&] {
        return custom ? TestDBFunctions::InsertCustomScore(name, testName, second)
                      : TestDBFunctions::InsertScore(name, testName, first, second);
    });
    // The journals' lines come only with a stored row, so that a score the database refuses and
    // that is sent again leaves one line (one whose row is stored but not made durable has its
    // line already). A line the disk refuses is skipped; the operator is told.
    struct JournalWrite {
        StorageNotice::Record record;
        QString path;
        WriteResult result;
    };
    QList<JournalWrite> lines;
    if (row.Kept) {
        lines.append({StorageNotice::Record::ScoreLines, ScoreJournal::JournalPath(root),
                      custom ? ScoreJournal::AppendCustomScore(root, name, testName, second)
                             : ScoreJournal::AppendScore(root, name, testName, first, second)});
        if (const std::optional<WriteResult> survey = SurveyJournal::SaveSurveyResponses(root, *user))
            lines.append({StorageNotice::Record::SurveyLines, SurveyJournal::JournalPath(root), *survey});
    }
    QStringList appended;
    for (const JournalWrite& line : std::as_const(lines)) {
        if (line.result.Kept)
            appended.append(line.path);
    }
    // The client hears that its score is recorded only once the row would survive a power cut,
    // the lines with it; its later requests wait for that too.
    ArrivalHold hold(console, index);
    QlmDB::DurableCommit commit = QlmDB::CommitAfter(row, appended);
    co_await commit;
    if (!m_console)
        co_return ScoreOutcome::ConsoleGone;
    for (const JournalWrite& line : std::as_const(lines))
        m_console->NoteWrite(line.record, line.result.Kept ? commit.FileResult(line.path) : line.result);
    // A row that may not survive is taken back, so that the score sent again is the only one.
    if (!LogFunctions::SettleClientWrite(
            *m_console, StorageNotice::Record::Scores, row, commit,
            [&] { return TestDBFunctions::DeleteScore(row.RowID); },
            QStringLiteral("storing the score of user '") + name + QStringLiteral("'.")))
        co_return ScoreOutcome::Refused;
    // The scored attempt is over: its saved session is offered for resume no more. A user bound
    // to another connection meanwhile may have begun another there, which is left as it is.
    if (user->NetID == index || user->NetID == 0) {
        SessionFiles::DeleteSession(root, name);
        user->QuizDat->ClearQuestions();
        user->TestFinished = true;
    }
    if (user->NoOfScores < std::numeric_limits<qint16>::max())
        ++user->NoOfScores;
    m_console->UsersList().setCell(name, ProtocolHost::ColScores, QString::number(user->NoOfScores));
    co_return ScoreOutcome::Recorded;
}

qm::Task<void> TestProtocol::TestScore(ClientRequest request)
{
    const UsersClass::UserPtr user = m_console->UserByNetID(request.Index);
    if (!user)
        co_return;
    const QString name = user->Username;
    const QString test = user->CurTest;
    qm::Task<ScoreOutcome> recorded =
        scoreRecorded(request.Index, user, false, request.Arguments, request.Data);
    const ScoreOutcome outcome = co_await recorded;
    if (outcome == ScoreOutcome::ConsoleGone)
        co_return;
    if (outcome == ScoreOutcome::Refused) {
        m_console->SendData(request.Index, ScoreNotRecorded, ProtocolHost::NotKeptReason(), QString());
        co_return;
    }
    m_console->SendData(request.Index, StatusOK, QString(), QString());
    qm::Task<void> push = pauseThenPush(request.Index, name, MonitorProtocol::UserRemove);
    co_await push;
    if (m_console)
        LogFunctions::WriteLogEntry(*m_console, LogFunctions::TestFinishCategory, name,
                                    LogFunctions::TestEntry(LogFunctions::CompletedTest, test));
}

qm::Task<void> TestProtocol::TestScoreCustom(ClientRequest request)
{
    const UsersClass::UserPtr user = m_console->UserByNetID(request.Index);
    if (!user)
        co_return;
    const QString name = user->Username;
    const QString test = user->CurTest;
    qm::Task<ScoreOutcome> recorded = scoreRecorded(request.Index, user, true, QString(), request.Data);
    const ScoreOutcome outcome = co_await recorded;
    if (outcome == ScoreOutcome::ConsoleGone)
        co_return;
    if (outcome == ScoreOutcome::Refused) {
        m_console->SendData(request.Index, ScoreNotRecorded, ProtocolHost::NotKeptReason(), QString());
        co_return;
    }
    m_console->SendData(request.Index, StatusOK, QString(), QString());
    LogFunctions::WriteLogEntry(*m_console, LogFunctions::TestFinishCategory, name,
                                LogFunctions::TestEntry(LogFunctions::CompletedTest, test));
}

qm::Task<void> TestProtocol::RemoveTestFromUser(ClientRequest request)
{
    // Known, and deliberately without effect or reply.
    (void)request;
    co_return;
}
