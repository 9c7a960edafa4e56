/*
 * Reads the server log on a background thread and hands the results to the user-interface thread
 * in three stages: the row count with the highest ID, then the rows in blocks of BlockRows, then
 * the end with any error text. BlockBuilder turns each row into plain numbers, and gives each
 * distinct name one index for the whole read. Reading ties the feed's stop token to the snapshot,
 * so a stop ends a running query. Start shares one copy of the handlers among every posted call.
 */
#include "admin/LogReader.h"

#include "admin/DatabaseDate.h"
#include "storage/ReadSnapshot.h"

#include <QHash>

#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace {

// Packs rows into a block; each name gets its index once for the whole read.
class BlockBuilder {
public:
    BlockBuilder() { m_block.rows.reserve(LogReader::BlockRows); }

    void add(QByteArrayView date, QByteArrayView user, QByteArrayView category, QByteArrayView entry)
    {
        qint64 when = DatabaseDate::Packed(date);
        // When Packed gives below 0, the name's index i is stored as -i - 1, so index 0 becomes -1
        // and index 5 becomes -6, never colliding with a date.
        if (when < 0)
            when = -qint64(intern(date)) - 1;
        // entryStart is the byte length before the append: after entries of 10 and 4 bytes, the
        // third row starts at 14.
        m_block.rows.push_back(
            {when, intern(user), intern(category), quint32(m_block.entries.size()), quint32(entry.size())});
        m_block.entries.append(entry);
    }

    bool full() const { return m_block.rows.size() >= size_t(LogReader::BlockRows); }
    bool empty() const { return m_block.rows.empty(); }

    LogBlock take()
    {
        // The exchange leaves m_block empty, newNames included, so each block lists only names
        // first met since the last take, while m_index persists and earlier indexes stay valid.
        // The reserve is needed again because the capacity moved out with the block.
        LogBlock block = std::exchange(m_block, {});
        block.entries.squeeze();
        m_block.rows.reserve(LogReader::BlockRows);
        return block;
    }

private:
    quint32 intern(QByteArrayView text)
    {
        // Looked up without a copy of the text; only a new name is copied.
        const auto found = m_index.constFind(QByteArray::fromRawData(text.data(), text.size()));
        if (found != m_index.constEnd())
            return *found;
        const auto index = quint32(m_index.size());
        m_index.insert(text.toByteArray(), index);
        m_block.newNames.append(QString::fromUtf8(text));
        return index;
    }

    QHash<QByteArray, quint32> m_index;
    LogBlock m_block;
};

// The read on its thread: the count, then the rows in blocks, then the end.
class Reading {
public:
    Reading(BackgroundRead::Feed& feed, std::shared_ptr<const LogReader::Handlers> handlers)
        : m_feed(feed), m_handlers(std::move(handlers))
    {
    }

    void run(const QString& file, const ServerLogTable::Selection& selection)
    {
        ReadSnapshot db(file);
        // Declared after db, so it is destroyed first; a stop requested meanwhile calls interrupt,
        // which ends the query under way.
        const std::stop_callback interrupt(m_feed.stop(), [&db] { db.interrupt(); });
        const std::optional<qint64> top = ServerLogTable::HighestID(db);
        // Count runs only when HighestID succeeded; if either fails, no count is posted and the
        // read ends with the snapshot's error.
        const std::optional<qint64> count = top ? ServerLogTable::Count(db, selection) : std::nullopt;
        if (!count)
            return end(db.error());
        m_feed.post([handlers = m_handlers, rows = *count, top = *top] { handlers->counted(rows, top); });
        std::optional<ReadSnapshot::Rows> rows = ServerLogTable::NewestFirst(db, selection);
        if (!rows)
            return end(db.error());
        BlockBuilder builder;
        while (rows->next()) {
            builder.add(rows->text(ServerLogTable::ColDate), rows->text(ServerLogTable::ColUser),
                        rows->text(ServerLogTable::ColCatagory), rows->text(ServerLogTable::ColEntry));
            if (builder.full() && !handOver(builder.take()))
                return;
        }
        // A stopped read posts nothing more, not even the end; otherwise the last, partial block
        // goes before the end.
        if (m_feed.stop().stop_requested() || (!builder.empty() && !handOver(builder.take())))
            return;
        end(rows->error());
    }

private:
    void end(const QString& error)
    {
        m_feed.post([handlers = m_handlers, error] { handlers->ended(error); });
    }

    // False when the read was stopped before the block could go.
    bool handOver(LogBlock block)
    {
        return m_feed.handOver(
            [handlers = m_handlers, block = std::move(block)]() mutable { handlers->block(block); });
    }

    BackgroundRead::Feed& m_feed;
    std::shared_ptr<const LogReader::Handlers> m_handlers;
};

} // namespace

void LogReader::Start(BackgroundRead& read, const QString& databaseFile, ServerLogTable::Selection selection,
                      Handlers handlers)
{
    read.start([databaseFile, selection = std::move(selection),
                handlers = std::make_shared<const Handlers>(std::move(handlers))](
                   BackgroundRead::Feed& feed) { Reading(feed, handlers).run(databaseFile, selection); });
}
