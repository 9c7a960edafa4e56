/*
 * Builds the ServerLog statements. A Selection holds a WHERE clause and its parameters, built once
 * from an optional search and from the ID that a Clear Log under way has reached. It is appended
 * to the count and newest-first reads, which run through a snapshot. The insert, the read after an
 * ID and Clear Log run on the held connection.
 */
#include "storage/ServerLogTable.h"

#include "storage/QlmDB.h"
#include "storage/SlicedDeletion.h"

namespace {

const QString Columns = QStringLiteral("[Date], [User], Catagory, Entry");
const QString HighestIDQuery = QStringLiteral("SELECT max(ID) FROM ServerLog");

QString likePattern(const QString& text)
{
    // Wraps the text in % wildcards. An empty text gives "%%", which LIKE matches for any non-Null
    // value, and % or _ inside the text also act as wildcards.
    return u'%' + text + u'%';
}

// The stored form, which datetime() reads on both sides of the comparison.
QString storedDate(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

ServerLogTable::Selection::Selection(const std::optional<Search>& search)
{
    if (search) {
        m_where = QStringLiteral(" WHERE datetime([Date]) >= datetime(?) AND datetime([Date]) <= datetime(?) "
                                 "AND Catagory LIKE ? AND [User] LIKE ? AND Entry LIKE ?");
        m_params = {storedDate(search->from), storedDate(search->to), likePattern(search->category),
                    likePattern(search->user), likePattern(search->entry)};
    }
    // Rows at or below the ID still being deleted are left out. For example, a deletion through
    // 500 with no search gives " WHERE ID > ?" bound to 500, and after a search it adds " AND ID >
    // ?" as the sixth parameter.
    if (const std::optional<qint64> cleared = QlmDB::DeletionThrough(QString::fromLatin1(Name))) {
        m_where += (m_where.isEmpty() ? QStringLiteral(" WHERE") : QStringLiteral(" AND")) +
                   QStringLiteral(" ID > ?");
        m_params.append(*cleared);
    }
}

std::optional<qint64> ServerLogTable::HighestID(ReadSnapshot& snapshot)
{
    // max(ID) of an empty table is Null, which number reads as 0.
    return snapshot.number(HighestIDQuery);
}

std::optional<qint64> ServerLogTable::Count(ReadSnapshot& snapshot, const Selection& selection)
{
    return snapshot.number(QStringLiteral("SELECT count(*) FROM ServerLog") + selection.m_where,
                           selection.m_params);
}

std::optional<ReadSnapshot::Rows> ServerLogTable::NewestFirst(ReadSnapshot& snapshot,
                                                              const Selection& selection)
{
    return snapshot.query(QStringLiteral("SELECT ") + Columns + QStringLiteral(" FROM ServerLog") +
                              selection.m_where + QStringLiteral(" ORDER BY ID DESC"),
                          selection.m_params);
}

WriteResult ServerLogTable::Add(const QString& user, const QString& category, const QString& entry)
{
    return QlmDB::ExecuteWrite(QStringLiteral("INSERT INTO ServerLog ([Date], [User], Catagory, Entry) "
                                              "VALUES (datetime('now','localtime'), ?, ?, ?)"),
                               {user, category, entry});
}

std::optional<QlmRecordset> ServerLogTable::After(qint64 id)
{
    return QlmDB::OpenQuery(QStringLiteral("SELECT ") + Columns +
                                QStringLiteral(" FROM ServerLog WHERE ID > ? ORDER BY ID"),
                            {id});
}

void ServerLogTable::DeleteAllNow()
{
    auto top = QlmDB::OpenQuery(HighestIDQuery);
    // An empty table gives a Null max, so no deletion starts; otherwise every row up to the
    // current highest ID is deleted.
    if (top && !top->IsEOF() && !top->Field(0).isNull())
        QlmDB::DeleteRowsThrough(QString::fromLatin1(Name), top->Number(0));
}
