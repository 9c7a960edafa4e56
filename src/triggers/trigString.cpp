/*
 * Sets up the String parameter dialog only through a ValuePolicy given to ValueDialogBase, which
 * uses the String catalogue and the string-literal form.
 */
#include "triggers/trigString.h"

#include "triggers/TriggerCatalogues.h"

namespace {

const ValuePolicy ThisPolicy{"trigString",
                             "String",
                             1,
                             &TriggerCatalogues::String,
                             ValueForm::StringLiteral,
                             TriggerFunctions::ArgumentCut::LastCloseParen,
                             {},
                             true,
                             true};

} // namespace

// The policy carries all behaviour, and the constructor adds nothing to it.
trigString::trigString() : ValueDialogBase(ThisPolicy)
{
}
