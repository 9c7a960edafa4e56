#pragma once

#include "server/net/ClientRequest.h"
#include "server/protocol/ProtocolArea.h"
#include "server/protocol/ProtocolHost.h"

#include <QDeadlineTimer>
#include <QHash>

#include <memory>

// The client requests that change a connection's logon state: "Message->OK", "NOOP", "Init",
// "TestList", "Login", "ChangePWD", "LogOut" and "TestState".
class LogonProtocol : public ProtocolArea {
public:
    // Makes the area, registers its requests and adds it to the console.
    static std::shared_ptr<LogonProtocol> Install(ProtocolHost& console);

    explicit LogonProtocol(ProtocolHost& console);

private:
    qm::Task<void> MessageOK(ClientRequest request);
    qm::Task<void> NOOP(ClientRequest request);
    qm::Task<void> Init(ClientRequest request);
    qm::Task<void> TestList(ClientRequest request);
    qm::Task<void> Login(ClientRequest request);
    qm::Task<void> ChangePWD(ClientRequest request);
    qm::Task<void> LogOut(ClientRequest request);
    qm::Task<void> TestState(ClientRequest request);

    // While the user is still bound to a connection whose close has begun, waits for that
    // close to finish, until the deadline at most: a candidate who comes straight back after
    // closing is let in, not refused as logged on.
    qm::Task<void> awaitUserReleased(QString name, QDeadlineTimer deadline);
    qm::Task<void> loginAnyUser(qint16 index, QString name, QString computer);
    // In any-user mode, a user not in the directory: its row inserted and made durable, then the
    // user added with the group of "Default". False when the disk refused it (the row is not
    // kept) or the console went. One creation of a name at a time: another logon of the name
    // waits for its outcome.
    qm::Task<bool> createUser(QString name);
    qm::Task<void> loginWithPassword(qint16 index, QString name, QString computer, QString password);
    // Returns the connection to its guest, as "LogOut" does, after the user's leaving steps.
    qm::Task<void> releaseUser(qint16 index, QString name);
    // Releases a different user still bound to this connection before another logs on here.
    qm::Task<void> releasePrevious(qint16 index, QString newName);
    void refuse(qint16 index, const QString& reason);
    // The connection's guest record gives way: its row goes and the user is bound to the
    // connection instead.
    void bindToConnection(qint16 index, const UsersClass::UserPtr& user, const QString& computer);
    void refreshUserWindow(qint16 index, const QString& name);
    void notifyLogon(const QString& name);

    HostPointer m_console;
    // The names being created, by their letters in lower case.
    QHash<QString, std::shared_ptr<qm::WaitList>> m_creating;
};
