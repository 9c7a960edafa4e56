#pragma once

#include <QtGlobal>

struct sqlite3;

// The held connection's checkpoints, in place of SQLite's own: once its WAL file is long, the
// sync worker copies the WAL into the database file, with a connection of its own, so that no
// commit waits for it.
namespace QlmDB::WalCheckpoint {

// The size the WAL file is cut back to when the WAL starts again from its beginning (the held
// connection's journal_size_limit). A reader that holds a snapshot (the log viewer's) keeps the
// WAL from starting again, so it grows past this meanwhile; once no reader holds it, the next
// checkpoint and commit bring it back.
inline constexpr qint64 WalFileLimit = 48 * 1024 * 1024;

// Called after each commit of the held connection, with the frames its WAL file holds.
void AfterCommit(sqlite3* db, int frames);
// Closes the checkpoints' connection; only while the sync worker is idle.
void Close();

} // namespace QlmDB::WalCheckpoint
