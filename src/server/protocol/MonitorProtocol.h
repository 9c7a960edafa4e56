#pragma once

#include "model/UsersClass.h"
#include "server/net/ClientRequest.h"
#include "server/protocol/ProtocolArea.h"
#include "server/protocol/ProtocolHost.h"

#include <memory>

// Monitoring: the client requests "AdminListenTest" and "TestwideMessage", the pushes of every
// start, progress report and end of a test to the users who watch it ("AdminListenData"), and
// the operator's "&Send" and "&Boot" buttons of the Users tab.
class MonitorProtocol : public ProtocolArea {
public:
    // The arguments of an "AdminListenData" push.
    static constexpr auto UserAdd = "UserAdd";
    static constexpr auto UserUpdate = "UserUpdate";
    static constexpr auto UserRemove = "UserRemove";

    // Makes the area, registers its requests and adds it to the console.
    static std::shared_ptr<MonitorProtocol> Install(ProtocolHost& console);

    explicit MonitorProtocol(ProtocolHost& console);

    // Pushes ("AdminListenData"; CCode; tUser's monitoring record) to each connected user that
    // watches theTest and may monitor at the time of its push, pausing after each.
    qm::Task<void> SendAdminListenData(QString theTest, QString CCode, UsersClass::UserPtr tUser);

    // The user's group may monitor now.
    static bool CanMonitor(const User& user);

    // ("SysMessage"; ""; the Message box) to the selected user, then the box is emptied.
    void SendMessage_Click();
    // ("BootFromTest"; ""; the Message box) to the selected user, then the box is emptied.
    void BootFromTest_Click();

    // A user who leaves while on a test is removed from its watchers' views.
    qm::Task<void> UserLeaving(qint16 index, QString userName) override;

private:
    qm::Task<void> AdminListenTest(ClientRequest request);
    qm::Task<void> TestwideMessage(ClientRequest request);
    void sendToSelected(const QString& request);

    HostPointer m_console;
};
