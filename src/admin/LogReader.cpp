#include "admin/LogReader.h"

#include "admin/DatabaseDate.h"
#include "admin/ReadGate.h"
#include "storage/QlmDB.h"
#include "storage/ReadSnapshot.h"
#include "storage/TestDBFunctions.h"

#include <QHash>
#include <QObject>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// Packs rows into a block; each name gets its index once for the whole read.
class BlockBuilder {
public:
    BlockBuilder() { m_block.rows.reserve(LogReader::BlockRows); }

    void add(QByteArrayView date, QByteArrayView user, QByteArrayView category, QByteArrayView entry)
    {
        qint64 when = DatabaseDate::Packed(date);
        if (when < 0)
            when = -qint64(intern(date)) - 1;
        m_block.rows.push_back(
            {when, intern(user), intern(category), quint32(m_block.entries.size()), quint32(entry.size())});
        m_block.entries.append(entry);
    }

    bool full() const { return m_block.rows.size() >= size_t(LogReader::BlockRows); }
    bool empty() const { return m_block.rows.empty(); }

    LogBlock take()
    {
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

} // namespace

struct LogReader::Shared {
    Handlers handlers;
    // Set on the user-interface thread once the reader ends: what is on its way then is dropped.
    bool stopped = false;
    std::mutex mutex;
    std::condition_variable_any taken;
    // A block handed over that the user-interface thread has not taken yet.
    bool blockOut = false;
};

class LogReader::Worker {
public:
    Worker(std::stop_token stop, QObject* context, std::shared_ptr<Shared> shared,
           std::shared_ptr<ReadGate> gate)
        : m_stop(std::move(stop)), m_context(context), m_shared(std::move(shared)), m_gate(std::move(gate))
    {
    }

    void run(const QString& file, const QString& where, const QVariantList& params)
    {
        // Replies come first where the reader and the user-interface thread share a core.
        TestDBFunctions::LowerWorkerPriority();
        ReadSnapshot db(file);
        const std::stop_callback interrupt(m_stop, [&db] { db.interrupt(); });
        const std::optional<qint64> top = db.number(QStringLiteral("SELECT max(ID) FROM ServerLog"));
        const std::optional<qint64> count =
            top ? db.number(QStringLiteral("SELECT count(*) FROM ServerLog") + where, params) : std::nullopt;
        if (!count)
            return end(db.error());
        post([rows = *count, top = *top](Shared& shared) { shared.handlers.counted(rows, top); });
        std::optional<ReadSnapshot::Rows> rows =
            db.query(QStringLiteral("SELECT [Date], [User], Catagory, Entry FROM ServerLog") + where +
                         QStringLiteral(" ORDER BY ID DESC"),
                     params);
        if (!rows)
            return end(db.error());
        BlockBuilder builder;
        while (rows->next()) {
            builder.add(rows->text(0), rows->text(1), rows->text(2), rows->text(3));
            if (builder.full() && !handOver(builder.take()))
                return;
        }
        if (m_stop.stop_requested() || (!builder.empty() && !handOver(builder.take())))
            return;
        end(rows->error());
    }

private:
    template <typename Call> void post(Call call)
    {
        QMetaObject::invokeMethod(
            m_context,
            [shared = m_shared, call = std::move(call)]() mutable {
                if (!shared->stopped)
                    call(*shared);
            },
            Qt::QueuedConnection);
    }

    void end(const QString& error)
    {
        post([error](Shared& shared) { shared.handlers.ended(error); });
    }

    // False when the read was stopped before the block could go.
    bool handOver(LogBlock block)
    {
        if (m_gate && !m_gate->pass(m_stop))
            return false;
        {
            std::unique_lock lock(m_shared->mutex);
            const bool held = m_gate && m_shared->blockOut;
            if (held)
                m_gate->waitsForTheTaker(true);
            const bool taken = m_shared->taken.wait(lock, m_stop, [this] { return !m_shared->blockOut; });
            if (held)
                m_gate->waitsForTheTaker(false);
            if (!taken)
                return false;
            m_shared->blockOut = true;
        }
        post([block = std::move(block)](Shared& shared) mutable {
            shared.handlers.block(block);
            {
                const std::lock_guard lock(shared.mutex);
                shared.blockOut = false;
            }
            shared.taken.notify_all();
        });
        return true;
    }

    std::stop_token m_stop;
    QObject* m_context;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<ReadGate> m_gate;
};

LogReader::LogReader(QObject& context, const QString& databaseFile, const QString& where,
                     const QVariantList& params, Handlers handlers)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->handlers = std::move(handlers);
    // The rows a Clear Log under way is still to delete are gone for the operator already.
    QString clause = where;
    QVariantList values = params;
    if (const std::optional<qint64> cleared = QlmDB::DeletionThrough(QStringLiteral("ServerLog"))) {
        clause += (clause.isEmpty() ? QStringLiteral(" WHERE") : QStringLiteral(" AND")) +
                  QStringLiteral(" ID > ?");
        values.append(*cleared);
    }
    m_thread = std::jthread([context = &context, shared = m_shared, held = ReadGate::Current(), databaseFile,
                             where = std::move(clause),
                             params = std::move(values)](std::stop_token stop) mutable {
        Worker(std::move(stop), context, std::move(shared), std::move(held)).run(databaseFile, where, params);
    });
}

LogReader::~LogReader()
{
    m_shared->stopped = true;
    // The thread's destructor asks it to stop, which also breaks off a statement under way, and
    // waits for it.
}
