/*
 * Drives the server under test as a child process inside a temporary folder. prepare or adopt
 * builds the data root below that folder and the registry.ini beside it. start launches the server
 * with its ports, optional CPU pinning and descriptor limit, and times it until the client port
 * accepts connections. The other methods read its /proc status or send it signals for the hook.
 * m_settings accumulates across setSetting calls, and each write rewrites the whole file with
 * ServerRoot from m_root, so prepare or adopt must set m_root before any setting is written.
 */
#include "Server.h"

#include "BenchData.h"
#include "Cpus.h"
#include "RootQueries.h"
#include "Tool.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>

#include <sched.h>
#include <signal.h>

#include <cstdio>

namespace bench {
namespace {

constexpr int StartPollMs = 5;

// Every folder and file below from, copied to the same place below to.
bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The part of path after from is kept: with from "/src", "/src/Tests/x.txt" becomes to +
        // "/Tests/x.txt".
        const QString target = to + path.mid(from.size());
        // Folders are made even when empty; for a file its parent folder is made first, so the
        // copy does not depend on the order the iterator visits folders. QFile::copy fails when
        // the target exists, so to must not already hold these files.
        const bool copied = it.fileInfo().isDir()
                                ? QDir().mkpath(target)
                                : QDir().mkpath(QFileInfo(target).path()) && QFile::copy(path, target);
        // The first failure stops the copy and leaves what was copied so far in place.
        if (!copied)
            return false;
    }
    return true;
}

} // namespace

// Runs the program once and waits up to 60 s; a timeout or a nonzero exit code counts as failure
// and prints the program's standard error.
bool Server::initDataRoot(const QString& program, const QString& root)
{
    QProcess init;
    init.start(program, {"--init-data-root", root});
    if (!init.waitForFinished(60000) || init.exitCode() != 0) {
        std::fprintf(stderr, "--init-data-root failed: %s\n", init.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool Server::prepare(const QString& program, int candidates, bool allowAnyUser)
{
    m_program = program;
    m_root = m_parent.filePath("root");
    // The order matters: the program must make the empty root before fillDatabase can open its
    // database and writeTestFile can write below it. The && chain stops at the first step that
    // fails.
    return initDataRoot(program, m_root) && fillDatabase(candidates) && writeTestFile() &&
           setSetting("AllowAnyUser", allowAnyUser ? "True" : "False");
}

bool Server::adopt(const QString& program, const QString& source)
{
    m_program = program;
    m_root = m_parent.filePath("root");
    // Every user gets the same hash, made with m_stored, so storeHashesWith has to be called
    // before adopt for it to apply.
    const QString stored = TestDBFunctions::HashPassword(QString::fromLatin1(Password), m_stored);
    const auto storePasswords = [&stored](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.prepare("UPDATE Users SET Password = ?");
        q.addBindValue(stored);
        return q.exec();
    };
    // Only the copy below m_parent is changed; source is read and never written.
    return copyTree(source, m_root) && withDatabase(m_root, false, storePasswords) &&
           setSetting("AllowAnyUser", "False");
}

bool Server::start(rlim_t descriptorLimit)
{
    m_clientPort = freePort();
    // The modifier runs in the child between fork and exec, so the affinity and the limit apply to
    // the server and not to the benchmark itself.
    if (!m_cpus.isEmpty() || descriptorLimit > 0) {
        const bool pinned = !m_cpus.isEmpty();
        const cpu_set_t set = cpuSet(m_cpus);
        m_process.setChildProcessModifier([pinned, set, descriptorLimit] {
            if (pinned)
                sched_setaffinity(0, sizeof set, &set);
            if (descriptorLimit > 0) {
                // Soft and hard limits are both set, so an unprivileged server cannot raise its
                // limit again.
                const rlimit limit{descriptorLimit, descriptorLimit};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
        });
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // offscreen lets the server's widgets run without a display; the registry path is the same
    // file writeSettings writes.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUILLMERE_REGISTRY", m_parent.filePath("registry.ini"));
    env.insert("QUILLMERE_CLIENT_PORT", QString::number(m_clientPort));
    env.insert("QUILLMERE_AGENT_PORT", QString::number(freePort()));
    env.insert("QUILLMERE_BENCH_HOOK", "1");
    if (!m_scoresUser.isEmpty())
        env.insert("QUILLMERE_BENCH_SCORES_USER", m_scoresUser);
    m_process.setProcessEnvironment(env);
    // The server's standard error goes straight to the benchmark's, while its standard output
    // stays buffered for takeOutput.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The clock starts before the process, so startupMs covers process creation as well as the
    // server's own start.
    QElapsedTimer clock;
    clock.start();
    m_process.start(m_program, {});
    if (!m_process.waitForStarted(10000))
        return false;
    // A port nobody listens on refuses at once, so a short pause between tries times the start
    // to a few milliseconds.
    while (clock.elapsed() < 30000) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_clientPort);
        if (probe.waitForConnected(200)) {
            // Dividing nanoseconds keeps fractions: 12345678 ns gives 12.345678 ms.
            m_startupMs = clock.nsecsElapsed() / 1e6;
            return true;
        }
        QThread::msleep(StartPollMs);
    }
    // After 30 s without a connection the server is left running; the caller has to stop it.
    return false;
}

QString Server::endText() const
{
    // Meaningful only once the process has ended; a kill through stop also reads as a crash.
    return m_process.exitStatus() == QProcess::CrashExit
               ? QStringLiteral("it crashed or was killed")
               : QStringLiteral("it exited with code %1").arg(m_process.exitCode());
}

qint64 Server::peakMemoryKiB() const
{
    return statusKiB("VmHWM:");
}

qint64 Server::residentKiB() const
{
    return statusKiB("VmRSS:");
}

qint64 Server::statusKiB(const char* field) const
{
    // Reads the kernel's status file for the server's current process id; a file that cannot be
    // opened gives 0.
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const qsizetype length = qstrlen(field);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(length).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

int Server::cores() const
{
    // When allowedCpus yields no CPUs, the machine's thread count is reported instead.
    const qsizetype cores = allowedCpus(pid_t(m_process.processId())).size();
    return cores > 0 ? int(cores) : QThread::idealThreadCount();
}

void Server::stop()
{
    // SIGKILL, so the server gets no chance to clean up; waits up to 5 s for it to end.
    m_process.kill();
    m_process.waitForFinished(5000);
}

// This and the next three send one signal each and return at once, without waiting for the hook to
// act; its reply, if any, arrives later through takeOutput.
void Server::openLogViewer()
{
    ::kill(pid_t(m_process.processId()), SIGUSR1);
}

void Server::reportPaints()
{
    ::kill(pid_t(m_process.processId()), SIGUSR2);
}

void Server::showScores()
{
    ::kill(pid_t(m_process.processId()), SIGRTMIN);
}

void Server::clickClearLog()
{
    ::kill(pid_t(m_process.processId()), SIGRTMIN + 1);
}

bool Server::addAdminAndLargeTests()
{
    // One connection stores the admin, its group and both test rows; the test files are written
    // only after all rows are stored.
    const bool stored = withDatabase(m_root, false, [](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.prepare("INSERT INTO Users (Username, Password, \"Group\") VALUES (?, ?, 'Admins')");
        q.addBindValue(AdminName);
        // Stored through PasswordStoredForm rather than with m_stored, as the candidates'
        // passwords are.
        q.addBindValue(TestDBFunctions::PasswordStoredForm(QString::fromLatin1(Password)));
        if (!q.exec() || !q.exec("INSERT INTO Groups (\"Group\", Description, CanMonitor) VALUES ('Admins', "
                                 "'Benchmark operators', 1)"))
            return false;
        // Both tests get the same name; only the id is rebound in the loop and the prepared
        // statement is reused.
        q.prepare("INSERT INTO Tests (TestID, Name) VALUES (?, 'Large test')");
        for (const char* id : {LargeTestId, SlowTestId}) {
            q.addBindValue(id);
            if (!q.exec())
                return false;
        }
        return true;
    });
    return stored && writeLargeTest(LargeTestId, LargeTestBytes) && writeLargeTest(SlowTestId, SlowTestBytes);
}

bool Server::fillDatabase(int candidates)
{
    // The hash is made once and bound to every user row, so all users share it.
    const QString stored = TestDBFunctions::HashPassword(QString::fromLatin1(Password), m_stored);
    return withDatabase(m_root, false,
                        [candidates, &stored](QSqlDatabase& db) { return fill(db, candidates, stored); });
}

bool Server::fill(QSqlDatabase& db, int candidates, const QString& stored)
{
    QSqlQuery q(db);
    // One transaction for all rows, so each insert is not committed on its own.
    db.transaction();
    q.prepare("INSERT INTO Users (Username, Password, \"Group\") VALUES (?, ?, ?)");
    // Users are numbered from 0: with 1000 candidates the loop makes 1001 + ProbeCount users.
    for (int i = 0; i < candidates + ProbeCount + 1; ++i) {
        q.addBindValue(userName(i));
        q.addBindValue(stored);
        q.addBindValue(Group);
        if (!q.exec())
            return false;
    }
    q.prepare("INSERT INTO Groups (\"Group\", Description, CanMonitor) VALUES (?, ?, 0)");
    q.addBindValue(Group);
    q.addBindValue("Benchmark candidates");
    // Unlike the user inserts, these three results are not checked; the method reports true once
    // the users are in.
    q.exec();
    q.prepare("INSERT INTO Tests (TestID, Name) VALUES (?, ?)");
    q.addBindValue(TestId);
    q.addBindValue(TestName);
    q.exec();
    q.prepare("INSERT INTO TestPermissions (TestID, \"Group\") VALUES (?, ?)");
    q.addBindValue(TestId);
    q.addBindValue(Group);
    q.exec();
    db.commit();
    return true;
}

bool Server::setSetting(const QByteArray& name, const QByteArray& value)
{
    // A later call with the same name replaces the value; QMap keeps keys sorted, so the file
    // lists settings by name, not by call order.
    m_settings.insert(name, value);
    return writeSettings();
}

bool Server::writeSettings() const
{
    QFile settings(m_parent.filePath("registry.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    // The file is rewritten whole each time: the section header, ServerRoot and ShowInTray, then
    // every stored setting as name=value.
    QByteArray text =
        "[Software\\Morvantel Inc\\Quillmere]\nServerRoot=" + m_root.toUtf8() + "\nShowInTray=False\n";
    for (auto setting = m_settings.cbegin(); setting != m_settings.cend(); ++setting)
        text += setting.key() + '=' + setting.value() + '\n';
    // A short write counts as failure.
    return settings.write(text) == text.size();
}

bool Server::writeTest(const char* id, const QByteArray& text) const
{
    // The Tests folder must already exist; open does not make it.
    QFile file(m_root + "/Tests/" + id + ".txt");
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool Server::writeLargeTest(const char* id, int bytes) const
{
    QByteArray text = "{HEADER}|Large test|0|0|1|0|0|0|2\r\n";
    const QByteArray line = "Q#1|" + QByteArray(1000, 'q') + "|1|1|1||Yes|No||||0|0|0\r\n";
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    return writeTest(id, text);
}

bool Server::writeTestFile()
{
    return writeTest(TestId, testFileText(QString::fromLatin1(TestName)));
}

} // namespace bench
