/*
 * Binds the shared value dialog to a Dialog policy: type code 5 and the Dialog catalogue, with no
 * value of its own and no presets, so only functions and variables remain.
 */
#include "triggers/trigDialog.h"

#include "triggers/TriggerCatalogues.h"

namespace {

const ValuePolicy ThisPolicy{"trigDialog",
                             "Dialog",
                             5,
                             &TriggerCatalogues::Dialog,
                             ValueForm::None,
                             TriggerFunctions::ArgumentCut::DropLastCharacter,
                             {},
                             false,
                             true};

} // namespace

trigDialog::trigDialog() : ValueDialogBase(ThisPolicy)
{
}
