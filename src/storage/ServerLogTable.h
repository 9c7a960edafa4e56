#pragma once

#include "storage/QlmRecordset.h"
#include "storage/ReadSnapshot.h"
#include "storage/WriteResult.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <optional>

// The statements on table ServerLog: the log writer's entries, the log viewer's reads and
// Clear Log.
class ServerLogTable {
public:
    static constexpr auto Name = "ServerLog";

    // What a search of the log finds: the rows dated from from to to, both included, whose
    // category, user and entry each hold the text given ("" holds in every row).
    struct Search {
        QDateTime from;
        QDateTime to;
        QString category;
        QString user;
        QString entry;
    };

    // The rows a read of the log gives: every row, or those a search finds, less those that a
    // Clear Log under way is still to delete, which are gone for the operator already. Made on
    // the user-interface thread; read through a snapshot on any.
    class Selection {
    public:
        explicit Selection(const std::optional<Search>& search = std::nullopt);

    private:
        friend class ServerLogTable;
        QString m_where;
        QVariantList m_params;
    };

    // The columns of the rows NewestFirst and After give, in order.
    enum Column { ColDate = 0, ColUser, ColCatagory, ColEntry };

    // Through a snapshot, on the reader's thread; none when the statement fails, with the
    // snapshot's error() saying why. The highest ID the table holds, 0 when it holds none.
    static std::optional<qint64> HighestID(ReadSnapshot& snapshot);
    static std::optional<qint64> Count(ReadSnapshot& snapshot, const Selection& selection);
    static std::optional<ReadSnapshot::Rows> NewestFirst(ReadSnapshot& snapshot, const Selection& selection);

    // On the held connection. An entry dated now by the database.
    static WriteResult Add(const QString& user, const QString& category, const QString& entry);
    // The rows above the ID, oldest first; none when the query failed.
    static std::optional<QlmRecordset> After(qint64 id);
    // Deletes every row there is now, a slice at a time while the clients are served
    // (QlmDB::DeleteRowsThrough); the entries added meanwhile come after them and stay.
    static void DeleteAllNow();
};
