#pragma once

#include "storage/BackgroundRead.h"
#include "storage/ServerLogTable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Rows of the server log as a read hands them over, newest first, held as plain values: the
// date as a number, the user and the category as indexes into the names of the read, and the
// entry texts one after another in one byte array.
struct LogBlock {
    struct Row {
        // DatabaseDate::Packed; below 0 the stored text is no date and is the name -when - 1.
        qint64 when;
        quint32 user;
        quint32 category;
        quint32 entryStart;
        quint32 entryLength;
    };
    std::vector<Row> rows;
    // UTF-8.
    QByteArray entries;
    // The names the read met first in this block, in the order of their indexes.
    QStringList newNames;
};

// A read of table ServerLog run by a BackgroundRead, through a read-only connection of its own,
// so that the user-interface thread goes on serving while it runs. The count and the rows come
// from one snapshot of the table. The rows come newest first, in blocks, each handed to the
// user-interface thread once it has taken the one before, so that blocks never pile up there.
// Stopping the read stops it and waits for its thread; nothing that it had not handed over by
// then arrives. A test holds the blocks back with a ReadGate.
namespace LogReader {

// Each is called on the user-interface thread, in this order, on a later pass of its loop.
struct Handlers {
    // How many rows the read will hand over, and the highest ID that the table held.
    std::function<void(qint64 rows, qint64 top)> counted;
    std::function<void(LogBlock& block)> block;
    // The read is over; error describes a failure, "" when there was none.
    std::function<void(const QString& error)> ended;
};

inline constexpr int BlockRows = 2048;

// Starts on read a read of the rows of selection, in place of the one under way. The handlers
// are called for the read's context, and not once the read has been stopped.
void Start(BackgroundRead& read, const QString& databaseFile, ServerLogTable::Selection selection,
           Handlers handlers);

} // namespace LogReader
