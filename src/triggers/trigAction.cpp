/*
 * Binds the entry dialog to the action policy: action kind, its window and box names, the action
 * catalogue and a cut at the last closing parenthesis.
 */
#include "triggers/trigAction.h"

#include "triggers/TriggerCatalogues.h"

namespace {

const EntryPolicy ActionPolicy{EntryKind::Action,
                               "trigAction",
                               "Configure Action",
                               "Action Type:",
                               "ActionCat",
                               "ActionType",
                               &TriggerCatalogues::Action,
                               TriggerFunctions::ArgumentCut::LastCloseParen,
                               6,
                               false,
                               true,
                               {}};

} // namespace

trigAction::trigAction() : EntryDialogBase(ActionPolicy), ActionCat(CategoryBox), ActionType(TypeBox)
{
    // Set Variable's value opens by the variable's type, so it waits until a variable is named.
    Catalogue().Link(QStringLiteral("SetVariable_2"))->setEnabled(false);
}

// After phrasing, only SetVar with a non-empty Tag on field link 1 turns field link 2 back on; any
// other function leaves that link as it was.
void trigAction::AfterPhrase(trigWndFunction& function)
{
    if (function.FunctionName() == QLatin1String("SetVar") && !function.FieldLink(1)->Tag().isEmpty())
        function.FieldLink(2)->setEnabled(true);
}
