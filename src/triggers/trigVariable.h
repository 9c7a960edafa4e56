#pragma once

#include "triggers/ParamLink.h"
#include "triggers/VariableListHost.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QComboBox;
class QPushButton;

// The variable picker: chooses the variable that Set Variable sets, and writes its bare name.
class trigVariable : public QDialog, public VariableListHost {
    Q_OBJECT

public:
    trigVariable();

    // Lists the test's variables of that type (all for 0) and shows the window.
    void ShowWithType(int fVarType);
    void RefillVariableList(int typeCode) override;

    QPointer<ParamLink> fParent;
    QPointer<ParamLink> fParent2;
    QString TestKey;

    QComboBox* VariableData;
    QPushButton* EditVar;
    QPushButton* Ok;
    QPushButton* Cancel;

private:
    void OkClicked();
};
