/*
 * Splits trigger record lines into padded fields and turns free text into text that a record can
 * hold.
 */
#include "triggers/TriggerRecord.h"

#include <QRegularExpression>

QStringList TriggerRecord::Fields(const QString& line)
{
    QStringList fields = line.split(QLatin1String(Separator));
    while (fields.size() < 7)
        fields.append(QString());
    return fields;
}

QString TriggerRecord::Clean(const QString& text)
{
    // "\r\n" is tried first, so a CR LF pair becomes one blank, not two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QString clean = text;
    clean.replace(lineBreak, QStringLiteral(" "));
    clean.remove(QLatin1Char('|'));
    return clean;
}
