/*
 * Binds the shared value dialog to a Button policy: type code 4, the Button catalogue, presets
 * Previous, Skip and Next, and a cut that drops the last character; value changes re-show the
 * function.
 */
#include "triggers/trigButton.h"

#include "triggers/TriggerCatalogues.h"

namespace {

constexpr const char* Presets[] = {"Previous", "Skip", "Next"};

const ValuePolicy ThisPolicy{"trigButton",
                             "Button",
                             4,
                             &TriggerCatalogues::Button,
                             ValueForm::Preset,
                             TriggerFunctions::ArgumentCut::DropLastCharacter,
                             Presets,
                             false,
                             true};

} // namespace

trigButton::trigButton() : ValueDialogBase(ThisPolicy)
{
}
