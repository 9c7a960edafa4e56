#include "server/console/ChatChannels.h"

#include "server/console/ChatFrm.h"
#include "server/console/ReportList.h"
#include "server/console/ServerConsole.h"
#include "server/console/TaskPane.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

enum ChannelsColumn { ColChannel = 0, ColUsers = 1, ColOps = 2 };

const QString SysAdminName = QString::fromLatin1(ChatChannels::SysAdmin);

} // namespace

ChatChannels::ChatChannels(ServerConsole& console) : QObject(&console), m_console(&console)
{
    auto* layout = new QVBoxLayout(console.ChatFrame);
    layout->addWidget(new QLabel(QStringLiteral("Open Channels:"), console.ChatFrame));
    console.OpenChannels = new ReportList(
        {QStringLiteral("Channel"), QStringLiteral("# of Users"), QStringLiteral("Ops")}, console.ChatFrame);
    console.OpenChannels->setObjectName(QStringLiteral("OpenChannels"));
    layout->addWidget(console.OpenChannels);
    layout->addWidget(new QLabel(QStringLiteral("Chat Channel:"), console.ChatFrame));
    console.ChatChannel = new QLineEdit(console.ChatFrame);
    console.ChatChannel->setObjectName(QStringLiteral("ChatChannel"));
    layout->addWidget(console.ChatChannel);

    connect(console.OpenChannels, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* row) { OpenChannels_ItemClick(row); });
    connect(console.ChatChannel, &QLineEdit::textChanged, this, [this] {
        if (m_console)
            Q_EMIT m_console->TaskPaneChanged();
    });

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

ChatChannels::~ChatChannels()
{
    CloseAllChatChannels();
}

ChatFrm* ChatChannels::createWindow(const QString& name)
{
    auto* window = new ChatFrm;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_channels.add(QPointer<ChatFrm>(window), name);
    window->pForm = m_console;
    window->Channel = name;
    return window;
}

ChatFrm* ChatChannels::OpenHiddenChatChannel(const QString& newChannel, const QString& newMeUser)
{
    ChatFrm* window = createWindow(newChannel);
    window->SetMeUser(newMeUser);
    window->UserWithOps = newMeUser;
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
    if (QPointer<ChatFrm>* window = m_channels.find(Channel)) {
        const QPointer<ChatFrm> discarded = *window;
        m_channels.remove(Channel);
        if (discarded)
            discarded->Discard();
    }
    UpdateChannelsList();
}

void ChatChannels::CloseAllChatChannels()
{
    for (const auto& entry : m_channels) {
        if (entry.item)
            entry.item->Discard();
    }
    m_channels.clear();
}

qm::Task<void> ChatChannels::RemoveUserFromChats(qint16 index)
{
    const QPointer<ChatChannels> self(this);
    const QString indexText = QString::number(index);
    for (const QString& name : ChannelNames()) {
        if (!self)
            co_return;
        const QPointer<ChatFrm> window = Item(name);
        if (!window || !window->UserInChat(indexText))
            continue;
        auto leave = window->EchoLeave(window->UserByIndex(index), index);
        co_await leave;
    }
    if (self)
        UpdateChannelsList();
}

bool ChatChannels::IsChannelOpen(const QString& Channel) const
{
    return Item(Channel) != nullptr;
}

ChatFrm* ChatChannels::Item(const QString& Channel) const
{
    const QPointer<ChatFrm>* window = m_channels.find(Channel);
    return window ? window->data() : nullptr;
}

QStringList ChatChannels::ChannelNames() const
{
    QStringList names;
    for (const auto& entry : m_channels)
        names.append(entry.key);
    return names;
}

void ChatChannels::UpdateChannelsList()
{
    if (!m_console)
        return;
    ServerConsole& console = *m_console;
    const QTreeWidgetItem* selected = console.OpenChannels->selectedRow();
    const QString remembered = selected ? selected->text(ColChannel) : QString();
    console.OpenChannels->clearRows();
    for (const auto& entry : m_channels) {
        if (!entry.item)
            continue;
        console.OpenChannels->addRow(entry.key, entry.key);
        console.OpenChannels->setCell(entry.key, ColUsers, QString::number(entry.item->UsersInChannel()));
        console.OpenChannels->setCell(entry.key, ColOps, entry.item->UserWithOps);
    }
    console.OpenChannels->selectRow(remembered);
    console.ChatChannel->setText(remembered);
    const int count = m_channels.count();
    console.SetPanelText(3, QString::number(count) + QStringLiteral(" Open Channel") +
                                (count == 1 ? QString() : QStringLiteral("s")));
    Q_EMIT console.TrayTipChanged();
}

void ChatChannels::OpenChannels_ItemClick(QTreeWidgetItem* row)
{
    if (row && m_console)
        m_console->ChatChannel->setText(row->text(ColChannel));
}

void ChatChannels::ChatMonitor()
{
    if (!m_console)
        return;
    const QString name = m_console->ChatChannel->text();
    m_console->ChatChannel->clear();
    if (!name.isEmpty())
        qm::spawn(monitor(name));
}

void ChatChannels::ChatJoin()
{
    if (!m_console)
        return;
    const QString name = m_console->ChatChannel->text();
    m_console->ChatChannel->clear();
    if (!name.isEmpty())
        qm::spawn(join(name));
}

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
    if (window->UserWithOps != SysAdminName) {
        auto task = window->EchoSetOps(SysAdminName);
        co_await task;
    }
    if (self)
        UpdateChannelsList();
}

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
    if (window->UserWithOps != SysAdminName) {
        auto setOps = window->EchoSetOps(SysAdminName);
        co_await setOps;
        if (!self || !window || Item(name) != window)
            co_return;
        auto line = window->EchoChat(QString(), SysAdminName + QStringLiteral(" now has ops!"));
        co_await line;
        if (!self || !window || Item(name) != window)
            co_return;
    }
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
