#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

// The real program as a separate process on a data root in folder, with a settings file of its
// own beside the root and free loopback ports; killed when this goes.
class ServerProgram {
public:
    ServerProgram(QString program, QString folder);
    ~ServerProgram();
    ServerProgram(const ServerProgram&) = delete;
    ServerProgram& operator=(const ServerProgram&) = delete;

    QString root() const { return m_folder + QStringLiteral("/root"); }
    QString databasePath() const { return root() + QStringLiteral("/Vendral.mdb"); }
    quint16 port() const { return m_port; }
    // The program's process, for its output and its end; its channels are set up before start.
    QProcess& process() { return m_process; }

    // Makes an empty data root at root(), as "--init-data-root" does.
    bool makeRoot();
    // Starts the program with "AllowAnyUser" as given and the environment's variables besides
    // its own, and waits until it takes connections. inChild runs in the program's process
    // before it starts.
    bool start(bool anyUser, const QProcessEnvironment& extra = {},
               const std::function<void()>& inChild = {});

private:
    QString m_program;
    QString m_folder;
    QProcess m_process;
    quint16 m_port = 0;
};

// A loopback port that nothing listens on.
quint16 freePort();
