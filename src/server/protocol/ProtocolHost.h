#pragma once

#include "model/UsersClass.h"
#include "platform/Task.h"
#include "platform/WaitList.h"
#include "server/protocol/ConsoleView.h"
#include "storage/ConsoleLink.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <utility>

class ClientDispatcher;
struct ClientState;
class PasswordQueue;
class ProtocolArea;
class ServerSockets;

// The server console as the protocol areas reach it: the client connections it keeps, its user
// directory and lists, its option flags and the few window actions that a request sets off.
// The console implements it; the areas see no widget.
class ProtocolHost : public ConsoleLink, public ConsoleColumns {
public:
    // The pause after a reply, in milliseconds.
    static constexpr int ProtocolPause = 40;
    // The arguments of a reply that tells a client that what it asked the server to keep was
    // not kept.
    static QString NotKeptReason()
    {
        return QStringLiteral("The server cannot write its data now; nothing was changed.");
    }
    // The protocol's pause; other events are served meanwhile. Name the awaiter, then await it.
    static qm::PauseAwaiter Wait(int milliseconds) { return qm::pause(milliseconds); }
    // "computer/user" cut at its first "/"; computer "Unknown" and no user without one.
    static void PhraseUsername(const QString& text, QString& computer, QString& user);

    // The console's own object: a handler that pauses watches it (HostPointer), since the
    // console may be gone when it resumes.
    virtual QObject& ConsoleObject() = 0;

    // The connections and the request table.
    virtual ServerSockets& Sockets() = 0;
    virtual ClientDispatcher& Dispatcher() = 0;
    // The areas take part in every close and "LogOut"; each registers its own requests.
    virtual void AddProtocolArea(std::shared_ptr<ProtocolArea> area) = 0;
    // A frame to a client connection (its Users row's last action is written first), or to an
    // agent connection; nothing when the connection is gone.
    virtual void SendData(qint16 index, const QString& request, const QString& arguments,
                          const QString& data) = 0;
    // The same to a client connection, the data already in the ANSI code page.
    virtual void SendAnsiData(qint16 index, const QString& request, const QString& arguments,
                              QByteArrayView data) = 0;
    virtual void SendData2(qint16 index, const QString& request, const QString& arguments,
                           const QString& data) = 0;
    // The user bound to a client connection (its guest included), "" when none.
    virtual QString UsernameByNetID(qint16 index) const = 0;
    // The directory record of the connection's user, or null.
    virtual UsersClass::UserPtr UserByNetID(qint16 index) const = 0;
    // The remote address and port of a client connection, "" when it is gone.
    virtual QString PeerText(qint16 index) const = 0;
    // The console's state of an open client connection; null once its close has begun. It
    // stays in place while the connection lasts, but a handler finds it again after every
    // pause or box: the connection may have closed meanwhile.
    virtual ClientState* ClientStateOf(qint16 index) = 0;
    // True from the start of a client connection's close until its close steps are done.
    virtual bool IsClosing(qint16 index) const = 0;
    // co_await CloseFinished(index, timeout): until that close is done, at most the timeout;
    // at once when the connection is not closing.
    virtual qm::WaitList::Awaiter CloseFinished(qint16 index, std::chrono::milliseconds timeout) = 0;
    // A request of the connection begins or ends to wait on work that is not one of the
    // protocol's pauses; ArrivalHold calls them.
    virtual void HoldArrivals(qint16 index) = 0;
    virtual void ReleaseArrivals(qint16 index) = 0;
    // The password checks and hashes of client connections, owned by connection index.
    virtual PasswordQueue& PasswordChecks() = 0;
    // Runs every protocol area's steps for a user who leaves its connection ("LogOut", close).
    virtual qm::Task<void> UserLeavingSteps(qint16 index, QString userName) = 0;

    // What a client is told: the tests the user may take ("ID|Name" joined by "||") and the
    // server's settings line.
    virtual QString GetAuthorizedTests(const QString& username) const = 0;
    virtual QString GetSettingsString() const = 0;
    // The data root (on-disk path).
    virtual QString ServerRootFolder() const = 0;
    virtual bool OptionSet(ConsoleOption option) const = 0;
    // The Users tab's "Show only active users" is ticked.
    virtual bool ShowsActiveOnly() const = 0;

    // The lists: Users keyed by user name, Tests by test ID, agents by computer name.
    virtual KeyedRows& UsersList() = 0;
    virtual KeyedRows& TestsList() = 0;
    virtual KeyedRows& AgentsList() = 0;
    virtual bool IsUserInList(const QString& name) const = 0;

    // The window actions. The Users list's order, status panel 2, the tray tip and the task
    // pane follow the users; a request to refresh one of them settles at once what it is to
    // show, and a short timer shows it.
    virtual void SetPanelText(int panel, const QString& text) = 0;
    // "ForceFullRefresh", "User=" and a name, or "" (the selection and counts only).
    virtual void UpdateUsersList(const QString& options) = 0;
    // Connected users first.
    virtual void SortUsers() = 0;
    // Status panel 2 is to show the connected count as it is now.
    virtual void UpdateActiveCount() = 0;
    // The Users row of the key clicked, as the operator would.
    virtual void UsersRowClicked(const QString& key) = 0;
    // Panels 2 and 3, which the tray tip quotes, have changed.
    virtual void NoteTrayTipChanged() = 0;
    // A state the task pane shows has changed.
    virtual void NoteTaskPaneChanged() = 0;
    virtual bool ConsoleMinimized() const = 0;
    // The Users tab's message box, which "&Send" and "&Boot" send.
    virtual QString OperatorMessage() const = 0;
    virtual void ClearOperatorMessage() = 0;

    // The client build the agents are told of: its version (shown under the agents list) and
    // where it lies.
    virtual void ShowLatestClientVersion(const QString& version) = 0;
    virtual QString CurrentClientVersion() const = 0;
    virtual QString ClientBuildLocation() const = 0;
    // The agents tab's "Launch With Test" box.
    virtual bool LaunchWithTestTicked() const = 0;
    virtual void UntickLaunchWithTest() = 0;
};

// The host as a handler holds it across its pauses: it reads null once the console's object
// has gone, as a QPointer to the console would.
class HostPointer {
public:
    explicit HostPointer(ProtocolHost& host) : m_host(&host), m_object(&host.ConsoleObject()) {}

    explicit operator bool() const { return !m_object.isNull(); }
    ProtocolHost* get() const { return m_object ? m_host : nullptr; }
    ProtocolHost* operator->() const { return get(); }
    ProtocolHost& operator*() const { return *get(); }

private:
    ProtocolHost* m_host;
    QPointer<QObject> m_object;
};

// Held by a request while it waits on work that is not one of the protocol's pauses (a
// password check, the disk): until it goes, the connection's later arrivals wait, and are
// handled in order afterwards, so a client's requests are answered in the order it sent them.
// Other connections go on meanwhile.
class ArrivalHold {
public:
    ArrivalHold(ProtocolHost& host, qint16 index) : m_host(host), m_index(index) { host.HoldArrivals(index); }
    ~ArrivalHold() { release(); }
    ArrivalHold(const ArrivalHold&) = delete;
    ArrivalHold& operator=(const ArrivalHold&) = delete;

    // Ends the hold before the holder goes.
    void release()
    {
        if (std::exchange(m_held, false) && m_host)
            m_host->ReleaseArrivals(m_index);
    }

private:
    HostPointer m_host;
    qint16 m_index;
    bool m_held = true;
};
