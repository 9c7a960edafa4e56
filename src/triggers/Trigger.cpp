/*
 * Reads and writes the enabled and initially-on parts of a trigger's comma-separated flags.
 */
#include "triggers/Trigger.h"

#include <QStringList>

bool Trigger::flagPart(int index) const
{
    const QStringList parts = flags.split(QLatin1Char(','));
    if (index >= parts.size())
        return true;
    bool ok = false;
    const double value = parts.at(index).trimmed().toDouble(&ok);
    // "0.0" reads as off, while "x" reads as on.
    return !ok || value != 0;
}

void Trigger::setFlagPart(int index, bool on)
{
    QStringList parts = flags.split(QLatin1Char(','));
    // Missing parts are filled with "1" before the write. For example, setTOn(false) on flags "0"
    // pads to "0,1" and stores "0,0".
    while (parts.size() < 2)
        parts.append(QStringLiteral("1"));
    parts[index] = on ? QStringLiteral("1") : QStringLiteral("0");
    flags = parts.join(QLatin1Char(','));
}
