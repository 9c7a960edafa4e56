/*
 * Binds the shared value dialog to an Integer policy: type code 2, the Integer catalogue,
 * whole-number values, a cut that drops the last character, decoded function captions, and
 * function re-show on value changes.
 */
#include "triggers/trigInteger.h"

#include "triggers/TriggerCatalogues.h"

namespace {

const ValuePolicy ThisPolicy{"trigInteger",
                             "Integer",
                             2,
                             &TriggerCatalogues::Integer,
                             ValueForm::IntegerLiteral,
                             TriggerFunctions::ArgumentCut::DropLastCharacter,
                             {},
                             true,
                             true};

} // namespace

trigInteger::trigInteger() : ValueDialogBase(ThisPolicy)
{
}
