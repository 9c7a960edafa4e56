#pragma once

#include "storage/TestDBFunctions.h"

#include <QList>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace bench {

// The server as a separate process on its own data root, settings file and ports.
class Server {
public:
    // The program makes an empty data root in root.
    static bool initDataRoot(const QString& program, const QString& root);

    // A fresh data root with the candidates' accounts and test.
    bool prepare(const QString& program, int candidates, bool allowAnyUser);
    // A copy of the data root in source, every user's password the benchmark's, stored with the
    // setting storeHashesWith gives.
    bool adopt(const QString& program, const QString& source);

    // A setting of the console's section the server starts with from now on, besides the data
    // root and the options prepare and adopt set; false when the settings file was not written.
    bool setSetting(const QByteArray& name, const QByteArray& value);

    // The server runs on these CPUs only; none: wherever the benchmark may.
    void pinTo(const QList<int>& cpus) { m_cpus = cpus; }
    // The candidates' passwords are stored hashed with this setting, as a database from before
    // another one was chosen would hold them.
    void storeHashesWith(TestDBFunctions::HashSetting setting) { m_stored = setting; }

    // descriptorLimit: the server starts with that many descriptors at most, soft and hard.
    bool start(rlim_t descriptorLimit = 0);
    // From the program's start to its client port taking connections, in the last start.
    double startupMs() const { return m_startupMs; }
    qint64 pid() const { return m_process.processId(); }
    // Peak resident memory of the server in KiB.
    qint64 peakMemoryKiB() const;
    // Resident memory of the server now, in KiB.
    qint64 residentKiB() const;
    // The cores the server may run on.
    int cores() const;
    void stop();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // How the server ended when it ended by itself: its exit code, or that it crashed or was
    // killed.
    QString endText() const;
    // The program's hook (QUILLMERE_BENCH_HOOK) opens the server log; it reports on the standard
    // output.
    void openLogViewer();
    // The hook writes how often the Users list and the log list were painted.
    void reportPaints();
    // The hook opens the scores of the user setScoresUser named, as "Scores" does.
    void showScores();
    // The hook clicks the open log window's "Clear Log".
    void clickClearLog();
    // The user whose scores the hook opens, from the server's next start on.
    void setScoresUser(const QString& name) { m_scoresUser = name; }
    // What the server wrote on its standard output since the last call.
    QByteArray takeOutput() { return m_process.readAllStandardOutput(); }

    // An "Admins" member, whose group may monitor, and two large test files that only that group
    // may take: one of about a megabyte and one of SlowTestBytes.
    bool addAdminAndLargeTests();

    quint16 clientPort() const { return m_clientPort; }
    const QString& root() const { return m_root; }
    QString parent() const { return m_parent.path(); }

private:
    qint64 statusKiB(const char* field) const;
    bool writeSettings() const;
    bool fillDatabase(int candidates);
    static bool fill(QSqlDatabase& db, int candidates, const QString& stored);
    bool writeTest(const char* id, const QByteArray& text) const;
    bool writeLargeTest(const char* id, int bytes) const;
    bool writeTestFile();

    QTemporaryDir m_parent;
    QString m_root;
    QString m_program;
    QProcess m_process;
    QList<int> m_cpus;
    TestDBFunctions::HashSetting m_stored = TestDBFunctions::StoredHashSetting;
    QMap<QByteArray, QByteArray> m_settings;
    quint16 m_clientPort = 0;
    double m_startupMs = 0;
    QString m_scoresUser;
};

} // namespace bench
