#pragma once

#include "platform/WaitList.h"
#include "server/net/ClientRequest.h"
#include "server/protocol/ProtocolArea.h"

#include <QMultiHash>
#include <QPointer>

#include <memory>

class ChatFrm;
class ServerConsole;

// The client's chat requests: "Chat->GetUserList" (join), "Chat->RemoveUser" (leave),
// "Chat->KickUser", "ChatData" and "ChatDataSilent". A closing connection leaves every channel.
// A chat request of a connection whose close has begun does nothing, and one under way then goes
// on by itself: the close never waits on the notices of chat requests, which pause 40 ms per
// member.
class ChatProtocol : public ProtocolArea, public std::enable_shared_from_this<ChatProtocol> {
public:
    // Makes the area, registers its requests and adds it to the console.
    static std::shared_ptr<ChatProtocol> Install(ServerConsole& console);

    explicit ChatProtocol(ServerConsole& console);

    void ConnectionCloseBegins(qint16 index) override;
    qm::Task<void> ConnectionClosing(qint16 index, QString userName) override;

private:
    // A request's steps, run apart from the handler that waits for them.
    struct Steps {
        qm::WaitList done;
        bool finished = false;
    };
    // The handler of a chat request: it waits for the request's steps while the connection
    // stays open.
    template <qm::Task<void> (ChatProtocol::*Request)(ClientRequest)>
    qm::Task<void> whileOpen(ClientRequest request);
    // Runs the steps to their end, holding the area meanwhile: they may outlive their handler.
    static qm::Task<void> runSteps(std::shared_ptr<ChatProtocol> area, qm::Task<void> steps,
                                   std::shared_ptr<Steps> state);

    qm::Task<void> GetUserList(ClientRequest request);
    qm::Task<void> RemoveUser(ClientRequest request);
    qm::Task<void> KickUser(ClientRequest request);
    qm::Task<void> ChatData(ClientRequest request);
    qm::Task<void> ChatDataSilent(ClientRequest request);

    // The channel window of a chat line, opened when needed; null when the line is refused.
    ChatFrm* lineChannel(const ClientRequest& request);
    // A speaker may be the connection's own user or a name that is nobody else's.
    bool speakerAllowed(const QString& speaker, const QString& sender) const;

    QPointer<ServerConsole> m_console;
    // The steps that handlers wait for, by connection index.
    QMultiHash<qint16, std::shared_ptr<Steps>> m_waiting;
};
