/*
 * Implements a forward-only cursor over copied rows. The position runs from 0 to the row count,
 * and every typed reader goes through Field, so a position at EOF or an ordinal out of range reads
 * as a null value.
 */
#include "storage/QlmRecordset.h"

QlmRecordset::QlmRecordset(QList<QVariantList> rows) : m_rows(std::move(rows))
{
}

void QlmRecordset::MoveNext()
{
    // Stops at the count, so MoveNext at EOF leaves the cursor at EOF.
    if (m_position < m_rows.size())
        ++m_position;
}

QVariant QlmRecordset::Field(int ordinal) const
{
    if (IsEOF() || ordinal < 0 || ordinal >= m_rows[m_position].size())
        return {};
    return m_rows[m_position][ordinal];
}

QString QlmRecordset::Text(int ordinal) const
{
    const QVariant value = Field(ordinal);
    return value.isNull() ? QString() : value.toString();
}

qint64 QlmRecordset::Number(int ordinal) const
{
    return Field(ordinal).toLongLong();
}

double QlmRecordset::Real(int ordinal) const
{
    return Field(ordinal).toDouble();
}

bool QlmRecordset::YesNo(int ordinal) const
{
    return Number(ordinal) != 0;
}
