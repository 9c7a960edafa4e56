#include "storage/WalCheckpoint.h"

#include "storage/SyncWorker.h"

#include <QByteArray>

#include <sqlite3.h>

#include <atomic>

namespace QlmDB::WalCheckpoint {

namespace {

// WAL frames (pages of 4 KiB) after which the worker copies the WAL into the database file.
// Once it has, the next commit starts the WAL again from its beginning, and SQLite syncs the
// new WAL header on the committing thread; a long WAL makes that rare. The WAL file stays below
// WalFileLimit this way, so only a WAL that a reader made grow is cut back.
constexpr int CheckpointFrames = 10000;
static_assert(qint64(CheckpointFrames) * (4096 + 24) < WalFileLimit);

// Touched by the worker's jobs only, and by Close once the worker is idle.
struct Checkpointer {
    std::atomic<bool> busy = false;
    sqlite3* connection = nullptr;
    QByteArray path;
};

Checkpointer& checkpointer()
{
    static Checkpointer state;
    return state;
}

void startCheckpoint(const QByteArray& path)
{
    StartOnWorker([path] {
        Checkpointer& own = checkpointer();
        if (own.connection && own.path != path) {
            sqlite3_close(own.connection);
            own.connection = nullptr;
        }
        if (!own.connection) {
            own.path = path;
            // The connection finds the file in WAL mode at its first read.
            if (sqlite3_open_v2(path.constData(), &own.connection, SQLITE_OPEN_READWRITE, nullptr) !=
                    SQLITE_OK ||
                sqlite3_exec(own.connection, "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                             nullptr) != SQLITE_OK) {
                sqlite3_close(own.connection);
                own.connection = nullptr;
            }
        }
        // Copies what it can without waiting for readers or the writer; the next commit asks
        // again while the WAL stays long.
        if (own.connection)
            sqlite3_wal_checkpoint_v2(own.connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        own.busy = false;
    });
}

} // namespace

void AfterCommit(sqlite3* db, int frames)
{
    if (frames >= CheckpointFrames && !checkpointer().busy.exchange(true))
        startCheckpoint(QByteArray(sqlite3_db_filename(db, "main")));
}

void Close()
{
    Checkpointer& own = checkpointer();
    sqlite3_close(own.connection);
    own.connection = nullptr;
    own.busy = false;
}

} // namespace QlmDB::WalCheckpoint
