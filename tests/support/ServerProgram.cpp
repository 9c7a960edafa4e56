/*
 * Runs the real program as a child process against a data root and settings file under a test
 * folder, reaching it over free loopback ports. start() writes the settings, picks the ports,
 * builds the environment and waits until the client port accepts connections. The destructor kills
 * whatever is still running.
 */
#include "support/ServerProgram.h"

#include "support/EventWait.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <utility>

quint16 freePort()
{
    QTcpServer probe;
    // Listening on port 0 lets the system choose a port. The probe closes on return, which leaves
    // the port free for the program.
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

ServerProgram::ServerProgram(QString program, QString folder)
    : m_program(std::move(program)), m_folder(std::move(folder))
{
}

ServerProgram::~ServerProgram()
{
    m_process.kill();
    m_process.waitForFinished(qm::test::EventWaitMs);
}

bool ServerProgram::makeRoot()
{
    QProcess init;
    init.start(m_program, {QStringLiteral("--init-data-root"), root()});
    return init.waitForFinished(qm::test::EventWaitMs) && init.exitCode() == 0;
}

bool ServerProgram::start(bool anyUser, const QProcessEnvironment& extra,
                          const std::function<void()>& inChild)
{
    const QString settings = m_folder + QStringLiteral("/registry.ini");
    QFile file(settings);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("[Software\\Morvantel Inc\\Quillmere]\nServerRoot=" + root().toUtf8() +
               "\nShowInTray=False\nAllowAnyUser=" + (anyUser ? "True" : "False") + "\n");
    file.close();
    m_port = freePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUILLMERE_REGISTRY"), settings);
    env.insert(QStringLiteral("QUILLMERE_CLIENT_PORT"), QString::number(m_port));
    env.insert(QStringLiteral("QUILLMERE_AGENT_PORT"), QString::number(freePort()));
    // These are inserted last, so the caller's variables override any of the same name set above.
    env.insert(extra);
    m_process.setProcessEnvironment(env);
    m_process.setChildProcessModifier(inChild);
    m_process.start(m_program, {});
    if (!m_process.waitForStarted(qm::test::EventWaitMs))
        return false;
    // Each try uses a fresh socket and allows up to 200 ms to connect, repeating until the program
    // listens or waitFor gives up.
    return qm::test::waitFor([this] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        return probe.waitForConnected(200);
    });
}
