// The floor of a share replays the file calls the server makes for each candidate: this runs the
// real program under strace for one candidate's test and holds the calls it made on "Sessions"
// against the replay's steps, so that a change in the server's file work shows here and not as a
// floor that no longer measures what the server does.

#include "../BenchData.h"
#include "../Candidates.h"
#include "../Server.h"
#include "../ShareFloor.h"
#include "../WaitFor.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

namespace {

using bench::ShareFloor;
using Call = ShareFloor::Call;
using Path = ShareFloor::Path;

constexpr int TestTimeoutMs = 60000;

QString callName(Call call)
{
    switch (call) {
    case Call::Access: return QStringLiteral("access");
    case Call::Stat: return QStringLiteral("stat");
    case Call::CreateExclusive: return QStringLiteral("create");
    case Call::OpenRead: return QStringLiteral("open");
    case Call::StatOpen: return QStringLiteral("fstat");
    case Call::Write: return QStringLiteral("write");
    case Call::Read: return QStringLiteral("read");
    case Call::DataSync: return QStringLiteral("fdatasync");
    case Call::Close: return QStringLiteral("close");
    case Call::Rename: return QStringLiteral("rename");
    case Call::Unlink: return QStringLiteral("unlink");
    }
    return {};
}

QString pathName(Path path)
{
    switch (path) {
    case Path::Folder: return QStringLiteral("folder");
    case Path::Session: return QStringLiteral("session");
    case Path::Staged: return QStringLiteral("staged");
    }
    return {};
}

QString stepText(const QString& call, const QString& path, const QString& error)
{
    return call + u' ' + path + (error.isEmpty() ? QString() : u' ' + error);
}

// The steps as the strace lines name them, by thread.
struct Expected {
    QStringList interface;
    QStringList worker;
};

Expected expectedSteps()
{
    Expected expected;
    for (const ShareFloor::Step& step : ShareFloor::candidateSteps()) {
        const QString error = step.error == ENOENT   ? QStringLiteral("ENOENT")
                              : step.error == EEXIST ? QStringLiteral("EEXIST")
                                                     : QString();
        (step.thread == ShareFloor::Thread::Interface ? expected.interface : expected.worker)
            .append(stepText(callName(step.call), pathName(step.path), error));
    }
    return expected;
}

// One system call of strace -f -y output, its halves joined when another thread's call came
// between them.
struct Traced {
    qint64 pid = 0;
    QString name;
    QString arguments;
    QString result;
};

QList<Traced> readTrace(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    static const QRegularExpression whole(QStringLiteral(R"(^(\d+)\s+(\w+)\((.*)\)\s+=\s+(.*)$)"));
    static const QRegularExpression unfinished(QStringLiteral(R"(^(\d+)\s+(.*) <unfinished \.\.\.>$)"));
    static const QRegularExpression resumed(QStringLiteral(R"(^(\d+)\s+<\.\.\. \w+ resumed>(.*)$)"));
    QHash<qint64, QString> started;
    QList<Traced> calls;
    while (!file.atEnd()) {
        QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
        if (const auto m = unfinished.match(line); m.hasMatch()) {
            started[m.captured(1).toLongLong()] = m.captured(2);
            continue;
        }
        if (const auto m = resumed.match(line); m.hasMatch())
            line = m.captured(1) + u' ' + started.take(m.captured(1).toLongLong()) + m.captured(2);
        if (const auto m = whole.match(line); m.hasMatch())
            calls.append({m.captured(1).toLongLong(), m.captured(2), m.captured(3), m.captured(4)});
    }
    return calls;
}

// A call on "Sessions" of the candidate's as the replay names it; empty for calls the replay
// leaves out (the folder's listings and syncs) and for everything else.
QString stepOf(const Traced& call, const QString& sessions, const QString& name)
{
    const QString folder = QLatin1Char('"') + sessions + QLatin1Char('"');
    const QString session = sessions + u'/' + name + QStringLiteral(".txt");
    const QString staged = sessions + QStringLiteral("/..") + name + QStringLiteral(".txt.");
    const QString& a = call.arguments;
    QString path;
    if (a.contains(staged))
        path = QStringLiteral("staged");
    else if (a.contains(session))
        path = QStringLiteral("session");
    else if (a.contains(folder) || a.contains(u'<' + sessions + u'>'))
        path = QStringLiteral("folder");
    else
        return {};
    static const QRegularExpression openFile(QStringLiteral(R"(^\d+<)"));
    const bool onOpenFile = openFile.match(a).hasMatch();
    QString step;
    if (call.name == QLatin1String("access"))
        step = QStringLiteral("access");
    else if (call.name == QLatin1String("statx") || call.name == QLatin1String("newfstatat") ||
             call.name == QLatin1String("fstat"))
        step = onOpenFile || call.name == QLatin1String("fstat") ? QStringLiteral("fstat")
                                                                 : QStringLiteral("stat");
    else if (call.name == QLatin1String("mkdir"))
        step = QStringLiteral("mkdir");
    else if (call.name == QLatin1String("openat"))
        step = a.contains(QLatin1String("O_DIRECTORY")) ? QString()
               : a.contains(QLatin1String("O_EXCL"))    ? QStringLiteral("create")
                                                        : QStringLiteral("open");
    else if (call.name == QLatin1String("pwrite64"))
        step = QStringLiteral("write");
    else if (call.name == QLatin1String("write") || call.name == QLatin1String("read") ||
             call.name == QLatin1String("fdatasync") || call.name == QLatin1String("close") ||
             call.name == QLatin1String("rename") || call.name == QLatin1String("unlink"))
        step = call.name;
    // The folder's own open file is its listing's or its sync's.
    if (step.isEmpty() || (path == QLatin1String("folder") && onOpenFile))
        return {};
    const QString error =
        call.result.startsWith(QLatin1String("-1 ")) ? call.result.section(u' ', 1, 1) : QString();
    return stepText(step, path, error);
}

qm::Task<void> takeOneTest(bench::Run& run, bool& ok, bool& done)
{
    ok = co_await bench::takeTest(run, 0, bench::QuestionCount);
    done = true;
}

} // namespace

class tst_sharefloor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replaysTheServersCallsForACandidate();
};

void tst_sharefloor::replaysTheServersCallsForACandidate()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("needs strace");
    QTemporaryDir traceFolder;
    const QString trace = traceFolder.filePath(QStringLiteral("trace"));
    bench::Server server;
    QVERIFY(server.prepare(QStringLiteral(QUILL_PROGRAM), 1, true));
    QVERIFY(server.start());
    // Attached to the running server, every thread of it, so that stopping the server ends it.
    QProcess tracer;
    tracer.start(strace, {"-f", "-y", "-o", trace, "-e", "trace=%file,%desc,fdatasync,fsync", "-p",
                          QString::number(server.pid())});
    QString attached;
    QTRY_VERIFY((attached += QString::fromLocal8Bit(tracer.readAllStandardError()))
                    .contains(QLatin1String("attached")));
    bench::Run run;
    run.port = server.clientPort();
    bool ok = false;
    bool done = false;
    qm::spawn(takeOneTest(run, ok, done));
    bench::waitFor([&] { return done; }, TestTimeoutMs);
    QVERIFY2(ok, qPrintable(run.stats.errorTexts.join(u'\n')));
    server.stop();
    QVERIFY(tracer.waitForFinished());

    const QList<Traced> calls = readTrace(trace);
    QVERIFY(!calls.isEmpty());
    const qint64 interfaceThread = calls.first().pid;
    const QString sessions = server.root() + QStringLiteral("/Sessions");
    const QString name = bench::userName(0);
    QStringList interface;
    QStringList worker;
    for (const Traced& call : calls) {
        const QString step = stepOf(call, sessions, name);
        if (!step.isEmpty())
            (call.pid == interfaceThread ? interface : worker).append(step);
    }
    // The folder's calls before the candidate's first lookup are the server's start-up's.
    const Expected expected = expectedSteps();
    const qsizetype first = interface.indexOf(expected.interface.value(1));
    QVERIFY(first >= 1);
    interface = interface.sliced(first - 1);
    // The close looks the name up once more for some candidates, as the test's start does; the
    // replay leaves that out.
    const QStringList lookup = expected.interface.first(4);
    if (interface.size() == expected.interface.size() + lookup.size() &&
        interface.sliced(expected.interface.size()) == lookup)
        interface.resize(expected.interface.size());
    const auto lists = [](const QStringList& traced, const QStringList& steps) {
        return (QStringLiteral("the server's:\n  ") + traced.join(QStringLiteral("\n  ")) +
                QStringLiteral("\nthe replay's:\n  ") + steps.join(QStringLiteral("\n  ")))
            .toLocal8Bit();
    };
    QVERIFY2(interface == expected.interface, lists(interface, expected.interface).constData());
    QVERIFY2(worker == expected.worker, lists(worker, expected.worker).constData());
}

QTEST_GUILESS_MAIN(tst_sharefloor)
#include "tst_sharefloor.moc"
