#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QVariant>

// Dates as the database hands them over ("yyyy-MM-dd HH:mm:ss", local time) and as the
// windows show them (the machine's regional format).
namespace DatabaseDate {

// Invalid when the value is not a date.
QDateTime FromField(const QVariant& value);
// The regional text of the date; the stored text itself when it is not a date.
QString DisplayText(const QVariant& value);
QString DisplayText(const QDateTime& when);

// The stored text (UTF-8) as one number, for lists that hold many dates: its fields as the
// digits yyyyMMddHHmmss; -1 when the text is not a date.
qint64 Packed(QByteArrayView stored);
QDateTime FromPacked(qint64 packed);

} // namespace DatabaseDate
