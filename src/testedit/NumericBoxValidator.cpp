#include "testedit/NumericBoxValidator.h"

#include "model/TriggerFunctions.h"

#include <algorithm>

QValidator::State NumericBoxValidator::validate(QString& input, int&) const
{
    const bool numeric = std::all_of(input.cbegin(), input.cend(), [](QChar c) {
        // Backspace is a key, not a character a box may hold.
        char16_t code = c.unicode();
        TriggerFunctions::NumericKeyFilter(code);
        return code != 0 && code != u'\b';
    });
    return numeric ? Acceptable : Invalid;
}
