#pragma once

#include "platform/Task.h"
#include "server/console/ChatFrm.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <coroutine>
#include <functional>
#include <map>

class ServerConsole;
class QTreeWidgetItem;

// The open chat channels: one channel window per channel, keyed by its exact name (letter case
// counts, as in every test of whether a channel is open), in the order of opening. It also
// keeps the "Chat" tab (list, channel box, status panel 3) and the operator's two actions.
// Opening, closing and finding a channel, and finding the channels of a connection, cost the
// same however many channels are open.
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
    // Takes a closed client connection out of every channel at once. The other members are
    // told channel after channel, with the pauses, by a task of its own that nothing waits for.
    void RemoveUserFromChats(qint16 index);
    bool IsChannelOpen(const QString& Channel) const;
    // The window of an open channel, or null.
    ChatFrm* Item(const QString& Channel) const;
    int Count() const { return int(m_channels.size()); }
    // The open channels in the order of opening.
    QStringList ChannelNames() const;

    // The "Chat" tab is to show the channels as they are now. Like the console's other views,
    // it is shown with the console's next gathered refresh (ShowChannelsList), so a burst of
    // chat requests costs one refresh.
    void UpdateChannelsList();
    // Shows now what UpdateChannelsList asked for: the rows that changed, the selection and
    // panel 3. The ChatChannel box is the operator's: a redraw leaves it as it is.
    void ShowChannelsList();
    // Panel 3's text for the channels open now.
    QString CountText() const;

    // A window's roster and ops holder change: a member's connection index goes from one value
    // to another (0 for none), or the channel's row is to show other counts.
    void NoteMemberIndex(const ChatFrm& window, qint16 from, qint16 to);
    void NoteChanged(const QString& Channel);

    // Starts the pause that follows a chat notice or reply: end lets the step go on. A test can
    // hold the pauses and end them itself; by default each is a 40 ms deadline.
    using PauseStarter = std::function<void(std::function<void()> end)>;
    void SetPauseStarter(PauseStarter starter) { m_pauseStarter = std::move(starter); }
    // co_await it (named first): the pause after a chat notice or reply.
    struct PauseAwaiter {
        PauseStarter starter;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) const;
        void await_resume() const noexcept {}
    };
    PauseAwaiter Pause() const { return {m_pauseStarter}; }

    // Task links "Monitor" and "Join Channel"/"Create Channel": they work on the ChatChannel box.
    void ChatMonitor();
    void ChatJoin();
    void OpenChannels_ItemClick(QTreeWidgetItem* row);

private:
    struct Channel {
        QPointer<ChatFrm> window;
        // Its place in the order of opening.
        quint64 opened = 0;
    };
    struct Departure {
        QPointer<ChatFrm> window;
        QString member;
        ChatFrm::Standing standing;
    };

    ChatFrm* createWindow(const QString& name);
    // A row shows as selected exactly while the ChatChannel box names its channel.
    void selectBoxChannel();
    // Forgets the window's members in the index of connections.
    void forgetMembers(const ChatFrm& window);
    qm::Task<void> monitor(QString name);
    qm::Task<void> join(QString name);
    qm::Task<void> tellDepartures(QList<Departure> departures, qint16 index);

    QPointer<ServerConsole> m_console;
    QHash<QString, Channel> m_channels;
    std::map<quint64, QString> m_openingOrder;
    quint64 m_openings = 0;
    // Per connection index, the open channels with members of that index, and how many.
    QHash<qint16, QHash<const ChatFrm*, int>> m_membersByIndex;
    // Channels whose row may differ from what the list shows, and the opening each row shows.
    QSet<QString> m_changedRows;
    QHash<QString, quint64> m_listedRows;
    PauseStarter m_pauseStarter;
};
