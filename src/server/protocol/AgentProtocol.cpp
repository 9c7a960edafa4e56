/*
 * Keeps the table of agents, one per computer, in step with the agent port and the console's
 * agents list. Frames relayed by ServerSockets reach serveFrames: a registration adds or updates
 * an agent and its row, and an error report is queued, shown in a message box and only then
 * answered. A socket close, or UserAgents through the callback set in the constructor, ends in
 * Net2_Close, which drops the connection, the row and the agent. A 30-second timer raises idle
 * counts, rewrites the rows and rereads the latest client version, and every use of the console is
 * skipped while m_console is null.
 */
#include "server/protocol/AgentProtocol.h"

#include "platform/MessageBox.h"
#include "server/net/ServerSockets.h"
#include "server/protocol/AgentWords.h"
#include "server/protocol/FileVersion.h"
#include "server/protocol/Reg.h"

#include <QTimer>

namespace {

const QString ClientKey = QStringLiteral("Software\\Morvantel Inc\\Parlavo");
const QString ClientProgram = QStringLiteral("\\Parlavo.exe");
const QString UnknownVersion = QStringLiteral("Unknown");

// The named fields of "Agent->ClientID" and where each goes.
struct ClientIdField {
    const char* name;
    QString UserAgent::*member;
};
const ClientIdField ClientIdFields[] = {
    {"CurrentComputer", &UserAgent::ComputerName},
    {"CurrentUser", &UserAgent::CurrentUser},
    {"CurrentVer", &UserAgent::Version},
    {"CurrentAgent", &UserAgent::AVersion},
};

// "name=value" parts joined by "|": names ignore letter case, the first occurrence counts and
// a part without "=" is skipped.
std::optional<QString> fieldValue(const QString& data, const char* name)
{
    for (const QString& part : data.split(u'|')) {
        const qsizetype equals = part.indexOf(u'=');
        // Only the first "=" splits a part, so "Note=a=b" gives "a=b"; a value cannot hold "|",
        // which always separates parts.
        if (equals >= 0 && part.left(equals).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return part.mid(equals + 1);
    }
    return std::nullopt;
}

bool readProductVersion(const QString& path, QString& productVersion)
{
    VersionStrings info;
    // A version comes only from a file whose eight version strings are all read; a file lacking
    // any one of them counts as unreadable.
    if (FileVersion::ReadVersionInfo(path, info) != FileVersion::AllRead)
        return false;
    productVersion = info.ProductVersion;
    return true;
}

} // namespace

AgentProtocol::AgentProtocol(ProtocolHost& console)
    : QObject(&console.ConsoleObject()), m_console(console), m_versionReader(readProductVersion)
{
    Agents.MaxIdleAllowed = MaxIdleAllowed;
    // The callback lets UserAgents close an agent by index through Net2_Close.
    Agents.SetNet2Close([this](qint16 id) { Net2_Close(id); });

    connect(&console.Sockets(), &ServerSockets::agentFrames, this, &AgentProtocol::serveFrames);
    connect(&console.Sockets(), &ServerSockets::agentClosed, this, &AgentProtocol::Net2_Close);

    AgentTimeout = new QTimer(this);
    AgentTimeout->setObjectName(QStringLiteral("AgentTimeout"));
    AgentTimeout->setInterval(AgentTimeoutInterval);
    connect(AgentTimeout, &QTimer::timeout, this, &AgentProtocol::idleTick);
    AgentTimeout->start();
}

void AgentProtocol::serveFrames(qint16 index, const QList<MessageFrame>& frames)
{
    // Each frame of a batch is served in order; requests other than a registration or an error
    // report are ignored.
    for (const MessageFrame& frame : frames) {
        if (frame.Request == AgentWords::ClientID) {
            clientID(index, frame.Data);
        } else if (frame.Request == AgentWords::Error) {
            // The report keeps its index so the reply goes to the agent that sent it once the box
            // is closed.
            m_errors.append({index, frame.Data});
            // Shown from the event loop, never inside another box.
            QMetaObject::invokeMethod(this, &AgentProtocol::showErrors, Qt::QueuedConnection);
        }
    }
}

void AgentProtocol::clientID(qint16 index, const QString& data)
{
    const QString computer = fieldValue(data, "CurrentComputer").value_or(QString());
    // An empty name, as from data without a CurrentComputer field, skips the takeover and cannot
    // create an agent; the reply below is sent all the same.
    if (!computer.isEmpty()) {
        // One entry per computer: the newest connection from it takes it over.
        for (const UserAgents::AgentPtr& other : Agents.NewEnum()) {
            if (other->Id != index && other->ComputerName == computer)
                Agents.Remove(other->Id);
        }
    }
    UserAgents::AgentPtr agent = Agents.Item(index);
    if (!agent && !computer.isEmpty())
        agent = Agents.Add(computer, index, QString(), QString());
    if (agent) {
        // A registration counts as activity, so the idle count starts again from zero.
        agent->IdleCount = 0;
        const QString previousName = agent->ComputerName;
        for (const ClientIdField& field : ClientIdFields) {
            const std::optional<QString> value = fieldValue(data, field.name);
            // An empty computer name would make a row without a name.
            if (value && (field.member != &UserAgent::ComputerName || !value->isEmpty()))
                (*agent).*field.member = *value;
        }
        // A renamed computer takes its row along.
        if (previousName != agent->ComputerName && !Agents.IsComputerExist(previousName) && m_console)
            m_console->AgentsList().removeRow(previousName);
        UpdateAgentsList(agent->ComputerName);
    }
    if (m_console)
        m_console->SendData2(index, AgentWords::StatusOK, QString(), QString());
}

void AgentProtocol::showErrors()
{
    // A second run while a box is open returns at once; the running loop also takes whatever was
    // queued meanwhile.
    if (m_showingError)
        return;
    m_showingError = true;
    const QPointer<AgentProtocol> self(this);
    while (!m_errors.isEmpty()) {
        const AgentError error = m_errors.takeFirst();
        qm::MsgBox(error.text, qm::MsgButtons::Ok, qm::MsgIcon::None,
                   QString::fromLatin1(qm::ApplicationTitle));
        // If this object was destroyed while the box was open, none of its members is touched
        // again, not even m_showingError.
        if (!self)
            return;
        // The agent may have gone while the box was open: the reply is then dropped.
        if (m_console)
            m_console->SendData2(error.index, AgentWords::StatusOK, QString(), QString());
    }
    m_showingError = false;
}

void AgentProtocol::Net2_Close(qint16 index)
{
    if (!m_console)
        return;
    // When run again for an index already released, the release finds nothing and returns false,
    // and only the pane is refreshed.
    m_console->Sockets().releaseAgent(index);
    if (const UserAgents::AgentPtr agent = Agents.Item(index)) {
        m_console->AgentsList().removeRow(agent->ComputerName);
        Agents.Remove(index);
    }
    refreshPane();
}

void AgentProtocol::UpdateAgentsList(const QString& computerName)
{
    if (!m_console)
        return;
    KeyedRows& list = m_console->AgentsList();
    if (const UserAgents::AgentPtr agent = Agents.ByComputer(computerName)) {
        if (!KeyExistsInListitems(list, computerName))
            list.addRow(computerName, computerName);
        // The computer column also shows the idle count, as "LAB1 (2)" for an IdleCount of 2.
        list.setCell(computerName, ColComputer,
                     computerName + QStringLiteral(" (") + QString::number(agent->IdleCount) +
                         QLatin1Char(')'));
        list.setCell(computerName, ColUser, agent->CurrentUser);
        list.setCell(computerName, ColClientVersion, agent->Version);
        list.setCell(computerName, ColAgentVersion, agent->AVersion);
    }
    refreshPane();
}

bool AgentProtocol::KeyExistsInListitems(const KeyedRows& list, const QString& key)
{
    return list.hasRow(key);
}

bool AgentProtocol::IsAgentActive() const
{
    if (!m_console || m_console->AgentsList().rowCount() == 0)
        return true;
    const KeyedRows& agents = m_console->AgentsList();
    // No selected computer: nothing to launch on.
    if (!agents.hasSelectedRow())
        return true;
    const QString name = agents.cell(agents.selectedKey(), ColUser);
    const UsersClass::UserPtr user = m_console->UserData().Item(name);
    // The user found under the cell's text must carry exactly that name; any other match counts as
    // inactive.
    if (!user || user->Username != name)
        return false;
    return user->IsConnected();
}

QString AgentProtocol::RefreshLatestClientVersion()
{
    const QString instDir =
        Reg::ReadValue(Reg::Root::HKEY_LOCAL_MACHINE, ClientKey, QStringLiteral("InstDir")).toString();
    QString version;
    // Without an installation folder there is no client program to read.
    QString path = instDir + ClientProgram;
    // Backslashes become slashes for the file reader: an InstDir of "C:\Apps" gives "C:/Apps"
    // followed by ClientProgram, its separator turned the same way.
    path.replace(u'\\', u'/');
    if (instDir.isEmpty() || !m_versionReader || !m_versionReader(path, version))
        version = UnknownVersion;
    if (m_console)
        m_console->ShowLatestClientVersion(version);
    return version;
}

void AgentProtocol::LaunchClient()
{
    if (!m_console || m_console->AgentsList().rowCount() == 0)
        return;
    ProtocolHost& console = *m_console;
    QString arguments;
    if (console.LaunchWithTestTicked()) {
        // The test ID goes only with a ticked box and a selected test, and the box is then
        // unticked so the next launch goes without it. With no test selected, the launch carries
        // no arguments and the box stays ticked.
        if (KeyedRows& tests = console.TestsList(); tests.hasSelectedRow()) {
            arguments = tests.cell(tests.selectedKey(), ProtocolHost::ColTestID);
            console.UntickLaunchWithTest();
        }
    }
    if (const UserAgents::AgentPtr agent = Agents.ByComputer(console.AgentsList().selectedKey()))
        console.SendData2(agent->Id, AgentWords::Launch, arguments, QString());
}

void AgentProtocol::UpdateClient()
{
    if (!m_console || m_console->AgentsList().rowCount() == 0)
        return;
    // The refresh only shows the version read from disk; the frame itself carries the console's
    // CurrentClientVersion and ClientBuildLocation.
    RefreshLatestClientVersion();
    ProtocolHost& console = *m_console;
    if (const UserAgents::AgentPtr agent = Agents.ByComputer(console.AgentsList().selectedKey()))
        console.SendData2(agent->Id, AgentWords::LatestBuild, console.CurrentClientVersion(),
                          console.ClientBuildLocation());
}

void AgentProtocol::AgentsDisp_ItemClick()
{
    refreshPane();
}

void AgentProtocol::idleTick()
{
    Agents.IncrementIdleCount();
    if (!m_console)
        return;
    // Rows whose computer no longer has an agent are left as they are.
    for (const QString& key : m_console->AgentsList().keys()) {
        if (Agents.IsComputerExist(key))
            UpdateAgentsList(key);
    }
    RefreshLatestClientVersion();
}

void AgentProtocol::refreshPane()
{
    if (m_console)
        m_console->NoteTaskPaneChanged();
}
