#include "admin/DatabaseDate.h"

#include "server/protocol/RegionalDateTime.h"

namespace DatabaseDate {

QDateTime FromField(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString().trimmed();
    QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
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

} // namespace DatabaseDate
