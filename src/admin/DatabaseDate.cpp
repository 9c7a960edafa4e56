/*
 * Converts date values read from the database to QDateTime and to regional display text. It also
 * packs a stored text into one 64-bit number whose decimal digits are the year, month, day, hour,
 * minute and second, and FromPacked turns such a number back into a date and time.
 */
#include "admin/DatabaseDate.h"

#include "server/protocol/RegionalDateTime.h"

namespace DatabaseDate {
namespace {

const QString StoredFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

qint64 pack(const QDate& date, const QTime& time)
{
    // Each field takes the two decimal places above the next, so 2001-02-03 04:05:06 packs to
    // 20010203040506, and packed numbers sort in time order.
    return ((((qint64(date.year()) * 100 + date.month()) * 100 + date.day()) * 100 + time.hour()) * 100 +
            time.minute()) *
               100 +
           time.second();
}

// The digits of the stored form at their places, or -1; the rest of the text is not looked at.
int digits(QByteArrayView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char c = text[i];
        // A sign, blank or other non-digit gives -1, which makes the date or time built from it
        // invalid and sends Packed on to its slower parse.
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

QDateTime FromField(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString().trimmed();
    QDateTime when = QDateTime::fromString(text, StoredFormat);
    // Tried only after the stored format fails, so ISO text with a 'T' between date and time also
    // reads.
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    return when;
}

QString DisplayText(const QVariant& value)
{
    const QDateTime when = FromField(value);
    return when.isValid() ? DisplayText(when) : value.toString();
}

QString DisplayText(const QDateTime& when)
{
    return RegionalDateTime::ToText(when);
}

qint64 Packed(QByteArrayView stored)
{
    // The stored form is read here directly: parsing a text per row would cost more than the
    // rest of a long read.
    if (stored.size() == StoredFormat.size() && stored[4] == '-' && stored[7] == '-' && stored[10] == ' ' &&
        stored[13] == ':' && stored[16] == ':') {
        const QDate date(digits(stored, 0, 4), digits(stored, 5, 2), digits(stored, 8, 2));
        const QTime time(digits(stored, 11, 2), digits(stored, 14, 2), digits(stored, 17, 2));
        if (date.isValid() && time.isValid())
            return pack(date, time);
    }
    const QDateTime when = FromField(QString::fromUtf8(stored));
    return when.isValid() ? pack(when.date(), when.time()) : -1;
}

QDateTime FromPacked(qint64 packed)
{
    // The -1 that Packed gives for a non-date yields a zero date and -1 seconds, neither of them
    // valid.
    const int second = int(packed % 100);
    const int minute = int(packed / 100 % 100);
    const int hour = int(packed / 10000 % 100);
    const qint64 day = packed / 1000000;
    return QDateTime(QDate(int(day / 10000), int(day / 100 % 100), int(day % 100)),
                     QTime(hour, minute, second));
}

} // namespace DatabaseDate
