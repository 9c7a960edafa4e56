#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// The rows of one query, copied out of the database so that no read lock outlives the call.
// Read forward only: before the first row (BOF), past the last (EOF), MoveNext and the fields of the current
// row by 0-based ordinal. A Null field reads as empty text, 0 or false.
class QlmRecordset {
public:
    explicit QlmRecordset(QList<QVariantList> rows = {});

    bool IsBOF() const { return m_rows.isEmpty(); }
    bool IsEOF() const { return m_position >= m_rows.size(); }
    void MoveNext();
    int RecordCount() const { return int(m_rows.size()); }

    QVariant Field(int ordinal) const;
    QString Text(int ordinal) const;
    qint64 Number(int ordinal) const;
    double Real(int ordinal) const;
    // Yes/no columns hold 1 or 0; files from the original system hold -1 for yes.
    bool YesNo(int ordinal) const;

private:
    QList<QVariantList> m_rows;
    qsizetype m_position = 0;
};
