#pragma once

#include <QByteArray>

namespace bench {

class Server;

// The log viewer is given this long to read the log once it was opened.
inline constexpr int LogReadLimitMs = 60000;

// The opening of the log window the hook reported: when the newest row showed and when the
// read was over, each with the rows listed then; a time of -1: not yet.
struct LogOpening {
    double shownMs = -1;
    int shownRows = 0;
    double readMs = -1;
    int readRows = 0;
};

// How often the Users list and the log list were painted since the program started.
struct Paints {
    qint64 users = -1;
    qint64 log = -1;

    Paints since(const Paints& before) const { return {users - before.users, log - before.log}; }
};

// What the program's hook writes on the server's standard output, read line by line.
class HookReports {
public:
    explicit HookReports(Server& server) : m_server(server) {}

    // Opens the log window through the hook and follows it until the read is over or timeoutMs
    // have passed; true when the read was over.
    bool openLog(int timeoutMs = LogReadLimitMs);
    // Has the hook tell the paints and waits for them; users and log stay -1 when they did not
    // come within a reply's time.
    Paints paints();

    const LogOpening& opening() const { return m_opening; }

private:
    // Takes the lines the server has written since the last call.
    void take();

    Server& m_server;
    QByteArray m_output;
    LogOpening m_opening;
    Paints m_paints;
    int m_paintReports = 0;
};

} // namespace bench
