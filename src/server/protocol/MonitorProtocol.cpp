#include "server/protocol/MonitorProtocol.h"

#include "model/Groups.h"
#include "server/net/ClientDispatcher.h"

#include <functional>

namespace {

const QString AdminListenData = QStringLiteral("AdminListenData");
const QString SysMessage = QStringLiteral("SysMessage");
const QString StopMarker = QStringLiteral("-");
const QString AdminListen = QStringLiteral("Admin Listen");
const QString TestSelect = QStringLiteral("Test Select");
const QString RecordDelimiter = QStringLiteral("||");

using Qualifies = std::function<bool(const User&)>;

bool isConnected(const User& user)
{
    return user.IsConnected() && user.NetID != 0;
}

// A loop's recipients, taken before its first send: the users whose field holds the test and
// that qualify now, in directory order, by name.
QStringList recipients(const UsersClass& users, IndexedText::Field field, const QString& test,
                       const Qualifies& qualifies)
{
    QStringList names;
    for (const UsersClass::UserPtr& user : users.UsersWith(field, test)) {
        if (qualifies(*user))
            names.append(user->Username);
    }
    return names;
}

// A recipient found again at its turn, after the pauses before it served other events: null
// when it left the directory or no longer qualifies.
UsersClass::UserPtr foundAgain(const UsersClass& users, const QString& name, const Qualifies& qualifies)
{
    const UsersClass::UserPtr user = users.Item(name);
    return user && qualifies(*user) ? user : nullptr;
}

// The reported user is read at each push, and only while its record is still the directory's.
bool stillInDirectory(const UsersClass& users, const UsersClass::UserPtr& user)
{
    return user && users.Item(user->Username) == user;
}

} // namespace

std::shared_ptr<MonitorProtocol> MonitorProtocol::Install(ProtocolHost& console)
{
    static constexpr ClientDispatcher::AreaRequest<MonitorProtocol> Requests[] = {
        {"AdminListenTest", &MonitorProtocol::AdminListenTest},
        {"TestwideMessage", &MonitorProtocol::TestwideMessage},
    };
    auto area = std::make_shared<MonitorProtocol>(console);
    console.Dispatcher().addArea(area, Requests);
    console.AddProtocolArea(area);
    return area;
}

MonitorProtocol::MonitorProtocol(ProtocolHost& console) : m_console(console)
{
}

bool MonitorProtocol::CanMonitor(const User& user)
{
    // The program's group records, which the group statements keep in step with the table:
    // asked at every push, so they must not cost a query (or a box when the database fails).
    const Groups::GroupPtr group = Groups::Instance().Item(user.Group);
    return group && group->CanMonitor;
}

qm::Task<void> MonitorProtocol::AdminListenTest(ClientRequest request)
{
    ProtocolHost& console = *m_console;
    const UsersClass::UserPtr user = console.UserByNetID(request.Index);
    if (!user)
        co_return;
    const QString name = user->Username;
    if (request.Data == StopMarker) {
        user->AdminTestListen.clear();
        user->LastAction = TestSelect;
        console.UsersList().setCell(name, ProtocolHost::ColLastAction, TestSelect);
        co_return;
    }
    // The right is read from the database, whose error box serves other events.
    if (!CanMonitor(*user) || !m_console || m_console->UserByNetID(request.Index) != user)
        co_return;
    const QString test = request.Arguments;
    user->AdminTestListen = test;
    user->LastAction = AdminListen;

    const Qualifies onTest = [test](const User& v) { return !test.isEmpty() && v.CurTest == test; };
    for (const QString& reported : recipients(console.UserData(), IndexedText::TakenTest, test, onTest)) {
        if (!m_console)
            co_return;
        // The snapshot answers this watch: it ends when the watcher has left the connection
        // or watches something else.
        const UsersClass::UserPtr watcher = m_console->UserByNetID(request.Index);
        if (!watcher || watcher != m_console->UserData().Item(name) || watcher->AdminTestListen != test)
            co_return;
        if (const UsersClass::UserPtr v = foundAgain(m_console->UserData(), reported, onTest)) {
            m_console->SendData(request.Index, AdminListenData, QString::fromLatin1(UserAdd),
                                v->CurSessionString(RecordDelimiter));
            qm::PauseAwaiter pause = ProtocolHost::Wait(ProtocolHost::ProtocolPause);
            co_await pause;
        }
    }
    if (!m_console)
        co_return;
    m_console->UsersList().setCell(name, ProtocolHost::ColLastAction, AdminListen);
    m_console->UsersList().setCell(name, ProtocolHost::ColTest, test);
}

qm::Task<void> MonitorProtocol::SendAdminListenData(QString theTest, QString CCode, UsersClass::UserPtr tUser)
{
    if (!m_console || !tUser || theTest.isEmpty() || m_console->UserData().AdminListenCount() == 0)
        co_return;
    // The right is asked at each push: a group that loses it stops its watchers at once.
    const Qualifies watches = [theTest](const User& w) {
        return isConnected(w) && w.AdminTestListen == theTest;
    };
    for (const QString& name :
         recipients(m_console->UserData(), IndexedText::MonitoredTest, theTest, watches)) {
        if (!m_console || !stillInDirectory(m_console->UserData(), tUser))
            co_return;
        const UsersClass::UserPtr watcher = foundAgain(m_console->UserData(), name, watches);
        if (!watcher || !CanMonitor(*watcher))
            continue;
        m_console->SendData(watcher->NetID, AdminListenData, CCode, tUser->CurSessionString(RecordDelimiter));
        qm::PauseAwaiter pause = ProtocolHost::Wait(ProtocolHost::ProtocolPause);
        co_await pause;
    }
}

qm::Task<void> MonitorProtocol::TestwideMessage(ClientRequest request)
{
    ProtocolHost& console = *m_console;
    const UsersClass::UserPtr user = console.UserByNetID(request.Index);
    if (!user || !CanMonitor(*user))
        co_return;
    const QString test = request.Arguments;
    const Qualifies onTest = [test](const User& v) {
        return isConnected(v) && !test.isEmpty() && v.CurTest == test;
    };
    for (const QString& name : recipients(console.UserData(), IndexedText::TakenTest, test, onTest)) {
        if (!m_console)
            co_return;
        const UsersClass::UserPtr recipient = foundAgain(m_console->UserData(), name, onTest);
        if (!recipient)
            continue;
        m_console->SendData(recipient->NetID, SysMessage, QString(), request.Data);
        qm::PauseAwaiter pause = ProtocolHost::Wait(ProtocolHost::ProtocolPause);
        co_await pause;
    }
}

qm::Task<void> MonitorProtocol::UserLeaving(qint16 index, QString userName)
{
    (void)index;
    if (!m_console)
        co_return;
    if (const UsersClass::UserPtr user = m_console->UserData().Item(userName)) {
        qm::Task<void> push = SendAdminListenData(user->CurTest, QString::fromLatin1(UserRemove), user);
        co_await push;
    }
}

void MonitorProtocol::sendToSelected(const QString& request)
{
    ProtocolHost& console = *m_console;
    const QString key = console.UsersList().selectedKey();
    const UsersClass::UserPtr user = key.isEmpty() ? nullptr : console.UserData().Item(key);
    // Nobody to send to: the box keeps its text.
    if (!user || !isConnected(*user))
        return;
    console.SendData(user->NetID, request, QString(), console.OperatorMessage());
    console.ClearOperatorMessage();
}

void MonitorProtocol::SendMessage_Click()
{
    sendToSelected(SysMessage);
}

void MonitorProtocol::BootFromTest_Click()
{
    sendToSelected(QStringLiteral("BootFromTest"));
}
