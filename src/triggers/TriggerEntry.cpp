/*
 * Splits, displays and builds the ";"-joined entry text; Write takes the encoded description and
 * the function string from the catalogue's function, and the number from the type text itself.
 */
#include "triggers/TriggerEntry.h"

#include "model/TriggerFunctions.h"
#include "triggers/FunctionStrings.h"
#include "triggers/trigWndFunctions.h"

QStringList TriggerEntry::Fields(const QString& entry)
{
    return TriggerFunctions::SplitLimit(entry, QLatin1Char(';'), 3);
}

QString TriggerEntry::DisplayText(const QString& entry)
{
    QString description = entry.section(QLatin1Char(';'), 0, 0);
    return TriggerFunctions::DecodeText(description);
}

std::optional<QString> TriggerEntry::Write(trigWndFunctions& catalogue, const QString& typeText)
{
    QString name;
    // FunctionExists fills name with the catalogue key that Item then looks up.
    if (!catalogue.FunctionExists(typeText, name))
        return std::nullopt;
    trigWndFunction* function = catalogue.Item(name);
    const auto number = TriggerFunctions::GetFunctionNumber(typeText);
    const QString functionString = function->FunctionString();
    // Without a number the middle field stays empty, giving "description;;function".
    return function->FunctionDescriptionTextEncoded() + QLatin1Char(';') +
           (number ? QString::number(*number) : QString()) + QLatin1Char(';') + functionString;
}
