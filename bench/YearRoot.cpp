/*
 * Builds a data root that looks like a year of school use by writing straight into its SQLite
 * database and folders, or reuses one built earlier by shifting its dates forward. prepare takes
 * one of three routes: a temporary build, reuse through the marker file, or a build in an empty
 * folder. A build goes initDataRoot, then fill (which also runs fillLog inside the same
 * transaction), then test files, saved sessions and the marker, stopping at the first failure.
 * Dates come from Year, which counts seconds from midnight 365 days before m_built. Fixed seeds
 * make every build produce the same rows.
 */
#include "YearRoot.h"

#include "BenchData.h"
#include "Candidates.h"
#include "RootQueries.h"
#include "Server.h"
#include "Tool.h"

#include "model/TriggerFunctions.h"
#include "storage/LogFunctions.h"
#include "storage/TestDBFunctions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <cstdio>

namespace bench {
namespace {

// The marker holds MarkerLead and the build date in DateFormat. writeMarker writes it and prepare
// reads it back to decide how far the dates must move.
constexpr auto MarkerName = "/.quillbench-year-root";
constexpr auto MarkerLead = "built ";
constexpr auto DateFormat = "yyyy-MM-dd";
constexpr qint64 SecondsPerDay = 86400;
constexpr int YearDays = 365;
// The log search offers the days since a minute past midnight fourteen days ago.
constexpr int SearchDays = 14;
constexpr qint64 SearchStartSecond = 61;
// fill, fillLog and writeSessions use Seed, Seed + 1 and Seed + 2, so each table draws from its
// own stream and changing one does not reshuffle the others.
constexpr quint32 Seed = 20250901;

// Index 0 is the benchmark's own test, so candidates sit it as usual. The others are zero-padded
// to three digits, e.g. i = 7 gives "YEAR007".
QString testId(int i)
{
    return i == 0 ? QString::fromLatin1(TestId) : QStringLiteral("YEAR%1").arg(i, 3, 10, QChar('0'));
}

QString testName(int i)
{
    return i == 0 ? QString::fromLatin1(TestName) : QStringLiteral("Year test %1").arg(i, 3, 10, QChar('0'));
}

// Users are grouped by thousands. Users 0 to 999 form the candidates' group, and user 2500 falls
// in group 2 and gets "Group03", so the ten groups run Group, Group02 to Group10.
QString groupOf(int user)
{
    const int group = user / YearRoot::UsersPerGroup;
    return group == 0 ? QString::fromLatin1(Group)
                      : QStringLiteral("Group%1").arg(group + 1, 2, 10, QChar('0'));
}

// The dates of the year before the day the root was built, as the database writes them: the
// local time of day as text, counted in seconds from midnight a year before.
class Year {
public:
    // m_days[0] is the day 365 days before built and m_days[364] the day before it, so the stamps
    // never reach the build day itself.
    explicit Year(const QDate& built)
    {
        for (int day = 0; day < YearDays; ++day)
            m_days.append(built.addDays(day - YearDays).toString(QLatin1String(DateFormat)));
    }
    // second must be below 365 days. For example second 90061 is index 1 and time 3661, giving the
    // second day's date and "01:01:01".
    QString stamp(qint64 second) const
    {
        const int time = int(second % SecondsPerDay);
        return m_days[second / SecondsPerDay] +
               QString::asprintf(" %02d:%02d:%02d", time / 3600, time / 60 % 60, time % 60);
    }

private:
    QStringList m_days;
};

struct LogRow {
    QString category;
    QString entry;
};

// An entry as the log writer stores it, apostrophes turned into grave accents.
LogRow logRow(const char* category, const QString& entry)
{
    QString stored = entry;
    TriggerFunctions::ReplaceAll(stored, QStringLiteral("'"), QStringLiteral("`"));
    return {QString::fromLatin1(category), stored};
}

// The log rows one sitting of a test leaves: logon, start, finish and logoff; an interrupted
// one saves its session and logs off, then logs on, starts again and resumes before finishing.
QList<LogRow> sittingRows(const QString& test, bool interrupted)
{
    const LogRow on = logRow("Logon/Logoff", QString::fromLatin1(LogFunctions::LoggedOn));
    const LogRow off = logRow("Logon/Logoff", QString::fromLatin1(LogFunctions::LoggedOff));
    const LogRow start = logRow("Test Start", LogFunctions::TestEntry(LogFunctions::StartedTest, test));
    const LogRow finish = logRow("Test Finish", LogFunctions::TestEntry(LogFunctions::CompletedTest, test));
    if (!interrupted)
        return {on, start, finish, off};
    const LogRow saved = logRow("Test Session", LogFunctions::TestEntry(LogFunctions::SessionSaved, test));
    const LogRow resumed =
        logRow("Test Session", LogFunctions::TestEntry(LogFunctions::SessionRetrieved, test));
    // An interrupted sitting gives nine rows. The second visit repeats the logon and the test
    // start before the resume.
    return {on, start, saved, off, on, start, resumed, finish, off};
}

} // namespace

// The last SessionUsers accounts hold saved sessions, while candidates and probes take the first
// accounts. So n + ProbeCount must fit in the Users - SessionUsers = 5000 accounts before them.
bool YearRoot::holds(int n)
{
    if (n + ProbeCount <= Users - SessionUsers)
        return true;
    std::fprintf(stderr, "the year root has %d accounts without a saved session, too few for N = %d\n",
                 Users - SessionUsers - ProbeCount, n);
    return false;
}

bool YearRoot::prepare(const QString& program, const QString& folder)
{
    if (folder.isEmpty()) {
        // The root sits in a "year" subfolder of the temporary folder, which m_temporary owns and
        // removes along with this object.
        m_temporary = std::make_unique<QTemporaryDir>();
        m_path = m_temporary->filePath(QStringLiteral("year"));
        return build(program);
    }
    m_path = QDir(folder).absolutePath();
    QFile marker(markerPath());
    if (marker.open(QIODevice::ReadOnly)) {
        const QByteArray text = marker.readAll().trimmed();
        // The date is parsed before the lead is checked. Both must hold, and a missing lead or
        // unreadable date refuses the folder rather than rebuilding over it.
        m_built =
            QDate::fromString(QString::fromLatin1(text.mid(qstrlen(MarkerLead))), QLatin1String(DateFormat));
        if (!text.startsWith(MarkerLead) || !m_built.isValid()) {
            std::fprintf(stderr, "%s does not say when the year root was built\n",
                         qPrintable(marker.fileName()));
            return false;
        }
        return moveDatesOn();
    }
    // Hidden entries count too. Only a folder that is absent or truly empty is built into.
    if (!QDir(m_path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        std::fprintf(stderr,
                     "%s holds something other than a year root the benchmark built: give a new or empty "
                     "folder\n",
                     qPrintable(m_path));
        return false;
    }
    if (build(program))
        return true;
    // It was empty or absent: nothing of anybody else's goes.
    QDir(m_path).removeRecursively();
    return false;
}

QString YearRoot::description() const
{
    // m_buildSeconds stays at -1 unless build ran in this process, so a reused root reports how
    // far its dates moved, or "today" when it was not moved forward.
    const QString origin =
        m_buildSeconds >= 0 ? QStringLiteral("built in %1 s").arg(m_buildSeconds, 0, 'f', 1)
        : m_daysMoved > 0   ? QStringLiteral("built before, its dates moved on by %1 days").arg(m_daysMoved)
                            : QStringLiteral("built before, today");
    // The root is built today or moved to today, so this is day 351 at second 61, fourteen days
    // back. The ServerLog count from there should be every row fillLog put from recentStart on,
    // i.e. RecentLogRows.
    const QString recentStart =
        Year(m_built).stamp((YearDays - SearchDays) * SecondsPerDay + SearchStartSecond);
    return QStringLiteral(
               "year root %1, %2:\n    %3 users, %4 groups, %5 tests permitted to \"%6\", %7 Scores "
               "rows, %8 ServerLog rows (%9 since %10), %11 saved sessions")
        .arg(m_path, origin)
        .arg(countRows(m_path, QStringLiteral("SELECT COUNT(*) FROM Users")))
        .arg(countRows(m_path, QStringLiteral("SELECT COUNT(*) FROM Groups")))
        .arg(countRows(m_path, QStringLiteral("SELECT COUNT(*) FROM TestPermissions WHERE [Group] = '%1'")
                                   .arg(QString::fromLatin1(Group))))
        .arg(QString::fromLatin1(Group))
        .arg(countRows(m_path, QStringLiteral("SELECT COUNT(*) FROM Scores")))
        .arg(countRows(m_path, QStringLiteral("SELECT COUNT(*) FROM ServerLog")))
        .arg(countRows(m_path, QStringLiteral("SELECT COUNT(*) FROM ServerLog WHERE datetime([Date]) >= "
                                              "datetime('%1')")
                                   .arg(recentStart)))
        .arg(recentStart)
        .arg(listTree(m_path + QStringLiteral("/Sessions")).size());
}

bool YearRoot::build(const QString& program)
{
    QElapsedTimer clock;
    clock.start();
    std::printf("building the year root in %s\n", qPrintable(m_path));
    // m_built must be set before fill, because Year and the marker date every row from it.
    m_built = QDate::currentDate();
    const bool built = Server::initDataRoot(program, m_path) &&
                       withDatabase(m_path, false, [this](QSqlDatabase& db) { return fill(db); }) &&
                       writeTests() && writeSessions() && writeMarker();
    if (!built)
        std::fprintf(stderr, "the year root could not be built in %s\n", qPrintable(m_path));
    // The time is kept even on failure. It is measured from before initDataRoot, so it covers
    // files as well as rows.
    m_buildSeconds = clock.nsecsElapsed() / 1e9;
    return built;
}

bool YearRoot::fill(QSqlDatabase& db) const
{
    QSqlQuery q(db);
    // Nothing needs to survive a crash of the build: it starts again.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=OFF")) ||
        !q.exec(QStringLiteral("PRAGMA synchronous=OFF")) || !db.transaction())
        return false;
    // The password is hashed once, so every user shares one stored hash and the build avoids 10000
    // slow hashings.
    const QString stored = TestDBFunctions::HashPassword(QString::fromLatin1(Password));
    q.prepare(QStringLiteral("INSERT INTO Users (Username, Password, [Group]) VALUES (?, ?, ?)"));
    for (int i = 0; i < Users; ++i) {
        q.addBindValue(userName(i));
        q.addBindValue(stored);
        q.addBindValue(groupOf(i));
        if (!q.exec())
            return false;
    }
    q.prepare(QStringLiteral("INSERT INTO Groups ([Group], Description, CanMonitor) VALUES (?, ?, 0)"));
    // One Groups row per thousand users: i = 0, 1000, ... 9000, ten rows.
    for (int i = 0; i < Users; i += UsersPerGroup) {
        q.addBindValue(groupOf(i));
        q.addBindValue(i == 0 ? QStringLiteral("Benchmark candidates") : QStringLiteral("A year's class"));
        if (!q.exec())
            return false;
    }
    for (int i = 0; i < Tests; ++i) {
        // Two statements take turns, so each is prepared afresh. The permission insert runs only
        // if the test insert succeeded, and every test is permitted only to the candidates' group.
        q.prepare(QStringLiteral("INSERT INTO Tests (TestID, Name) VALUES (?, ?)"));
        q.addBindValue(testId(i));
        q.addBindValue(testName(i));
        const bool test = q.exec();
        q.prepare(QStringLiteral("INSERT INTO TestPermissions (TestID, [Group]) VALUES (?, ?)"));
        q.addBindValue(testId(i));
        q.addBindValue(QString::fromLatin1(Group));
        if (!test || !q.exec())
            return false;
    }
    // Scores.TestID holds the test's name.
    QRandomGenerator random(Seed);
    const Year year(m_built);
    q.prepare(
        QStringLiteral("INSERT INTO Scores ([Date], [User], TestID, Score, Score2) VALUES (?, ?, ?, ?, ?)"));
    for (int i = 0; i < ScoreRows; ++i) {
        // The rows are spaced evenly: 31536000 s / 300000 is about 105.12 s, so row 1 falls at
        // second 105, 00:01:45 on the first day. The product is computed in qint64 so it does not
        // overflow.
        q.addBindValue(year.stamp(YearDays * SecondsPerDay * i / ScoreRows));
        q.addBindValue(userName(int(random.bounded(Users))));
        q.addBindValue(testName(int(random.bounded(Tests))));
        // The score is drawn from 0 to QuestionCount inclusive, out of QuestionCount.
        q.addBindValue(int(random.bounded(QuestionCount + 1)));
        q.addBindValue(QuestionCount);
        if (!q.exec())
            return false;
    }
    if (!fillLog(db) || !db.commit())
        return false;
    // The prepared insert is released so no statement is still active when the journal mode
    // changes.
    q.finish();
    return q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
}

// Sittings of random users and tests, one after the other, their rows evenly over the year: the
// first LogRows - RecentLogRows before the search's start, the rest from then to midnight today.
bool YearRoot::fillLog(QSqlDatabase& db) const
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO ServerLog ([Date], [User], Catagory, Entry) VALUES (?, ?, ?, ?)"));
    QRandomGenerator random(Seed + 1);
    const Year year(m_built);
    const qint64 recentStart = (YearDays - SearchDays) * SecondsPerDay + SearchStartSecond;
    const qint64 end = YearDays * SecondsPerDay;
    // 2000000 - 98000 = 1902000 rows fall before the search's start.
    constexpr int Earlier = LogRows - RecentLogRows;
    QList<LogRow> sitting;
    qsizetype next = 0;
    QString user;
    for (int i = 0; i < LogRows; ++i) {
        // A new random user and test are drawn once the current sitting's rows are used up, and
        // also on the first pass, when both sizes are 0. One sitting in three is interrupted. The
        // last sitting may be cut short at LogRows.
        if (next == sitting.size()) {
            user = userName(int(random.bounded(Users)));
            sitting = sittingRows(testId(int(random.bounded(Tests))), random.bounded(3) == 0);
            next = 0;
        }
        // recentStart is 351 * 86400 + 61 = 30326461 s, so earlier rows are about 15.9 s apart.
        // The last 1209539 s hold 98000 rows, about 12.3 s apart. Each sitting's rows follow one
        // another in time.
        const qint64 second = i < Earlier ? recentStart * i / Earlier
                                          : recentStart + (end - recentStart) * (i - Earlier) / RecentLogRows;
        q.addBindValue(year.stamp(second));
        q.addBindValue(user);
        q.addBindValue(sitting[next].category);
        q.addBindValue(sitting[next].entry);
        ++next;
        if (!q.exec())
            return false;
    }
    return true;
}

bool YearRoot::writeTests() const
{
    for (int i = 0; i < Tests; ++i) {
        if (!writeFile(m_path + QStringLiteral("/Tests/") + testId(i) + QStringLiteral(".txt"),
                       testFileText(testName(i))))
            return false;
    }
    return true;
}

// Each user stopped after answering some of the questions of a test and saved the session.
bool YearRoot::writeSessions() const
{
    QRandomGenerator random(Seed + 2);
    // The sessions belong to users 5000 to 9999. bounded(1, QuestionCount) excludes the upper
    // bound, so each session has at least one answer and at least one question left.
    for (int i = Users - SessionUsers; i < Users; ++i) {
        const QString test = testId(int(random.bounded(Tests)));
        const int answered = int(random.bounded(1, QuestionCount));
        if (!writeFile(m_path + QStringLiteral("/Sessions/") + userName(i) + QStringLiteral(".txt"),
                       savedSession(userName(i), test, answered)))
            return false;
    }
    return true;
}

bool YearRoot::moveDatesOn()
{
    // A zero or negative gap leaves the rows and the marker as they are.
    m_daysMoved = m_built.daysTo(QDate::currentDate());
    if (m_daysMoved <= 0)
        return true;
    std::printf("moving the dates of the year root in %s on by %lld days\n", qPrintable(m_path),
                qlonglong(m_daysMoved));
    // SQLite's "+N days" modifier moves each date by N whole days and keeps its time of day. The
    // test and session files hold no dates and stay as they are.
    const QString shift = QStringLiteral("+%1 days").arg(m_daysMoved);
    const bool moved = withDatabase(m_path, false, [&shift](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!db.transaction())
            return false;
        for (const char* table : {"ServerLog", "Scores"}) {
            q.prepare(QStringLiteral("UPDATE %1 SET [Date] = datetime([Date], ?)").arg(QLatin1String(table)));
            q.addBindValue(shift);
            if (!q.exec())
                return false;
        }
        return db.commit();
    });
    // The marker records today, so the next run moves only by the days after this one, and
    // description's Year lines up with the moved rows.
    m_built = QDate::currentDate();
    return moved && writeMarker();
}

bool YearRoot::writeMarker() const
{
    // The marker is written in the form prepare trims and parses: the lead, the date and a
    // newline.
    return writeFile(markerPath(),
                     MarkerLead + m_built.toString(QLatin1String(DateFormat)).toLatin1() + '\n');
}

QString YearRoot::markerPath() const
{
    return m_path + QLatin1String(MarkerName);
}

} // namespace bench
