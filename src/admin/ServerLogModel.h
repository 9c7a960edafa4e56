#pragma once

#include "admin/LogReader.h"

#include <QAbstractTableModel>
#include <QVariant>

#include <vector>

// The rows of the log viewer's list as plain values: on top the rows added live, newest first,
// and below them the rows of the read, newest first, kept in the blocks the read handed over.
// Each row shows "log" and its number, the date as regional text, the user, the category and
// the entry, all as plain text.
class ServerLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColID = 0, ColDate, ColUser, ColCatagory, ColEntry, ColumnCount };

    struct LiveRow {
        qint64 number;
        // A moment, or the stored text where that is no date; shown as text only when painted.
        QVariant date;
        QString user;
        QString category;
        QString entry;
    };

    using QAbstractTableModel::QAbstractTableModel;

    // The numbers of the read's rows, newest first, count down from topNumber.
    void SetTopNumber(qint64 topNumber) { m_topNumber = topNumber; }
    // The read's next rows, below those it handed over before.
    void AddBlock(LogBlock& block);
    // Rows on top of the list, in one insertion, oldest first: the last one shows on top.
    void AddLive(std::vector<LiveRow> rows);
    void Clear();
    // The key of a row: "log" and its number.
    QString Key(int row) const;
    // The row's number, which no other row of the window's life carries.
    qint64 Number(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString text(int row, int column) const;

    // Oldest first: the last one shows on top.
    std::vector<LiveRow> m_live;
    std::vector<LogBlock> m_blocks;
    // The read's rows up to the end of each block.
    std::vector<qsizetype> m_blockEnds;
    QStringList m_names;
    qint64 m_topNumber = 0;
};
