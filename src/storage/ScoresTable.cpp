/*
 * Reads one user's scores through a snapshot, and deletes a single score on the held connection.
 */
#include "storage/ScoresTable.h"

#include "storage/QlmDB.h"

std::optional<ReadSnapshot::Rows> ScoresTable::OfUser(ReadSnapshot& snapshot, const QString& user)
{
    return snapshot.query(QStringLiteral("SELECT ID, [Date], TestID, Score, Score2, ScoreCustom FROM Scores "
                                         "WHERE [User] = ? ORDER BY ID"),
                          {user});
}

bool ScoresTable::Delete(qint64 id)
{
    const auto existing = QlmDB::OpenQuery(QStringLiteral("SELECT ID FROM Scores WHERE ID = ?"), {id});
    // A failed look-up gives no recordset and counts as not existing.
    const bool existed = existing && !existing->IsEOF();
    // The delete's own failure decides; the look-up's was reported already.
    QlmDB::TakeErrorFlag();
    QlmDB::RunSQL(QStringLiteral("DELETE FROM Scores WHERE ID = ?"), {id});
    // True only when the look-up found the row and the delete raised no failure; for example, an
    // ID that is already gone gives false with no failure.
    return !QlmDB::TakeErrorFlag() && existed;
}
