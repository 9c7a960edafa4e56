/*
 * Binds the shared value dialog to a Boolean policy: type code 3, the Boolean catalogue, presets
 * True and False, a cut at the last closing parenthesis, and both flags off.
 */
#include "triggers/trigBoolean.h"

#include "triggers/TriggerCatalogues.h"

namespace {

constexpr const char* Presets[] = {"True", "False"};

const ValuePolicy ThisPolicy{"trigBoolean",
                             "Boolean",
                             3,
                             &TriggerCatalogues::Boolean,
                             ValueForm::Preset,
                             TriggerFunctions::ArgumentCut::LastCloseParen,
                             Presets,
                             false,
                             false};

} // namespace

trigBoolean::trigBoolean() : ValueDialogBase(ThisPolicy)
{
}
