#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace bench {

// A data root as a school has it after a year of use, built straight through SQLite: users in
// groups of UsersPerGroup, the first group the candidates' ("Candidates"), whom every test is
// permitted to; Scores rows over the users, the tests and the year; ServerLog rows over the last
// 365 days, as the server writes them, RecentLogRows of them in the fourteen days the log search
// offers by default; and the saved sessions of users who never finished, the last SessionUsers.
// Every user's password is the benchmark's, all of them in one stored form. The candidates and
// the probes of a run are the first accounts, so they take part in every table and file.
class YearRoot {
public:
    static constexpr int Users = 10000;
    static constexpr int UsersPerGroup = 1000;
    static constexpr int Tests = 300;
    static constexpr int ScoreRows = 300000;
    static constexpr int LogRows = 2000000;
    static constexpr int RecentLogRows = 98000;
    static constexpr int SessionUsers = 5000;

    // The root has accounts without a saved session for n candidates and the probes; false, the
    // reason on the standard error, when it has too few.
    static bool holds(int n);

    // Builds the root in folder, where it stays for later runs, or takes the root built there
    // before, its dates moved on by the days since; with no folder, builds it in a temporary
    // one. False, the reason on the standard error, when folder holds anything else or the root
    // cannot be built.
    bool prepare(const QString& program, const QString& folder);
    const QString& path() const { return m_path; }
    // Where the root is, how it came to be, and what it holds.
    QString description() const;

private:
    bool build(const QString& program);
    bool fill(QSqlDatabase& db) const;
    bool fillLog(QSqlDatabase& db) const;
    bool writeTests() const;
    bool writeSessions() const;
    // Moves every date of the root on by the days since it was built.
    bool moveDatesOn();
    bool writeMarker() const;
    QString markerPath() const;

    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_path;
    QDate m_built;
    double m_buildSeconds = -1;
    qint64 m_daysMoved = 0;
};

} // namespace bench
