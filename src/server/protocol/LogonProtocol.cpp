#include "server/protocol/LogonProtocol.h"

#include "server/net/ClientDispatcher.h"
#include "server/net/ClientState.h"
#include "server/net/ServerSockets.h"
#include "server/protocol/ClientWords.h"
#include "storage/LogFunctions.h"
#include "storage/PasswordQueue.h"
#include "storage/SyncWorker.h"
#include "storage/TestDBFunctions.h"

#include <QDeadlineTimer>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace {

using ClientWords::StatusOK;
using LogFunctions::LogonCategory;
const QString LoginSuccess = QStringLiteral("Status->LoginSuccess");
const QString LoginFailed = QStringLiteral("Error->LoginFailed");
const QString TestSelect = QStringLiteral("Test Select");
const QString Yes = QStringLiteral("Yes");
const QString No = QStringLiteral("No");
const QString AlreadyLoggedOn = QStringLiteral("User is already logged on.");
constexpr int InformationIcon = 1;

// Failed password checks a connection may make one after another before its checks slow down.
constexpr int FreeFailedChecks = 5;
constexpr std::chrono::milliseconds FailureDelayBase{1000};
constexpr std::chrono::milliseconds FailureDelayCap{30000};
// How long a "Login" waits for the close of a connection its user is still bound to.
constexpr std::chrono::milliseconds ClosingConnectionWait{2000};

// The wait before a connection's next password check: none while it has failed fewer than five
// times in a row, then one second, doubling with each further failure up to half a minute.
std::chrono::milliseconds failureDelay(int failedChecks)
{
    if (failedChecks < FreeFailedChecks)
        return std::chrono::milliseconds(0);
    std::chrono::milliseconds delay = FailureDelayBase;
    for (int i = FreeFailedChecks; i < failedChecks && delay < FailureDelayCap; ++i)
        delay *= 2;
    return std::min(delay, FailureDelayCap);
}

bool holdsControlCharacter(const QString& name)
{
    return std::any_of(name.cbegin(), name.cend(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The user name of a "Login" or "LogOut": the part after the "/", or the whole text when
// computer names are part of user names.
QString logonName(const ProtocolHost& console, const QString& arguments, QString& computer)
{
    QString user;
    ProtocolHost::PhraseUsername(arguments, computer, user);
    return console.OptionSet(ConsoleOption::UseNTCompName) ? arguments : user;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The password check of a "Login", run by a task of its own, so that the logon can be answered
// once the close wait is over whether the check is through or not. The task holds the
// connection's turn until the check is through: the connection's next check waits for it either
// way. A check of a password that changed meanwhile is not counted among the failed ones.
struct PasswordCheck {
    // None: the work was abandoned before it began (the connection closed, the console went).
    std::optional<bool> matches;
    bool done = false;
    // The logon waits here for its answer.
    qm::WaitList finished{qm::WaitList::Resumption::Prompt};
};

qm::Task<void> checkPassword(HostPointer console, qint16 index,
                             [[maybe_unused]] std::shared_ptr<PasswordQueue::Turn> turn,
                             std::chrono::milliseconds delay, QString name, QString stored, QString password,
                             std::shared_ptr<PasswordCheck> check)
{
    auto run = console->PasswordChecks().run(
        index, delay, [stored, password] { return TestDBFunctions::PasswordMatches(stored, password); });
    check->matches = co_await run;
    if (check->matches && console) {
        const UsersClass::UserPtr user = console->UserData().Item(name);
        if (ClientState* state = console->ClientStateOf(index); state && (!user || user->Password == stored))
            state->FailedChecks = *check->matches ? 0 : state->FailedChecks + 1;
    }
    check->done = true;
    check->finished.wakeAll();
}

// A password stored in clear from an older file, or hashed with an earlier setting, is replaced
// by a new hash once its user has logged on with it. The upgrade is no part of the "Login": a
// candidate who closes at once still leaves the new form behind, and the close does not wait.
// It is spare work of the password queue, keyed by the account: logons are checked first, and a
// further logon of the account while its upgrade waits adds none.
qm::Task<void> upgradeStoredPassword(HostPointer console, QString name, QString stored, QString password)
{
    auto hashing = console->PasswordChecks().runSpare(
        name, [password] { return TestDBFunctions::HashPassword(password); });
    const std::optional<QString> hashed = co_await hashing;
    // A failed hash (no memory) leaves the stored form as it was, for the next logon to upgrade.
    // A password changed meanwhile stays as it was set.
    if (!hashed || !console ||
        TestDBFunctions::StoredPasswordKind(*hashed) != TestDBFunctions::PasswordKind::Hashed)
        co_return;
    if (const UsersClass::UserPtr user = console->UserData().Item(name); user && user->Password == stored) {
        user->Password = *hashed;
        TestDBFunctions::UpdateUserPassword(user->Username, *hashed);
    }
}

} // namespace

std::shared_ptr<LogonProtocol> LogonProtocol::Install(ProtocolHost& console)
{
    using Handler = qm::Task<void> (LogonProtocol::*)(ClientRequest);
    struct Entry {
        const char* name;
        Handler handler;
    };
    static constexpr Entry Requests[] = {
        {"Message->OK", &LogonProtocol::MessageOK},
        {"NOOP", &LogonProtocol::NOOP},
        {"Init", &LogonProtocol::Init},
        {"TestList", &LogonProtocol::TestList},
        {"Login", &LogonProtocol::Login},
        {"ChangePWD", &LogonProtocol::ChangePWD},
        {"LogOut", &LogonProtocol::LogOut},
        {"TestState", &LogonProtocol::TestState},
    };
    auto area = std::make_shared<LogonProtocol>(console);
    for (const Entry& entry : Requests) {
        console.Dispatcher().add(
            QString::fromLatin1(entry.name),
            [area, handler = entry.handler](ClientRequest r) { return ((*area).*handler)(std::move(r)); });
    }
    console.AddProtocolArea(area);
    return area;
}

LogonProtocol::LogonProtocol(ProtocolHost& console) : m_console(console)
{
}

qm::Task<void> LogonProtocol::MessageOK(ClientRequest request)
{
    m_console->SendData(request.Index, StatusOK, QString(), QString());
    m_console->SetPanelText(1, QStringLiteral("Message Sent!"));
    co_return;
}

qm::Task<void> LogonProtocol::NOOP(ClientRequest request)
{
    ProtocolHost& console = *m_console;
    console.SendData(request.Index, QStringLiteral("NOOP->OK"), QString(), QString());
    const QString name = console.UsernameByNetID(request.Index);
    if (console.IsUserInList(name))
        console.UsersList().setCell(name, ProtocolHost::ColLastAction, QStringLiteral("Idle"));
    if (Connection* connection = console.Sockets().client(request.Index))
        connection->restartIdleTimer();
    co_return;
}

qm::Task<void> LogonProtocol::Init(ClientRequest request)
{
    ProtocolHost& console = *m_console;
    const qint16 index = request.Index;
    const QString guest = UsersClass::GuestKey(index);
    // A connection that has a user already (a direct "Login" included) stays as it is.
    if (console.UserData().UserExists(guest) || !console.UsernameByNetID(index).isEmpty())
        co_return;
    QStringList testIds;
    for (const QString& key : console.TestsList().keys())
        testIds.append(console.TestsList().cell(key, ProtocolHost::ColTestID));
    console.SendData(index, QStringLiteral("Init->Echo"), console.GetSettingsString(), testIds.join(u'|'));
    console.UsersList().addRow(guest, guest);
    console.UsersList().setCell(guest, ProtocolHost::ColScores, QString::number(index));
    console.UsersList().setCell(guest, ProtocolHost::ColActive, Yes);
    if (const UsersClass::UserPtr record = console.UserData().AddObj(guest)) {
        record->IsGuest = true;
        record->NetID = index;
        record->SetIsConnected(true);
    }
    console.UpdateUsersList(QString());
}

qm::Task<void> LogonProtocol::TestList(ClientRequest request)
{
    ProtocolHost& console = *m_console;
    const UsersClass::UserPtr user = console.UserData().Item(request.Arguments);
    if (!user || user != console.UserByNetID(request.Index))
        co_return;
    user->LastAction = TestSelect;
    console.SendData(request.Index, LoginSuccess,
                     user->Group + u'|' + user->Username + u'|' +
                         TestDBFunctions::GroupCanMonitor(user->Group),
                     console.GetAuthorizedTests(user->Username));
    if (console.IsUserInList(user->Username))
        console.UpdateUsersList(QStringLiteral("User=") + user->Username);
}

void LogonProtocol::refuse(qint16 index, const QString& reason)
{
    m_console->SendData(index, LoginFailed, reason, QString());
}

qm::Task<void> LogonProtocol::Login(ClientRequest request)
{
    ProtocolHost& console = *m_console;
    if (!console.ClientStateOf(request.Index))
        co_return;
    QString computer;
    QString name = logonName(console, request.Arguments, computer);
    const UsersClass::UserPtr existing = console.UserData().Item(name);
    if (name.isEmpty() || (existing && existing->IsGuest)) {
        refuse(request.Index, QString());
        co_return;
    }
    if (existing)
        name = existing->Username;
    if (console.OptionSet(ConsoleOption::AllowAnyUser)) {
        // Such names would become guest records or unsafe file names.
        if (UsersClass::IsGuestName(name) || holdsControlCharacter(name)) {
            refuse(request.Index, QString());
            co_return;
        }
        qm::Task<void> task = loginAnyUser(request.Index, name, computer);
        co_await task;
    } else {
        qm::Task<void> task = loginWithPassword(request.Index, name, computer, request.Data);
        co_await task;
    }
}

qm::Task<void> LogonProtocol::releasePrevious(qint16 index, QString newName)
{
    const UsersClass::UserPtr previous = m_console->UserByNetID(index);
    if (previous && !previous->IsGuest && !sameName(previous->Username, newName)) {
        qm::Task<void> task = releaseUser(index, previous->Username);
        co_await task;
    }
}

qm::Task<void> LogonProtocol::awaitUserReleased(QString name, QDeadlineTimer deadline)
{
    for (;;) {
        if (!m_console)
            co_return;
        const UsersClass::UserPtr user = m_console->UserData().Item(name);
        if (!user || !user->IsConnected() || !m_console->IsClosing(user->NetID) || deadline.hasExpired())
            co_return;
        auto closed = m_console->CloseFinished(
            user->NetID, std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
        co_await closed;
    }
}

qm::Task<void> LogonProtocol::loginAnyUser(qint16 index, QString name, QString computer)
{
    ArrivalHold hold(*m_console, index);
    qm::Task<void> released = awaitUserReleased(name, QDeadlineTimer(ClosingConnectionWait));
    co_await released;
    if (!m_console || !m_console->ClientStateOf(index))
        co_return;
    qm::Task<void> release = releasePrevious(index, name);
    co_await release;
    if (!m_console || !m_console->ClientStateOf(index))
        co_return;
    if (!m_console->UserData().UserExists(name)) {
        qm::Task<bool> creation = createUser(name);
        if (!co_await creation || !m_console || !m_console->ClientStateOf(index)) {
            if (m_console && m_console->ClientStateOf(index))
                refuse(index, ProtocolHost::NotKeptReason());
            co_return;
        }
    }
    ProtocolHost& console = *m_console;

    console.UsersList().addRow(name, name);
    // These statements may show "DB Query Error!", whose box serves other events: the user and
    // the connection are found again after them.
    UsersClass::UserPtr user = console.UserData().Item(name);
    if (!user)
        co_return;
    const QString group = user->Group;
    const QString monitor = TestDBFunctions::GroupCanMonitor(group);
    const QString tests = console.GetAuthorizedTests(name);
    ClientState* state = console.ClientStateOf(index);
    user = console.UserData().Item(name);
    if (!state || !user)
        co_return;

    console.UsersList().setCell(name, ProtocolHost::ColActive, Yes);
    console.UsersList().setCell(name, ProtocolHost::ColScores, QString::number(user->NoOfScores));
    console.SendData(index, LoginSuccess, group + u'|' + user->Username + u'|' + monitor, tests);
    bindToConnection(index, user, computer);
    user->LastAction = TestSelect;
    // No password was checked: this connection may not change the account's password.
    state->PasswordUser.clear();
    refreshUserWindow(index, name);
    console.UpdateUsersList(QStringLiteral("User=") + name);
    console.SortUsers();
    notifyLogon(name);
    LogFunctions::WriteLogEntry(console, LogonCategory, name, QString::fromLatin1(LogFunctions::LoggedOn));
}

qm::Task<bool> LogonProtocol::createUser(QString name)
{
    const QString key = name.toLower();
    // Another connection is creating the name: its outcome first.
    while (const std::shared_ptr<qm::WaitList> other = m_creating.value(key)) {
        qm::WaitList::Awaiter done = other->wait();
        co_await done;
        if (!m_console)
            co_return false;
    }
    if (m_console->UserData().UserExists(name))
        co_return true;
    const auto creating = std::make_shared<qm::WaitList>(qm::WaitList::Resumption::Prompt);
    m_creating.insert(key, creating);
    const auto finished = qScopeGuard([this, key, creating] {
        m_creating.remove(key);
        creating->wakeAll();
    });
    const UsersClass::UserPtr defaults = m_console->UserData().Item(QStringLiteral("Default"));
    const QString group = defaults ? defaults->Group : QString();
    // The user exists for the room only once its row would survive a power cut.
    const WriteResult row = LogFunctions::RunQuietly(
        [&] { return TestDBFunctions::InsertUser(name, QStringLiteral("*"), group); });
    QlmDB::DurableCommit commit = QlmDB::CommitAfter(row);
    co_await commit;
    if (!m_console)
        co_return false;
    // A row that may not survive is taken back, so that the next logon makes the only one.
    if (!LogFunctions::SettleClientWrite(
            *m_console, StorageNotice::Record::NewUsers, row, commit,
            [&] { return TestDBFunctions::DeleteUserRow(row.RowID); },
            QStringLiteral("storing the new user '") + name + QStringLiteral("'.")))
        co_return false;
    if (!m_console->UserData().UserExists(name))
        m_console->UserData().AddObj(name)->Group = group;
    co_return true;
}

qm::Task<void> LogonProtocol::loginWithPassword(qint16 index, QString name, QString computer,
                                                QString password)
{
    ArrivalHold hold(*m_console, index);
    // One password check per connection at a time: a further "Login" of the connection waits
    // here until this one is through.
    auto awaitingTurn = m_console->PasswordChecks().turn(index);
    const auto turn = std::make_shared<PasswordQueue::Turn>(co_await awaitingTurn);
    if (!*turn || !m_console || !m_console->ClientStateOf(index))
        co_return;
    const QDeadlineTimer closeDeadline(ClosingConnectionWait);

    UsersClass::UserPtr user;
    QString stored;
    // The check runs off the user-interface thread, while the close of a connection the user
    // is still bound to goes on; should the stored password change meanwhile, the check is
    // made again on the new one.
    for (;;) {
        const ClientState* state = m_console->ClientStateOf(index);
        if (!state)
            co_return;
        user = m_console->UserData().Item(name);
        if (!user || user->IsGuest) {
            refuse(index, QString());
            co_return;
        }
        if (user->IsConnected() && !m_console->IsClosing(user->NetID)) {
            refuse(index, AlreadyLoggedOn);
            co_return;
        }
        stored = user->Password;
        const auto check = std::make_shared<PasswordCheck>();
        qm::spawn(checkPassword(m_console, index, turn, failureDelay(state->FailedChecks), name, stored,
                                password, check));
        qm::Task<void> releasedMeanwhile = awaitUserReleased(name, closeDeadline);
        co_await releasedMeanwhile;
        if (!m_console || !m_console->ClientStateOf(index))
            co_return;
        // A user still bound once the close wait is over is logged on, whatever the password:
        // the answer does not wait for the check.
        user = m_console->UserData().Item(name);
        if (user && user->IsConnected()) {
            refuse(index, AlreadyLoggedOn);
            co_return;
        }
        while (!check->done) {
            auto finished = check->finished.wait();
            co_await finished;
        }
        // None: the connection closed before the check began.
        if (!check->matches || !m_console || !m_console->ClientStateOf(index))
            co_return;
        user = m_console->UserData().Item(name);
        if (user && user->Password != stored)
            continue;
        if (!user) {
            refuse(index, QString());
            co_return;
        }
        if (user->IsConnected()) {
            refuse(index, AlreadyLoggedOn);
            co_return;
        }
        if (!*check->matches) {
            refuse(index, QStringLiteral("Incorrect Password."));
            co_return;
        }
        break;
    }

    qm::Task<void> release = releasePrevious(index, name);
    co_await release;
    if (!m_console || !m_console->ClientStateOf(index))
        co_return;
    // The list may show "DB Query Error!", whose box serves other events: the user and the
    // connection are found again after it.
    const QString tests = m_console->GetAuthorizedTests(name);
    ProtocolHost& console = *m_console;
    ClientState* state = console.ClientStateOf(index);
    user = console.UserData().Item(name);
    if (!state || !user)
        co_return;
    if (user->IsConnected()) {
        refuse(index, AlreadyLoggedOn);
        co_return;
    }

    console.UsersList().addRow(name, name);
    console.UsersList().setCell(name, ProtocolHost::ColActive, Yes);
    console.UsersList().setCell(name, ProtocolHost::ColScores, QString::number(index));
    console.SendData(index, LoginSuccess, QString(), tests);
    bindToConnection(index, user, computer);
    state->PasswordUser = name;
    refreshUserWindow(index, name);
    console.UsersRowClicked(name);
    console.UsersList().setCell(name, ProtocolHost::ColLastAction, TestSelect);
    console.SortUsers();
    console.UpdateActiveCount();
    console.NoteTrayTipChanged();
    notifyLogon(name);
    LogFunctions::WriteLogEntry(console, LogonCategory, name, QString::fromLatin1(LogFunctions::LoggedOn));
    if (TestDBFunctions::PasswordNeedsUpgrade(stored))
        qm::spawn(upgradeStoredPassword(m_console, name, stored, password));
}

void LogonProtocol::bindToConnection(qint16 index, const UsersClass::UserPtr& user, const QString& computer)
{
    ProtocolHost& console = *m_console;
    if (const UsersClass::UserPtr guest = console.UserData().GuestOf(index)) {
        console.UsersList().removeRow(guest->Username);
        guest->NetID = 0;
        guest->SetIsConnected(false);
    }
    user->NetID = index;
    user->SetIsConnected(true);
    user->CurComputer = computer;
}

void LogonProtocol::refreshUserWindow(qint16 index, const QString& name)
{
    const UsersClass::UserPtr user = m_console->UserData().Item(name);
    if (!user || !user->IsEditing || !user->UserWnd)
        return;
    user->UserWnd->setCurIP(m_console->PeerText(index));
    user->UserWnd->UpdateSessionInfo();
}

void LogonProtocol::notifyLogon(const QString& name)
{
    if (m_console->ConsoleMinimized() && m_console->OptionSet(ConsoleOption::NotifyLogon))
        m_console->PopupBalloon(QStringLiteral("User '") + name + QStringLiteral("' has logged on"),
                                QStringLiteral("Quillmere: Logon Notification"), InformationIcon);
}

qm::Task<void> LogonProtocol::ChangePWD(ClientRequest request)
{
    const qint16 index = request.Index;
    ArrivalHold hold(*m_console, index);
    // After a "Login" of the connection that is still being checked.
    auto awaitingTurn = m_console->PasswordChecks().turn(index);
    const PasswordQueue::Turn turn = co_await awaitingTurn;
    if (!turn || !m_console)
        co_return;
    const UsersClass::UserPtr user = m_console->UserByNetID(index);
    const ClientState* state = m_console->ClientStateOf(index);
    // Only a user that proved its password on this connection may set a new one.
    if (!user || !state || state->PasswordUser.isEmpty() || !sameName(state->PasswordUser, user->Username))
        co_return;
    const QString name = user->Username;
    auto hashing =
        m_console->PasswordChecks().run(index, std::chrono::milliseconds(0), [clear = request.Arguments] {
            return TestDBFunctions::HashPassword(clear);
        });
    const std::optional<QString> hashed = co_await hashing;
    if (!hashed || !m_console)
        co_return;
    UsersClass::UserPtr again = m_console->UserData().Item(name);
    if (!again || again->NetID != index)
        co_return;
    const QString before = again->Password;
    // The client hears of its new password only once the row would survive a power cut; until
    // then, and should the disk refuse it, the old one stands.
    const WriteResult updated =
        LogFunctions::RunQuietly([&] { return TestDBFunctions::UpdateUserPassword(name, *hashed); });
    QlmDB::DurableCommit commit = QlmDB::CommitAfter(updated);
    co_await commit;
    if (!m_console)
        co_return;
    if (!LogFunctions::SettleClientWrite(
            *m_console, StorageNotice::Record::Passwords, updated, commit,
            [&] { return TestDBFunctions::UpdateUserPassword(name, before); },
            QStringLiteral("storing the password of user '") + name + QStringLiteral("'."))) {
        m_console->SendData(index, QStringLiteral("Error->PWDNotChanged"), ProtocolHost::NotKeptReason(),
                            QString());
        co_return;
    }
    if ((again = m_console->UserData().Item(name)))
        again->Password = *hashed;
    m_console->SendData(index, QStringLiteral("Status->PWDChanged"), QString(), QString());
}

qm::Task<void> LogonProtocol::releaseUser(qint16 index, QString name)
{
    qm::Task<void> leaving = m_console->UserLeavingSteps(index, name);
    co_await leaving;
    if (!m_console)
        co_return;
    ProtocolHost& console = *m_console;
    UsersClass& users = console.UserData();
    const UsersClass::UserPtr user = users.Item(name);
    // A user that logged on elsewhere during the pause now belongs to that connection.
    const bool here = user && user->NetID == index;
    if (here) {
        LogFunctions::WriteLogEntry(console, LogonCategory, user->Username,
                                    QString::fromLatin1(LogFunctions::LoggedOff));
        user->CurQuestionStatement.clear();
        user->CurQuestionSelOption.clear();
        user->CurQuestionIsCorrect = false;
        user->CurQuestionWeight.clear();
        if (user->IsEditing && user->UserWnd)
            user->UserWnd->UpdateSessionInfo();
    }
    const QString guestKey = UsersClass::GuestKey(index);
    const UsersClass::UserPtr guest = users.GuestOf(index);
    if (guest) {
        console.UsersList().addRow(guestKey, guestKey);
        console.UsersList().setCell(guestKey, ProtocolHost::ColActive, Yes);
        console.UsersList().setCell(guestKey, ProtocolHost::ColScores, QString::number(index));
        guest->NetID = index;
        guest->SetIsConnected(true);
        if (here && console.UsersList().selectedKey() == user->Username)
            console.UsersList().selectRow(guestKey);
    }
    if (here) {
        if (console.IsUserInList(user->Username)) {
            console.UsersList().setCell(user->Username, ProtocolHost::ColActive, No);
            console.UsersList().setCell(user->Username, ProtocolHost::ColTest, QString());
            console.UsersList().setCell(user->Username, ProtocolHost::ColNumber, QString());
            console.UsersList().setCell(user->Username, ProtocolHost::ColLastAction, QString());
            if (console.ShowsActiveOnly())
                console.UsersList().removeRow(user->Username);
        }
        user->NetID = 0;
        user->SetIsConnected(false);
    }
    if (ClientState* state = console.ClientStateOf(index)) {
        // Its session is settled when this connection closes, unless it is bound elsewhere by then.
        if (here)
            state->LoggedOutUsers.append(user->Username);
        state->PasswordUser.clear();
    }
    if (guest)
        console.UsersRowClicked(guestKey);
}

qm::Task<void> LogonProtocol::LogOut(ClientRequest request)
{
    ProtocolHost& console = *m_console;
    QString computer;
    const QString name = logonName(console, request.Arguments, computer);
    const UsersClass::UserPtr user = console.UserData().Item(name);
    ClientState* state = console.ClientStateOf(request.Index);
    if (!user || user->IsGuest || user != console.UserByNetID(request.Index) || !state || state->LoggingOut)
        co_return;
    state->LoggingOut = true;
    qm::Task<void> release = releaseUser(request.Index, user->Username);
    co_await release;
    if (!m_console)
        co_return;
    m_console->SendData(request.Index, StatusOK, QString(), QString());
    qm::PauseAwaiter pause = ProtocolHost::Wait(ProtocolHost::ProtocolPause);
    co_await pause;
    if (!m_console)
        co_return;
    m_console->SortUsers();
    m_console->UpdateActiveCount();
    m_console->NoteTrayTipChanged();
    if (ClientState* after = m_console->ClientStateOf(request.Index))
        after->LoggingOut = false;
}

qm::Task<void> LogonProtocol::TestState(ClientRequest request)
{
    ProtocolHost& console = *m_console;
    const UsersClass::UserPtr user = console.UserByNetID(request.Index);
    if (!user)
        co_return;
    if (console.IsUserInList(user->Username))
        console.UsersList().setCell(user->Username, ProtocolHost::ColLastAction, request.Arguments);
    user->LastAction = request.Arguments;
    console.SendData(request.Index, StatusOK, QString(), QString());
}
