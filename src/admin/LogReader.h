#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

class QObject;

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

// A read of table ServerLog on a thread of its own, through a read-only connection of its own,
// so that the user-interface thread goes on serving while it runs. The count and the rows come
// from one snapshot of the table. The rows come newest first, in blocks, each handed to the
// user-interface thread once it has taken the one before, so that blocks never pile up there.
// Ending the reader stops the read and waits for its thread; nothing that it had not handed
// over by then arrives. A test holds the blocks back with a ReadGate.
class LogReader {
public:
    // Each is called on the user-interface thread, in this order, on a later pass of its loop.
    struct Handlers {
        // How many rows the read will hand over, and the highest ID that the table held.
        std::function<void(qint64 rows, qint64 top)> counted;
        std::function<void(LogBlock& block)> block;
        // The read is over; error describes a failure, "" when there was none.
        std::function<void(const QString& error)> ended;
    };

    static constexpr int BlockRows = 2048;

    // where is "" or a WHERE clause over ServerLog whose "?" take params, in order. The
    // handlers are called for context, and not once it has gone.
    LogReader(QObject& context, const QString& databaseFile, const QString& where, const QVariantList& params,
              Handlers handlers);
    ~LogReader();
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

private:
    struct Shared;
    class Worker;

    std::shared_ptr<Shared> m_shared;
    std::jthread m_thread;
};
