#include "server/console/ChatProtocol.h"

#include "server/console/ChatChannels.h"
#include "server/console/ChatFrm.h"
#include "server/console/ServerConsole.h"
#include "server/protocol/ClientWords.h"

namespace {

const QString SysAdminName = QString::fromLatin1(ChatChannels::SysAdmin);
const QString UserListReply = QStringLiteral("Chat->UserList");

enum ChatArg { ArgChannel = 0, ArgFirst = 1, ArgSecond = 2 };

} // namespace

std::shared_ptr<ChatProtocol> ChatProtocol::Install(ServerConsole& console)
{
    static constexpr ClientDispatcher::AreaRequest<ChatProtocol> Requests[] = {
        {"Chat->GetUserList", &ChatProtocol::whileOpen<&ChatProtocol::GetUserList>},
        {ClientWords::ChatRemoveUser.data(), &ChatProtocol::whileOpen<&ChatProtocol::RemoveUser>},
        {"Chat->KickUser", &ChatProtocol::whileOpen<&ChatProtocol::KickUser>},
        {ClientWords::ChatData.data(), &ChatProtocol::whileOpen<&ChatProtocol::ChatData>},
        {"ChatDataSilent", &ChatProtocol::whileOpen<&ChatProtocol::ChatDataSilent>},
    };
    auto area = std::make_shared<ChatProtocol>(console);
    console.Dispatcher().addArea(area, Requests);
    console.AddProtocolArea(area);
    return area;
}

ChatProtocol::ChatProtocol(ServerConsole& console) : m_console(&console)
{
}

template <qm::Task<void> (ChatProtocol::*Request)(ClientRequest)>
qm::Task<void> ChatProtocol::whileOpen(ClientRequest request)
{
    // The user is leaving: what it still asked for would only hold its close up.
    if (!m_console || m_console->IsClosing(request.Index))
        co_return;
    const qint16 index = request.Index;
    const auto steps = std::make_shared<Steps>();
    qm::spawn(runSteps(shared_from_this(), (this->*Request)(std::move(request)), steps));
    if (steps->finished)
        co_return;
    m_waiting.insert(index, steps);
    auto done = steps->done.wait();
    co_await done;
    m_waiting.remove(index, steps);
}

qm::Task<void> ChatProtocol::runSteps(std::shared_ptr<ChatProtocol> area, qm::Task<void> steps,
                                      std::shared_ptr<Steps> state)
{
    (void)area;
    co_await steps;
    state->finished = true;
    state->done.wakeAll();
}

void ChatProtocol::ConnectionCloseBegins(qint16 index)
{
    for (const std::shared_ptr<Steps>& steps : m_waiting.values(index))
        steps->done.wakeAll();
    m_waiting.remove(index);
}

qm::Task<void> ChatProtocol::ConnectionClosing(qint16 index, QString userName)
{
    (void)userName;
    if (m_console)
        m_console->Chat().RemoveUserFromChats(index);
    co_return;
}

qm::Task<void> ChatProtocol::GetUserList(ClientRequest request)
{
    ServerConsole& console = *m_console;
    const QString joiner = console.UsernameByNetID(request.Index);
    const QString name = request.ChatArgs.value(ArgChannel);
    // The operator's chat name is not a client's to take.
    if (joiner.isEmpty() || name.isEmpty() || joiner == SysAdminName)
        co_return;
    ChatChannels& chat = console.Chat();
    QPointer<ChatFrm> window = chat.Item(name);
    // The channel's own user may join too: its row takes the connection's index, and, like
    // every own user, it hears no notice but gets the list.
    if (!window) {
        window = chat.OpenHiddenChatChannel(name, SysAdminName);
        window->RemoveUser(SysAdminName);
    }
    window->AddUser(joiner, request.Index);
    const ChatFrm::Standing stay = window->StayOf(joiner);
    auto echo = window->EchoJoin(joiner, request.Index);
    co_await echo;
    // A joiner that has left meanwhile, or joined again over another connection, takes no ops
    // and gets no list here.
    if (!m_console || !window || m_console->Chat().Item(name) != window || !stay.Holds())
        co_return;
    if (window->UsersInChannel() <= 1)
        window->SetUserWithOps(joiner);
    m_console->SendData(request.Index, UserListReply, window->Channel, window->GetUserList());
    m_console->Chat().UpdateChannelsList();
    ChatChannels::PauseAwaiter pause = m_console->Chat().Pause();
    co_await pause;
}

qm::Task<void> ChatProtocol::RemoveUser(ClientRequest request)
{
    const QString name = request.ChatArgs.value(ArgChannel);
    const QPointer<ChatFrm> window = m_console->Chat().Item(name);
    const QString leaver = window ? window->UserByIndex(request.Index) : QString();
    if (!leaver.isEmpty()) {
        auto leave = window->EchoLeave(leaver, request.Index);
        co_await leave;
        if (!m_console)
            co_return;
        if (window && m_console->Chat().Item(name) == window && window->UsersInChannel() == 0)
            m_console->Chat().CloseChatChannel(name);
    }
    m_console->Chat().UpdateChannelsList();
}

qm::Task<void> ChatProtocol::KickUser(ClientRequest request)
{
    const QString name = request.ChatArgs.value(ArgChannel);
    const QString target = request.ChatArgs.value(ArgFirst);
    const QPointer<ChatFrm> window = m_console->Chat().Item(name);
    // Only the ops holder's own connection may kick, and only a member of the channel: the
    // index of the notices and of the direct message is the roster's, not the one sent.
    const bool allowed = window && !window->UserWithOps().isEmpty() &&
                         window->UserIndex(window->UserWithOps()) == QString::number(request.Index) &&
                         window->HasMember(target);
    if (allowed) {
        const QString indexText = window->UserIndex(target);
        const auto index = qint16(indexText.toInt());
        const ChatFrm::Standing departure = window->Depart(target);
        auto leave = window->LeaveNotices(departure, target, index);
        co_await leave;
        if (!m_console || !window || m_console->Chat().Item(name) != window)
            co_return;
        // A target that has joined again meanwhile is not told of the kick.
        if (index != 0 && departure.Holds())
            m_console->SendData(index, ClientWords::ChatRemoveUser,
                                window->Channel + QLatin1Char('.') + target, indexText);
    }
    m_console->Chat().UpdateChannelsList();
}

bool ChatProtocol::speakerAllowed(const QString& speaker, const QString& sender) const
{
    if (speaker.isEmpty() || speaker == sender)
        return true;
    // Free labels stay possible (a test's own chat lines name their speaker); the operator and
    // other users cannot be spoken for.
    return speaker != SysAdminName && !m_console->UserData().UserExists(speaker);
}

ChatFrm* ChatProtocol::lineChannel(const ClientRequest& request)
{
    ServerConsole& console = *m_console;
    const QString sender = console.UsernameByNetID(request.Index);
    const QString name = request.ChatArgs.value(ArgChannel);
    if (sender.isEmpty() || name.isEmpty())
        return nullptr;
    ChatFrm* window = console.Chat().Item(name);
    if (!speakerAllowed(request.ChatArgs.value(ArgFirst), sender))
        return nullptr;
    return window ? window : console.Chat().OpenChatChannel(name, request.ChatArgs.value(ArgSecond));
}

qm::Task<void> ChatProtocol::ChatData(ClientRequest request)
{
    if (ChatFrm* window = lineChannel(request)) {
        auto echo = window->EchoChat(request.ChatArgs.value(ArgFirst), request.Data);
        co_await echo;
    }
}

qm::Task<void> ChatProtocol::ChatDataSilent(ClientRequest request)
{
    if (ChatFrm* window = lineChannel(request))
        window->AddChat(request.ChatArgs.value(ArgFirst), request.Data);
    co_return;
}
