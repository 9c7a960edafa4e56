#pragma once

#include "triggers/EntryDialogBase.h"

// "Configure Action": edits one action entry, or builds an action nested in a parameter link
// of another action dialog.
class trigAction : public EntryDialogBase {
    Q_OBJECT

public:
    trigAction();

    QComboBox* ActionCat;
    QComboBox* ActionType;

protected:
    void AfterPhrase(trigWndFunction& function) override;
};
