/*
 * Wraps a read-only SQLite connection that begins one transaction when it opens, so every
 * statement until the close reads the same snapshot. query prepares and binds a statement and
 * gives it to a Rows, which steps it, reads its columns and, when destroyed, adds its full-scan
 * steps to QlmDB's count. interrupt may come from another thread: it sets a flag that is checked
 * before each step, interrupts the connection and wakes any test hold, while a mutex keeps the
 * destructor from closing the connection meanwhile.
 */
#include "storage/ReadSnapshot.h"

#include "storage/QlmDB.h"
#include "storage/StepHold.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <utility>

namespace {

// How long a statement waits for the file while another program holds it in a state no reader
// may see.
constexpr int BusyTimeoutMs = 2000;

QString describe(sqlite3* db, int rc)
{
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

} // namespace

// Runs in the steps of the snapshot's statements while a test holds them.
int ReadSnapshot::onProgress(void* snapshot)
{
    auto& self = *static_cast<ReadSnapshot*>(snapshot);
    // Only the first progress callback holds; later ones return 0 at once and the statement runs
    // on. A nonzero return, given when the hold returns false, makes SQLite abort the statement.
    if (std::exchange(self.m_stepHeld, true))
        return 0;
    return self.m_hold->hold(self.m_interrupted) ? 0 : 1;
}

ReadSnapshot::Rows::Rows(ReadSnapshot& snapshot, sqlite3_stmt* statement)
    : m_snapshot(&snapshot), m_statement(statement)
{
}

ReadSnapshot::Rows::Rows(Rows&& other) noexcept
    : m_snapshot(other.m_snapshot), m_statement(std::exchange(other.m_statement, nullptr)),
      m_error(std::move(other.m_error))
{
}

ReadSnapshot::Rows::~Rows()
{
    // The counter is read before finalize frees the statement. A moved-from Rows has no statement
    // and counts nothing, and finalize on null does nothing.
    if (m_statement)
        QlmDB::CountTableScanSteps(
            quint64(sqlite3_stmt_status(m_statement, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0)));
    sqlite3_finalize(m_statement);
}

bool ReadSnapshot::Rows::next()
{
    if (!m_statement || !m_error.isEmpty())
        return false;
    // Checked before every step, so an interrupt that came between steps ends the rows with an
    // error.
    if (m_snapshot->m_interrupted) {
        m_error = QStringLiteral("The read was stopped.");
        return false;
    }
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    // SQLITE_DONE is the plain end of the rows and leaves the error empty.
    if (rc != SQLITE_DONE)
        m_error = describe(m_snapshot->m_db, rc);
    return false;
}

qint64 ReadSnapshot::Rows::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double ReadSnapshot::Rows::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QByteArrayView ReadSnapshot::Rows::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // A NULL column gives a null pointer, which is read as an empty view.
    return QByteArrayView(bytes, bytes ? sqlite3_column_bytes(m_statement, column) : 0);
}

ReadSnapshot::ReadSnapshot(const QString& file)
{
    // SQLite would make a missing file only when asked to write, but says so plainly here.
    if (!QFileInfo(file).isFile()) {
        m_error = QStringLiteral("The database \"%1\" was not found.").arg(file);
        return;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    char* message = nullptr;
    // Every statement until the close reads within this one transaction.
    if (rc != SQLITE_OK || sqlite3_exec(db, "BEGIN", nullptr, nullptr, &message) != SQLITE_OK) {
        // When the open fails, the exec is skipped and message stays null, so the description
        // comes from the handle's message, or from the code when no handle came back.
        m_error = QStringLiteral("The database \"%1\" cannot be opened: %2")
                      .arg(file, message ? QString::fromUtf8(message) : describe(db, rc));
        sqlite3_free(message);
        sqlite3_close(db);
        return;
    }
    // These are set only after a successful open. The handler runs on every step of the virtual
    // machine (period 1), and only when a test set a hold.
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    m_hold = StepHold::Current();
    if (m_hold)
        sqlite3_progress_handler(db, 1, &ReadSnapshot::onProgress, this);
    // Set last, so isOpen stays false on every failure path.
    m_db = db;
}

ReadSnapshot::~ReadSnapshot()
{
    const std::lock_guard lock(m_closing);
    // Closing ends the read transaction; the connection wrote nothing.
    sqlite3_close_v2(std::exchange(m_db, nullptr));
}

std::optional<ReadSnapshot::Rows> ReadSnapshot::query(const QString& sql, const QVariantList& params)
{
    if (!m_db)
        return std::nullopt;
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK) {
        m_error = describe(m_db, SQLITE_ERROR);
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& value = params[i];
        int rc = SQLITE_OK;
        // Integer types bind as 64-bit integers, and every other type binds as text.
        // SQLITE_TRANSIENT makes SQLite copy the bytes before the local buffer goes away.
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: rc = sqlite3_bind_int64(statement, i + 1, value.toLongLong()); break;
        default: {
            // A null text is bound as the empty text, which "=" and LIKE compare as text.
            const QByteArray bound = value.toString().toUtf8();
            rc = sqlite3_bind_text(statement, i + 1, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK) {
            m_error = describe(m_db, rc);
            sqlite3_finalize(statement);
            return std::nullopt;
        }
    }
    return Rows(*this, statement);
}

std::optional<qint64> ReadSnapshot::number(const QString& sql, const QVariantList& params)
{
    std::optional<Rows> rows = query(sql, params);
    if (!rows)
        return std::nullopt;
    const bool found = rows->next();
    if (!rows->error().isEmpty()) {
        m_error = rows->error();
        return std::nullopt;
    }
    // No row gives 0, and a Null first column also reads as 0 through sqlite3_column_int64.
    return found ? rows->integer(0) : 0;
}

void ReadSnapshot::interrupt()
{
    // The flag is set before the lock is taken, so the next step refuses even while this call
    // waits for a close to finish.
    m_interrupted = true;
    const std::lock_guard lock(m_closing);
    if (m_db)
        sqlite3_interrupt(m_db);
    if (m_hold)
        m_hold->wake();
}
