#pragma once

#include "storage/ReadSnapshot.h"

#include <QString>

#include <optional>

// The score window's statements on table Scores. The scores are recorded by the statements
// of TestDBFunctions.
class ScoresTable {
public:
    // The columns of the rows OfUser gives, in order.
    enum Column { ColID = 0, ColDate, ColTestID, ColScore, ColScore2, ColScoreCustom };
    // What ScoreCustom holds for an ordinary score, of Score out of Score2: the column's default.
    static constexpr auto NoCustomScore = "UNUSED";

    // The user's scores through the snapshot, in the order they were recorded; none, with the
    // snapshot's error() saying why, when the statement fails.
    static std::optional<ReadSnapshot::Rows> OfUser(ReadSnapshot& snapshot, const QString& user);
    // On the held connection: deletes the score. True when a row was there and went; another
    // window may have deleted it already. A failure takes the failure path of QlmDB.
    static bool Delete(qint64 id);
};
