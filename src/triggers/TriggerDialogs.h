#pragma once

#include "triggers/TriggerEntryDialog.h"

// Makes the real event, condition and action dialogs and the variables editor.
class TriggerDialogs : public TriggerDialogFactory {
public:
    TriggerEntryDialog* CreateEntryDialog(EntryKind kind) override;
    QWidget* CreateVariablesEditor(trigMain* tParent) override;
};
