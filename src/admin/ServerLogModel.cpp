/*
 * Serves the log viewer's rows to its view. Live rows are kept oldest first in m_live and shown at
 * the top. Read rows stay in the blocks the reader handed over, with a running total of rows per
 * block in m_blockEnds. Each block's new names join m_names, which its rows index for user,
 * category and undated date text. The numbers of read rows count down from m_topNumber, while live
 * rows carry their own.
 */
#include "admin/ServerLogModel.h"

#include "admin/DatabaseDate.h"

#include <algorithm>

namespace {

const QString KeyLead = QStringLiteral("log");
const QStringList Headings = {QStringLiteral("ID"), QStringLiteral("Date/Time"), QStringLiteral("User"),
                              QStringLiteral("Catagory"), QStringLiteral("Entry")};

} // namespace

// The block's new names are appended before its rows go in, so the indexes its rows hold reach
// into m_names as it now stands; newNames is emptied before the block is moved in.
void ServerLogModel::AddBlock(LogBlock& block)
{
    if (block.rows.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + int(block.rows.size()) - 1);
    m_names.append(block.newNames);
    block.newNames.clear();
    // Blocks of 100 and 50 rows leave m_blockEnds holding 100 and 150.
    m_blockEnds.push_back((m_blockEnds.empty() ? 0 : m_blockEnds.back()) + qsizetype(block.rows.size()));
    m_blocks.push_back(std::move(block));
    endInsertRows();
}

void ServerLogModel::AddLive(std::vector<LiveRow> rows)
{
    if (rows.empty())
        return;
    // The new rows take rows 0 to n-1 and push every shown row down; m_live takes them at its end,
    // which is shown on top.
    beginInsertRows({}, 0, int(rows.size()) - 1);
    m_live.insert(m_live.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
}

void ServerLogModel::Clear()
{
    beginResetModel();
    m_live.clear();
    m_blocks.clear();
    m_blockEnds.clear();
    m_names.clear();
    endResetModel();
}

QString ServerLogModel::Key(int row) const
{
    return KeyLead + QString::number(Number(row));
}

int ServerLogModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_live.size()) + int(m_blockEnds.empty() ? 0 : m_blockEnds.back());
}

int ServerLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ServerLogModel::data(const QModelIndex& index, int role) const
{
    // Only the display role carries data; every other role gets an empty value.
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    return text(index.row(), index.column());
}

QVariant ServerLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return Headings[section];
}

qint64 ServerLogModel::Number(int row) const
{
    const auto live = qsizetype(m_live.size());
    // With two live rows and m_topNumber 14, row 2 is numbered 14 and row 3 is 13.
    return row < live ? m_live[live - 1 - row].number : m_topNumber - (row - live);
}

QString ServerLogModel::text(int row, int column) const
{
    if (column == ColID)
        return Key(row);
    const auto live = qsizetype(m_live.size());
    if (row < live) {
        const LiveRow& shown = m_live[live - 1 - row];
        if (column == ColDate)
            return DatabaseDate::DisplayText(shown.date);
        // Columns 0 and 1 have returned above, so the null cells are never read.
        const QString* cells[] = {nullptr, nullptr, &shown.user, &shown.category, &shown.entry};
        return *cells[column];
    }
    const qsizetype position = row - live;
    // With ends 100 and 150, position 120 falls in block 1 at its row 20, and position 100 in
    // block 1 at its row 0.
    const auto end = std::upper_bound(m_blockEnds.begin(), m_blockEnds.end(), position);
    const auto block = end - m_blockEnds.begin();
    const LogBlock& rows = m_blocks[block];
    const LogBlock::Row& shown = rows.rows[position - (block == 0 ? 0 : m_blockEnds[block - 1])];
    switch (column) {
    case ColDate:
        // A negative value is an index into the names: -1 reads m_names[0], the text kept where no
        // date was packed.
        return shown.when >= 0 ? DatabaseDate::DisplayText(DatabaseDate::FromPacked(shown.when))
                               : m_names[-shown.when - 1];
    case ColUser: return m_names[shown.user];
    case ColCatagory: return m_names[shown.category];
    default: return QString::fromUtf8(rows.entries.constData() + shown.entryStart, shown.entryLength);
    }
}
