#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace bench {

// A server process of the benchmark's own (sshd, smbd) kept in the foreground, writing its log to a
// file, and stopped when this goes.
class ShareDaemon {
public:
    ShareDaemon() = default;
    ~ShareDaemon();
    ShareDaemon(const ShareDaemon&) = delete;
    ShareDaemon& operator=(const ShareDaemon&) = delete;

    // Starts the program and waits until 127.0.0.1:port takes connections. Empty when it does;
    // otherwise why not, with the end of the log.
    QString start(const QString& program, const QStringList& arguments, quint16 port, const QString& logPath);
    void stop();

private:
    QProcess m_process;
    QString m_logPath;
};

} // namespace bench
