/*
 * Builds the variable picker on WordPicker and adds an Edit Variables button that opens the
 * variables editor for any type. The word list is refilled from the registry of TestKey, and
 * taking a word enables fParent2 when one is linked.
 */
#include "triggers/trigVariable.h"

#include "model/Tests.h"
#include "platform/TwipsLayout.h"
#include "triggers/TriggerFunc_Dialogs.h"

#include <QComboBox>
#include <QPushButton>

trigVariable::trigVariable()
    : WordPicker("trigVariable", "Variable", "Variable:", "VariableData", UnescapedText::Kind::VariableName),
      VariableData(box())
{
    EditVar = new QPushButton(QStringLiteral("Edit Variables"), this);
    EditVar->setObjectName(QStringLiteral("EditVar"));
    EditVar->setGeometry(8, 40, 100, 25);
    EditVar->setAutoDefault(false);
    setTabOrder(VariableData, EditVar);
    setTabOrder(EditVar, Ok);
    qm::fitCaptions(*this);
    connect(EditVar, &QPushButton::clicked, this,
            [this] { TriggerFunc_Dialogs::OpenVariablesEditor(this, TestVariables::AnyType); });
}

void trigVariable::ShowWithType(int fVarType)
{
    RefillVariableList(fVarType);
    show();
}

void trigVariable::RefillVariableList(int typeCode)
{
    // clear() wipes the edit text, so the text is saved first and put back with no listed name
    // selected. Without a registry the list ends empty.
    const QString shown = VariableData->currentText();
    QStringList names;
    if (const auto variables = Tests::Instance().Variables(TestKey))
        variables->FillVariableList(names, typeCode);
    VariableData->clear();
    VariableData->addItems(names);
    VariableData->setCurrentIndex(-1);
    VariableData->setEditText(shown);
}

// fParent2 stays disabled until a word is taken, and an unset link is skipped.
void trigVariable::wordTaken()
{
    if (fParent2)
        fParent2->setEnabled(true);
}
