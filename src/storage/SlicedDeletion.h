#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QSqlQuery;

// The deletion of a table's rows in slices on the held connection, so that the user-interface
// thread goes on serving while a large table goes.
namespace QlmDB {

// Deletes the rows of table whose ID is at most through, a slice of a few milliseconds at a
// time, the first at once and each next one after a pause of twice its time or more, each slice
// its own short transaction: the user-interface thread goes on serving while a large table goes.
// Rows added meanwhile, whose IDs are higher, stay. A further call for the table moves the end
// on; one chain of slices works to it. The end is kept in the file from the call on, and made
// durable at once, so that the rows never come back: the database's close deletes what is left,
// and a start after any other stop goes on with the slices. A failing statement is reported as
// any is; a failing slice stops the slices, the end staying, until the next call.
void DeleteRowsThrough(const QString& table, qint64 through);
// The highest ID of table whose rows are deleted, though some may still be in the file; none
// while no deletion of the table is under way. Readers of the table leave those rows out.
std::optional<qint64> DeletionThrough(const QString& table);
bool DeletionsUnderWay();
// Deletes here and now what the deletions under way are still to delete.
void FinishDeletions();
// Runs the next slice of a deletion after the pause; by default on the program's timer queue.
// A test can take the slices and run each itself.
using SliceScheduler = std::function<void(std::chrono::milliseconds pause, std::function<void()> slice)>;
void SetSliceScheduler(SliceScheduler scheduler);

// For the held connection, as it opens, with a query on it: older files gain the list of
// deletions under way (a file that cannot take it refuses a deletion when it is asked for), and
// the deletions a stop left under way go on.
void AddDeletionsTable(QSqlQuery& query);
void ResumeDeletions(QSqlQuery& query);

} // namespace QlmDB
