#pragma once

#include "triggers/VariableListHost.h"
#include "triggers/WordPicker.h"

// The variable picker: chooses the variable that Set Variable sets, and writes its bare name.
class trigVariable : public WordPicker, public VariableListHost {
    Q_OBJECT

public:
    trigVariable();

    // Lists the test's variables of that type (all for 0) and shows the window.
    void ShowWithType(int fVarType);
    void RefillVariableList(int typeCode) override;

    QPointer<ParamLink> fParent2;

    QComboBox* VariableData;
    QPushButton* EditVar;

private:
    // The value link of Set Variable opens once a variable is picked.
    void wordTaken() override;
};
