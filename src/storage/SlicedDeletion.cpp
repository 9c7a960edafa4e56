#include "storage/SlicedDeletion.h"

#include "platform/TimerQueue.h"
#include "storage/QlmDB.h"
#include "storage/SyncWorker.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <utility>

namespace QlmDB {

namespace {

// A table's rows up to an ID that are deleted, though some may still be in the file. The file
// keeps the end too (DeletionsTable), so that a start after any stop deletes what is left.
struct Deletion {
    qint64 through = 0;
    // The chain of slices under way, 0 while none is: a failing slice stops it, the end stays.
    quint64 chain = 0;
};

// The deletions under way, by table, and the rows the next slice takes.
struct Deletions {
    QHash<QString, Deletion> tables;
    qint64 sliceRows = 0;
    quint64 chains = 0;
    SliceScheduler sliceScheduler;
};

Deletions& deletions()
{
    static Deletions state;
    return state;
}

// The deletions under way, one row per table with the highest ID to go. IDs only grow, so rows
// up to it that are still in the file are the ones a stop left, and none is added.
const QString DeletionsTable = QStringLiteral("DeletionsUnderWay");
// The tables whose rows are deleted by ID, the only ones a kept end is honoured for.
const QStringList TablesDeletedByID = {QStringLiteral("ServerLog")};

// A slice of a deletion takes about this long, so that the clients it holds up wait no longer;
// its rows follow what the slices before it took. The next slice waits twice as long as the last
// one took, and at least SlicePause: SQLite's secure delete overwrites what it deletes, so a
// deletion writes every page it empties again, and written that fast the system's write-back
// holds the thread up.
constexpr qint64 SliceTargetNs = 4'000'000;
constexpr std::chrono::milliseconds SlicePause{10};
constexpr qint64 FirstSliceRows = 1000;
constexpr qint64 FewestSliceRows = 200;
constexpr qint64 MostSliceRows = 50000;

// The lowest ID of the table, above every ID when it is empty; none when the query failed.
std::optional<qint64> lowestID(const QString& table)
{
    const std::optional<QlmRecordset> rows = OpenQuery(QStringLiteral("SELECT min(ID) FROM ") + table);
    if (!rows)
        return std::nullopt;
    if (rows->IsEOF() || rows->Field(0).isNull())
        return std::numeric_limits<qint64>::max();
    return rows->Number(0);
}

// Drops the table's end from the file and from the deletions: its rows are all gone.
void endDeletion(const QString& table)
{
    ExecuteSQL(QStringLiteral("DELETE FROM ") + DeletionsTable + QStringLiteral(" WHERE TableName = ?"),
               {table});
    deletions().tables.remove(table);
}

// One slice of the chain's deletion; the pause before the next one, none when the chain is over.
std::optional<std::chrono::milliseconds> deleteSlice(const QString& table, quint64 chain)
{
    Deletions& state = deletions();
    const auto found = state.tables.constFind(table);
    if (found == state.tables.constEnd() || found->chain != chain)
        return std::nullopt;
    const qint64 through = found->through;
    QElapsedTimer clock;
    clock.start();
    const std::optional<qint64> first = lowestID(table);
    bool failed = !first;
    bool more = false;
    if (first && *first <= through) {
        const qint64 last = std::min(through, *first + state.sliceRows - 1);
        failed = !ExecuteWrite(QStringLiteral("DELETE FROM ") + table +
                                   QStringLiteral(" WHERE ID >= ? AND ID <= ?"),
                               {*first, last})
                      .Kept;
        more = !failed && last < through;
    }
    const qint64 spent = clock.nsecsElapsed();
    if (spent < SliceTargetNs / 2)
        state.sliceRows = std::min(MostSliceRows, state.sliceRows * 2);
    else if (spent > SliceTargetNs * 2)
        state.sliceRows = std::max(FewestSliceRows, state.sliceRows / 2);
    // A box of a failing statement lets other events run: the deletion may have gone meanwhile.
    const auto now = state.tables.find(table);
    if (now == state.tables.end() || now->chain != chain)
        return std::nullopt;
    Deletion& deletion = *now;
    if (failed) {
        // The rows stay out of sight; the next call, the close or the next start goes on.
        deletion.chain = 0;
        return std::nullopt;
    }
    // A later call may have moved the end on meanwhile: only the end this slice worked to is done.
    if (!more && deletion.through == through) {
        endDeletion(table);
        return std::nullopt;
    }
    return std::max(SlicePause,
                    std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(2 * spent)));
}

void deleteSlicesLater(const QString& table, quint64 chain, std::chrono::milliseconds pause)
{
    auto slice = [table, chain] {
        if (const std::optional<std::chrono::milliseconds> next = deleteSlice(table, chain))
            deleteSlicesLater(table, chain, *next);
    };
    if (deletions().sliceScheduler)
        deletions().sliceScheduler(pause, std::move(slice));
    else
        qm::TimerQueue::instance().add(pause, std::move(slice));
}

// A chain of slices for the table's deletion, unless one is under way; its first slice now or,
// at the start, on the first pass of the event loop.
void startSlices(const QString& table, bool now)
{
    Deletions& state = deletions();
    Deletion& deletion = state.tables[table];
    if (deletion.chain != 0)
        return;
    deletion.chain = ++state.chains;
    if (!now)
        deleteSlicesLater(table, deletion.chain, std::chrono::milliseconds(0));
    else if (const std::optional<std::chrono::milliseconds> next = deleteSlice(table, deletion.chain))
        deleteSlicesLater(table, deletion.chain, *next);
}

} // namespace

void DeleteRowsThrough(const QString& table, qint64 through)
{
    Deletions& state = deletions();
    const auto found = state.tables.constFind(table);
    const qint64 end = found == state.tables.constEnd() ? through : std::max(found->through, through);
    // The end goes into the file first, in a commit of its own that a crash of the program keeps:
    // a start after any stop deletes what is left.
    if (!ExecuteWrite(QStringLiteral("INSERT OR REPLACE INTO ") + DeletionsTable +
                          QStringLiteral(" (TableName, ThroughID) VALUES (?, ?)"),
                      {table, end})
             .Kept)
        return;
    state.tables[table].through = end;
    startSlices(table, true);
    // Then to the disk, on the worker, while the first slice's pause runs: written while the WAL
    // is synced, a slice would wait for the disk.
    CommitDurably();
}

std::optional<qint64> DeletionThrough(const QString& table)
{
    const auto found = deletions().tables.constFind(table);
    return found == deletions().tables.constEnd() ? std::nullopt : std::optional<qint64>(found->through);
}

bool DeletionsUnderWay()
{
    return !deletions().tables.isEmpty();
}

void FinishDeletions()
{
    Deletions& state = deletions();
    for (const QString& table : state.tables.keys()) {
        if (ExecuteWrite(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ID <= ?"),
                         {state.tables.value(table).through})
                .Kept)
            endDeletion(table);
    }
    // What could not go stays in the file's list, for the next start.
    state.tables.clear();
}

void SetSliceScheduler(SliceScheduler scheduler)
{
    deletions().sliceScheduler = std::move(scheduler);
}

void AddDeletionsTable(QSqlQuery& query)
{
    query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + DeletionsTable +
               QStringLiteral(" (TableName TEXT PRIMARY KEY, ThroughID INTEGER NOT NULL)"));
}

// A file without the list has none under way.
void ResumeDeletions(QSqlQuery& query)
{
    // The slices of another file take what they take there.
    deletions().sliceRows = FirstSliceRows;
    if (!query.exec(QStringLiteral("SELECT TableName, ThroughID FROM ") + DeletionsTable))
        return;
    while (query.next()) {
        const QString table = query.value(0).toString();
        if (!TablesDeletedByID.contains(table))
            continue;
        deletions().tables[table].through = query.value(1).toLongLong();
        startSlices(table, false);
    }
}

} // namespace QlmDB
