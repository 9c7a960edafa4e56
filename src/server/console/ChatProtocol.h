#pragma once

#include "server/net/ClientRequest.h"
#include "server/protocol/ProtocolArea.h"

#include <QPointer>

#include <memory>

class ChatFrm;
class ServerConsole;

// The client's chat requests: "Chat->GetUserList" (join), "Chat->RemoveUser" (leave),
// "Chat->KickUser", "ChatData" and "ChatDataSilent". A closing connection leaves every channel.
class ChatProtocol : public ProtocolArea {
public:
    // Makes the area, registers its requests and adds it to the console.
    static std::shared_ptr<ChatProtocol> Install(ServerConsole& console);

    explicit ChatProtocol(ServerConsole& console);

    qm::Task<void> ConnectionClosing(qint16 index, QString userName) override;

private:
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
};
