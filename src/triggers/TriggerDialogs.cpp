/*
 * Implements the dialog factory with the concrete classes: a switch maps each entry kind to its
 * dialog, and the variables editor takes the editor's test key and test object when an editor is
 * given.
 */
#include "triggers/TriggerDialogs.h"

#include "triggers/trigAction.h"
#include "triggers/trigCondition.h"
#include "triggers/trigEvent.h"
#include "triggers/trigMain.h"
#include "triggers/trigVariables.h"

TriggerEntryDialog* TriggerDialogs::CreateEntryDialog(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Event: return new trigEvent;
    case EntryKind::Condition: return new trigCondition;
    case EntryKind::Action: return new trigAction;
    }
    // Reached only for a value outside the three kinds.
    return nullptr;
}

QWidget* TriggerDialogs::CreateVariablesEditor(trigMain* tParent)
{
    auto* editor = new trigVariables(tParent, tParent ? tParent->TestKey : QString());
    if (tParent)
        editor->testObj = tParent->tParent.object();
    return editor;
}
