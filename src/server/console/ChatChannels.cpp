/*
 * Keeps the registry of chat channel windows and the Chat tab that shows it. Each channel is held
 * in m_channels by name with an opening number; m_openingOrder gives the order of opening,
 * m_membersByIndex finds a connection's channels, and m_changedRows with m_listedRows let the list
 * be redrawn row by row. Changes only mark rows and ask the console for a refresh, which later
 * calls ShowChannelsList. Operator actions and departure notices run as spawned coroutines that
 * check the registry and window through QPointer after every await, since either may be gone when
 * they resume.
 */
#include "server/console/ChatChannels.h"

#include "server/console/ChatFrm.h"
#include "server/console/ReportList.h"
#include "server/console/ServerConsole.h"
#include "server/console/TaskPane.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <utility>

namespace {

// Column order of the OpenChannels list, matching the headers built in the constructor.
enum ChannelsColumn { ColChannel = 0, ColUsers = 1, ColOps = 2 };

const QString SysAdminName = QString::fromLatin1(ChatChannels::SysAdmin);

} // namespace

// Parented to the console, so it is deleted with it; the widgets built here are stored in the
// console's OpenChannels and ChatChannel fields, which the rest of this class reads through
// m_console.
ChatChannels::ChatChannels(ServerConsole& console) : QObject(&console), m_console(&console)
{
    auto* layout = new QVBoxLayout(console.ChatFrame);
    layout->addWidget(new QLabel(QStringLiteral("Open Channels:"), console.ChatFrame));
    console.OpenChannels = new ReportList(
        {QStringLiteral("Channel"), QStringLiteral("# of Users"), QStringLiteral("Ops")}, console.ChatFrame);
    console.OpenChannels->setObjectName(QStringLiteral("OpenChannels"));
    // A row shows as selected only while the box names its channel: a channel that opens is
    // not selected for the operator.
    console.OpenChannels->setSelectsFirstRow(false);
    console.OpenChannels->setSelectionLeavesWithItsRow(true);
    layout->addWidget(console.OpenChannels);
    layout->addWidget(new QLabel(QStringLiteral("Chat Channel:"), console.ChatFrame));
    console.ChatChannel = new QLineEdit(console.ChatFrame);
    console.ChatChannel->setObjectName(QStringLiteral("ChatChannel"));
    layout->addWidget(console.ChatChannel);

    // A row clicked, or selected with the keyboard.
    connect(console.OpenChannels, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* row) { OpenChannels_ItemClick(row); });
    // A null selected row, as after selectBoxChannel clears the selection, leaves the box
    // untouched.
    connect(console.OpenChannels, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (m_console)
            OpenChannels_ItemClick(m_console->OpenChannels->selectedRow());
    });
    // The pane is rebuilt because its state reads the box and whether it names an open channel.
    connect(console.ChatChannel, &QLineEdit::textChanged, this, [this] {
        if (!m_console)
            return;
        selectBoxChannel();
        Q_EMIT m_console->TaskPaneChanged();
    });

    // The pane pulls this state each time it rebuilds; with the console gone it gets a default
    // state.
    console.Pane().SetChatState([this] {
        TaskPane::ChatState state;
        if (!m_console)
            return state;
        state.Channel = m_console->ChatChannel->text();
        state.OpenChannels = Count();
        state.ChannelOpen = IsChannelOpen(state.Channel);
        return state;
    });
    console.Pane().SetCommand(QStringLiteral("ChatMonitor"), [this] { ChatMonitor(); });
    console.Pane().SetCommand(QStringLiteral("ChatJoin"), [this] { ChatJoin(); });
}

// Discards every window still registered when the registry goes.
ChatChannels::~ChatChannels()
{
    CloseAllChatChannels();
}

ChatFrm* ChatChannels::createWindow(const QString& name)
{
    auto* window = new ChatFrm;
    // Closing the window hides it rather than deleting it, so the registry's entry stays valid
    // until the channel is dropped.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Opening numbers start at 1 and never repeat, so 0 in a default Channel means none; a name
    // closed and opened again gets a new number, e.g. 2 then 5, which is how ShowChannelsList
    // tells that its row is stale.
    const quint64 opened = ++m_openings;
    m_channels.insert(name, {window, opened});
    m_openingOrder.emplace(opened, name);
    m_changedRows.insert(name);
    window->pForm = m_console;
    window->Channel = name;
    return window;
}

ChatFrm* ChatChannels::OpenHiddenChatChannel(const QString& newChannel, const QString& newMeUser)
{
    // The opener becomes both the window's own user and its ops holder; the list shows the channel
    // only after the next refresh.
    ChatFrm* window = createWindow(newChannel);
    window->SetMeUser(newMeUser);
    window->SetUserWithOps(newMeUser);
    UpdateChannelsList();
    return window;
}

ChatFrm* ChatChannels::OpenChatChannel(const QString& newChannel, const QString& newMeUser)
{
    ChatFrm* window = OpenHiddenChatChannel(newChannel, newMeUser);
    window->show();
    return window;
}

void ChatChannels::CloseChatChannel(const QString& Channel)
{
    if (const auto it = m_channels.constFind(Channel); it != m_channels.cend()) {
        // Copied before erase, which destroys the entry holding the pointer.
        const QPointer<ChatFrm> discarded = it->window;
        m_openingOrder.erase(it->opened);
        m_channels.erase(it);
        m_changedRows.insert(Channel);
        // Member indexes are forgotten while the window can still report them, before Discard.
        if (discarded) {
            forgetMembers(*discarded);
            discarded->Discard();
        }
    }
    // Asks for a refresh even when no such channel was open.
    UpdateChannelsList();
}

void ChatChannels::CloseAllChatChannels()
{
    for (const Channel& channel : std::as_const(m_channels)) {
        if (channel.window)
            channel.window->Discard();
    }
    // The list is not refreshed now; whenever it is, these rows go.
    for (auto it = m_channels.cbegin(); it != m_channels.cend(); ++it)
        m_changedRows.insert(it.key());
    m_channels.clear();
    m_openingOrder.clear();
    // Every window has left the registry, so the whole connection index is dropped rather than
    // each window's members.
    m_membersByIndex.clear();
}

// Keeps a count per connection and window: two members of connection 5 in window w give [5][w] =
// 2; each move from 5 to 0 lowers it, and at 0 the entry, then an empty bucket for 5, is erased.
// Index 0 is never counted, and equal values return at once.
void ChatChannels::NoteMemberIndex(const ChatFrm& window, qint16 from, qint16 to)
{
    if (from == to)
        return;
    if (const auto byIndex = m_membersByIndex.find(from); from != 0 && byIndex != m_membersByIndex.end()) {
        if (const auto count = byIndex->find(&window); count != byIndex->end() && --*count == 0) {
            byIndex->erase(count);
            if (byIndex->isEmpty())
                m_membersByIndex.erase(byIndex);
        }
    }
    if (to != 0)
        ++m_membersByIndex[to][&window];
}

void ChatChannels::forgetMembers(const ChatFrm& window)
{
    for (const qint16 index : window.MemberIndexes())
        NoteMemberIndex(window, index, 0);
}

void ChatChannels::NoteChanged(const QString& Channel)
{
    m_changedRows.insert(Channel);
}

// Depart is called now for each member found, and its standing goes with the member to
// tellDepartures, which sends the notices later in opening order.
void ChatChannels::RemoveUserFromChats(qint16 index)
{
    // The channels with a member of that connection, in the order of opening.
    std::map<quint64, QPointer<ChatFrm>> channels;
    for (const ChatFrm* window : m_membersByIndex.value(index).keys()) {
        const Channel channel = m_channels.value(window->Channel);
        // A window reached by index whose name now maps to another window, or to none, is skipped.
        if (channel.window == window)
            channels.emplace(channel.opened, channel.window);
    }
    QList<Departure> departures;
    for (const auto& [opened, window] : channels) {
        const QString member = window->UserByIndex(index);
        if (member.isEmpty())
            continue;
        departures.append({window, member, window->Depart(member)});
    }
    if (!departures.isEmpty())
        qm::spawn(tellDepartures(std::move(departures), index));
    // The refresh is asked for now, before any notice has gone out.
    UpdateChannelsList();
}

qm::Task<void> ChatChannels::tellDepartures(QList<Departure> departures, qint16 index)
{
    // Held across awaits: when the registry is destroyed while notices are sent, the loop ends.
    const QPointer<ChatChannels> self(this);
    for (const Departure& departure : departures) {
        // A channel that has closed meanwhile has nobody left to tell.
        if (!departure.window || departure.window->IsDiscarded())
            continue;
        // Those of a member that has joined again meanwhile are dropped with it (LeaveNotices).
        auto notices = departure.window->LeaveNotices(departure.standing, departure.member, index);
        co_await notices;
        if (!self)
            co_return;
        // Ops may have passed on.
        UpdateChannelsList();
    }
}

// A test's starter gets a callback that resumes the coroutine whenever it chooses; otherwise the
// console's ProtocolPause is used. await_ready is false, so every Pause suspends.
void ChatChannels::PauseAwaiter::await_suspend(std::coroutine_handle<> h) const
{
    if (starter) {
        starter([h] { h.resume(); });
        return;
    }
    const qm::PauseAwaiter pause = ServerConsole::Wait(ServerConsole::ProtocolPause);
    pause.await_suspend(h);
}

bool ChatChannels::IsChannelOpen(const QString& Channel) const
{
    return Item(Channel) != nullptr;
}

// A default Channel for an unknown name has a null window, and the QPointer also reads null once
// the window is deleted, so either case counts as closed.
ChatFrm* ChatChannels::Item(const QString& Channel) const
{
    return m_channels.value(Channel).window.data();
}

// m_openingOrder is keyed by opening number, so ascending iteration gives the order of opening.
QStringList ChatChannels::ChannelNames() const
{
    QStringList names;
    names.reserve(qsizetype(m_openingOrder.size()));
    for (const auto& [opened, name] : m_openingOrder)
        names.append(name);
    return names;
}

// E.g. 1 gives "1 Open Channel"; 0 and 3 give "0 Open Channels" and "3 Open Channels".
QString ChatChannels::CountText() const
{
    const int count = Count();
    return QString::number(count) + QStringLiteral(" Open Channel") +
           (count == 1 ? QString() : QStringLiteral("s"));
}

// Only marks the need with the console; nothing is drawn here, and nothing happens once the
// console is gone.
void ChatChannels::UpdateChannelsList()
{
    if (m_console)
        m_console->NoteChannelsChanged();
}

void ChatChannels::ShowChannelsList()
{
    if (!m_console)
        return;
    ServerConsole& console = *m_console;
    ReportList& list = *console.OpenChannels;
    // Rows of channels that have closed, or closed and opened again, go; those of channels
    // opened since are added at the end, in the order of opening, as the registry holds them.
    std::map<quint64, ChatFrm*> opened;
    // exchange takes the marks and leaves the set empty for later changes.
    for (const QString& name : std::exchange(m_changedRows, {})) {
        const Channel channel = m_channels.value(name);
        const auto listed = m_listedRows.constFind(name);
        // A listed row is stale when its channel is closed or its opening differs: "A" listed as
        // opening 2 but now open as 5 loses its row here and is added again at the end below.
        if (listed != m_listedRows.cend() && (!channel.window || *listed != channel.opened)) {
            list.removeRow(name);
            m_listedRows.erase(listed);
        }
        if (!channel.window)
            continue;
        // Rows still current only get their member count and ops holder rewritten.
        if (m_listedRows.contains(name)) {
            list.setCell(name, ColUsers, QString::number(channel.window->UsersInChannel()));
            list.setCell(name, ColOps, channel.window->UserWithOps());
        } else {
            opened.emplace(channel.opened, channel.window);
        }
    }
    // New rows are added in opening-number order, whatever order the set was iterated in.
    for (const auto& [order, window] : opened) {
        list.addRow(window->Channel, window->Channel);
        list.setCell(window->Channel, ColUsers, QString::number(window->UsersInChannel()));
        list.setCell(window->Channel, ColOps, window->UserWithOps());
        m_listedRows.insert(window->Channel, order);
    }
    // A row for the box's name may have just appeared or gone, so the selection is matched again.
    selectBoxChannel();
    console.SetPanelText(3, CountText());
}

// Needs a live console; both callers check it. Leaving an already selected row alone avoids a
// selection signal that would write the box again, and clearing the current item keeps any row
// from looking selected.
void ChatChannels::selectBoxChannel()
{
    ReportList& list = *m_console->OpenChannels;
    const QString named = m_console->ChatChannel->text();
    if (list.hasRow(named)) {
        if (list.selectedKey() != named)
            list.selectRow(named);
    } else {
        list.clearSelection();
        list.setCurrentItem(nullptr);
    }
}

void ChatChannels::OpenChannels_ItemClick(QTreeWidgetItem* row)
{
    // Writing the same name again would move the operator's cursor and drop the box's undo.
    if (row && m_console && m_console->ChatChannel->text() != row->text(ColChannel))
        m_console->ChatChannel->setText(row->text(ColChannel));
}

// The name is read before the box is cleared; clearing fires textChanged, which deselects the row.
// An empty box starts nothing.
void ChatChannels::ChatMonitor()
{
    if (!m_console)
        return;
    const QString name = m_console->ChatChannel->text();
    m_console->ChatChannel->clear();
    if (!name.isEmpty())
        qm::spawn(monitor(name));
}

// Same order as ChatMonitor.
void ChatChannels::ChatJoin()
{
    if (!m_console)
        return;
    const QString name = m_console->ChatChannel->text();
    m_console->ChatChannel->clear();
    if (!name.isEmpty())
        qm::spawn(join(name));
}

// Shows an open channel, or opens one as SysAdmin and then takes SysAdmin out of its roster; in
// both cases SysAdmin is made the ops holder when it is not.
qm::Task<void> ChatChannels::monitor(QString name)
{
    const QPointer<ChatChannels> self(this);
    QPointer<ChatFrm> window = Item(name);
    if (window) {
        window->show();
    } else {
        window = OpenChatChannel(name, SysAdminName);
        window->RemoveUser(SysAdminName);
    }
    if (window->UserWithOps() != SysAdminName) {
        auto task = window->EchoSetOps(SysAdminName);
        co_await task;
    }
    // Refreshes only when the registry survived the await.
    if (self)
        UpdateChannelsList();
}

// An open channel gets SysAdmin joined with connection index 0 (none); a closed one gets a fresh
// window without OpenHiddenChatChannel's setup, so SysAdmin's ops, when missing, are set below
// with a notice line.
qm::Task<void> ChatChannels::join(QString name)
{
    const QPointer<ChatChannels> self(this);
    QPointer<ChatFrm> window = Item(name);
    if (window) {
        auto task = window->EchoJoin(SysAdminName, 0);
        co_await task;
        // The channel may have closed during the notices.
        if (!self || !window || Item(name) != window)
            co_return;
    } else {
        window = createWindow(name);
    }
    window->SetMeUser(SysAdminName);
    if (window->UserWithOps() != SysAdminName) {
        auto setOps = window->EchoSetOps(SysAdminName);
        co_await setOps;
        // The same check after each await: Item(name) != window also catches a channel closed and
        // opened again under that name.
        if (!self || !window || Item(name) != window)
            co_return;
        auto line = window->EchoChat(QString(), SysAdminName + QStringLiteral(" now has ops!"));
        co_await line;
        if (!self || !window || Item(name) != window)
            co_return;
    }
    // Any name containing "Private-" counts as private: the user of the Users row selected now,
    // looked up by key in the directory, is added with its connection index, and the channel is
    // marked not active.
    if (name.contains(QLatin1String(PrivateMark))) {
        const QString key = m_console->Users->selectedKey();
        // With nobody selected nobody is added; the channel is a private one all the same.
        if (const UsersClass::UserPtr user = key.isEmpty() ? nullptr : m_console->UserData().Item(key))
            window->AddUser(user->Username, user->NetID);
        window->ChannelIsActive = false;
    }
    window->show();
    UpdateChannelsList();
}
