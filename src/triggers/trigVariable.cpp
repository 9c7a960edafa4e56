#include "triggers/trigVariable.h"

#include "model/Tests.h"
#include "triggers/LinkHost.h"
#include "triggers/TriggerFunc_Dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

// The name stands bare in SetVar(name,...) and between "%" marks elsewhere.
bool breaksAName(const QString& name)
{
    for (const QChar c : name) {
        if (QStringLiteral("(),;|:%'\r\n").contains(c))
            return true;
    }
    return false;
}

} // namespace

trigVariable::trigVariable()
{
    setObjectName(QStringLiteral("trigVariable"));
    setWindowTitle(QStringLiteral("Variable"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* label = new QLabel(QStringLiteral("Variable:"), this);
    label->setGeometry(8, 8, 60, 21);
    VariableData = new QComboBox(this);
    VariableData->setObjectName(QStringLiteral("VariableData"));
    VariableData->setEditable(true);
    VariableData->setInsertPolicy(QComboBox::NoInsert);
    VariableData->setCompleter(nullptr);
    VariableData->setGeometry(72, 8, 200, 21);
    EditVar = new QPushButton(QStringLiteral("Edit Variables"), this);
    EditVar->setObjectName(QStringLiteral("EditVar"));
    EditVar->setGeometry(8, 40, 100, 25);
    Ok = new QPushButton(QStringLiteral("Ok"), this);
    Ok->setObjectName(QStringLiteral("Ok"));
    Ok->setGeometry(116, 40, 75, 25);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->setGeometry(197, 40, 75, 25);
    Ok->setAutoDefault(false);
    Cancel->setAutoDefault(false);
    EditVar->setAutoDefault(false);
    setFixedSize(280, 73);

    connect(EditVar, &QPushButton::clicked, this,
            [this] { TriggerFunc_Dialogs::OpenVariablesEditor(this, TestVariables::AnyType); });
    connect(Ok, &QPushButton::clicked, this, &trigVariable::OkClicked);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::close);
}

void trigVariable::ShowWithType(int fVarType)
{
    RefillVariableList(fVarType);
    show();
}

void trigVariable::RefillVariableList(int typeCode)
{
    const QString shown = VariableData->currentText();
    QStringList names;
    if (const auto variables = Tests::Instance().Variables(TestKey))
        variables->FillVariableList(names, typeCode);
    VariableData->clear();
    VariableData->addItems(names);
    VariableData->setCurrentIndex(-1);
    VariableData->setEditText(shown);
}

void trigVariable::OkClicked()
{
    const QString name = VariableData->currentText();
    if (breaksAName(name))
        return;
    ParamLink* link = fParent;
    ParamLink* valueLink = fParent2;
    close();
    if (!link)
        return;
    link->setCaption(name);
    link->setTag(name);
    if (valueLink)
        valueLink->setEnabled(true);
    if (LinkHost* host = LinkHost::Of(link))
        host->ValidateParameters();
}
