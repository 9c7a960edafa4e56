#pragma once

#include "platform/KeyedCollection.h"
#include "platform/Task.h"

#include <QObject>
#include <QPointer>
#include <QString>

class ChatFrm;
class ServerConsole;
class QTreeWidgetItem;

// The open chat channels: one channel window per channel, keyed by its exact name (letter case
// counts, as in every test of whether a channel is open), in the order of opening. It also
// keeps the "Chat" tab (list, channel box, status panel 3) and the operator's two actions.
class ChatChannels : public QObject {
    Q_OBJECT
public:
    static constexpr auto SysAdmin = "SysAdmin";
    static constexpr auto PrivateMark = "Private-";

    // Builds the "Chat" tab's controls into the console's Chat frame.
    explicit ChatChannels(ServerConsole& console);
    ~ChatChannels() override;

    // A shown window for a channel that is not open (callers test first).
    ChatFrm* OpenChatChannel(const QString& newChannel, const QString& newMeUser);
    // The same, hidden: a client's join opens its channel without showing it.
    ChatFrm* OpenHiddenChatChannel(const QString& newChannel, const QString& newMeUser);
    // Drops the channel and its window without the window's closing steps.
    void CloseChatChannel(const QString& Channel);
    void CloseAllChatChannels();
    // Takes a closed client connection out of every channel.
    qm::Task<void> RemoveUserFromChats(qint16 index);
    bool IsChannelOpen(const QString& Channel) const;
    // The window of an open channel, or null.
    ChatFrm* Item(const QString& Channel) const;
    int Count() const { return m_channels.count(); }
    QStringList ChannelNames() const;
    void UpdateChannelsList();

    // Task links "Monitor" and "Join Channel"/"Create Channel": they work on the ChatChannel box.
    void ChatMonitor();
    void ChatJoin();
    void OpenChannels_ItemClick(QTreeWidgetItem* row);

private:
    ChatFrm* createWindow(const QString& name);
    qm::Task<void> monitor(QString name);
    qm::Task<void> join(QString name);

    QPointer<ServerConsole> m_console;
    qm::KeyedCollection<QPointer<ChatFrm>, Qt::CaseSensitive> m_channels;
};
