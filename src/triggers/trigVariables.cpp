/*
 * Runs a dialog that lists a test's variables with their name, type and initial value. Add and
 * Delete write straight to the test's variable registry and mirror the change in the list. Close
 * rebuilds the registry in the list's order. Names that were registered elsewhere in the meantime
 * and were not deleted here go after the listed ones. If the dialog is linked, the opener's
 * variable list is then refilled.
 */
#include "triggers/trigVariables.h"

#include "model/Tests.h"
#include "platform/MessageBox.h"
#include "triggers/UnescapedText.h"
#include "triggers/VariableListHost.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// These fill the type box in this order. The box stays editable, so other text can be typed as
// well.
constexpr const char* TypeNames[] = {"String", "Integer", "Boolean", "Button", "Dialog", "Question"};

// Refuses a value that holds the sequence |:|, a carriage return or a line feed. For example,
// "a|:|b" is refused and "a|b" passes.
bool isUsableValue(const QString& value)
{
    return !value.contains(QStringLiteral("|:|")) && !value.contains(QLatin1Char('\r')) &&
           !value.contains(QLatin1Char('\n'));
}

// Names ignore letter case, in the registry and in the list alike.
QString nameKey(const QString& name)
{
    // For example, "Score" and "SCORE" both become "score", so Row and m_deleted treat them as the
    // same variable.
    return name.toLower();
}

} // namespace

// The dialog is deleted when it closes. tParent keeps the opener so that CloseClicked can refill
// that opener's list.
trigVariables::trigVariables(QWidget* opener, const QString& testKey) : tParent(opener), m_testKey(testKey)
{
    setObjectName(QStringLiteral("trigVariables"));
    setWindowTitle(QStringLiteral("Variables"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    Vars = new QTreeWidget(this);
    Vars->setObjectName(QStringLiteral("Vars"));
    Vars->setColumnCount(3);
    Vars->setHeaderLabels(
        {QStringLiteral("Variable Name"), QStringLiteral("Variable Type"), QStringLiteral("Initial Value")});
    Vars->setRootIsDecorated(false);

    AddFrame = new QGroupBox(QStringLiteral("Add Variable"), this);
    AddFrame->setObjectName(QStringLiteral("AddFrame"));
    NewName = new QLineEdit(AddFrame);
    NewName->setObjectName(QStringLiteral("NewName"));
    NewType = new QComboBox(AddFrame);
    NewType->setObjectName(QStringLiteral("NewType"));
    // The box takes no insertion and no completion, so typed text stays in the edit field without
    // joining the list or being completed.
    NewType->setEditable(true);
    NewType->setInsertPolicy(QComboBox::NoInsert);
    NewType->setCompleter(nullptr);
    NewInitValue = new QLineEdit(AddFrame);
    NewInitValue->setObjectName(QStringLiteral("NewInitValue"));
    AddVar = new QPushButton(QStringLiteral("&Add Variable"), AddFrame);
    AddVar->setObjectName(QStringLiteral("AddVar"));
    auto* form = new QFormLayout(AddFrame);
    form->addRow(QStringLiteral("Name:"), NewName);
    form->addRow(QStringLiteral("Type:"), NewType);
    form->addRow(QStringLiteral("Initial Value"), NewInitValue);
    form->addRow(AddVar);

    Delete = new QPushButton(QStringLiteral("Delete"), this);
    Delete->setObjectName(QStringLiteral("Delete"));
    Cancel = new QPushButton(QStringLiteral("Close"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    // None of the three buttons becomes the default button when it takes focus.
    for (QPushButton* button : {AddVar, Delete, Cancel})
        button->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Delete);
    buttons->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Vars);
    layout->addWidget(AddFrame);
    layout->addLayout(buttons);
    setFixedSize(420, 420);

    // Button and Dialog take no initial value, so the value field is disabled while either is
    // typed. The comparison is exact and case-sensitive.
    connect(NewType, &QComboBox::editTextChanged, this, [this](const QString& type) {
        NewInitValue->setEnabled(type != QLatin1String("Button") && type != QLatin1String("Dialog"));
    });
    connect(Vars, &QTreeWidget::itemClicked, this, &trigVariables::RowClicked);
    connect(AddVar, &QPushButton::clicked, this, &trigVariables::AddClicked);
    connect(Delete, &QPushButton::clicked, this, &trigVariables::DeleteClicked);
    connect(Cancel, &QPushButton::clicked, this, &trigVariables::CloseClicked);

    // Load
    LoadVars();
    NewName->clear();
    NewInitValue->clear();
    // The type box starts blank with nothing selected, so a type has to be picked or typed.
    for (const char* type : TypeNames)
        NewType->addItem(QLatin1String(type));
    NewType->setCurrentIndex(-1);
    NewType->setEditText(QString());
}

// TypeCode reports an unknown name as AnyType, and this function turns that into nullopt.
std::optional<int> trigVariables::GetTypeIndex(const QString& typeName)
{
    const int code = TestVariables::TypeCode(typeName);
    return code == TestVariables::AnyType ? std::nullopt : std::optional<int>(code);
}

QString trigVariables::GetTypeString(int typeIdx)
{
    return TestVariables::TypeName(typeIdx);
}

// The registry is looked up again on each call, so every method sees the current one for
// m_testKey, which may be null.
std::shared_ptr<TestVariables> trigVariables::Registry() const
{
    return Tests::Instance().Variables(m_testKey);
}

// Adds one row for each registered name, in registry order. A missing type falls back to code 0
// and a missing value to empty text. Nothing is added without a registry.
void trigVariables::LoadVars()
{
    const auto variables = Registry();
    if (!variables)
        return;
    for (const QString& name : variables->Names()) {
        auto* row = new QTreeWidgetItem(Vars);
        row->setText(0, name);
        row->setText(1, GetTypeString(variables->VariableType(name).value_or(0)));
        row->setText(2, variables->VariableValue(name).value_or(QString()));
    }
}

// Searches linearly by lowercased name and returns the first match, or null if there is none.
QTreeWidgetItem* trigVariables::Row(const QString& name) const
{
    for (int i = 0; i < Vars->topLevelItemCount(); ++i) {
        if (nameKey(Vars->topLevelItem(i)->text(0)) == nameKey(name))
            return Vars->topLevelItem(i);
    }
    return nullptr;
}

// Copies the row into the Add fields so it can be changed and added again. The type goes in as
// edit text, not as an index.
void trigVariables::RowClicked(QTreeWidgetItem* row)
{
    if (!row)
        return;
    NewName->setText(row->text(0));
    NewType->setEditText(row->text(1));
    NewInitValue->setText(row->text(2));
}

// A name goes through UnescapedText only when it is new or its letter case differs from the listed
// spelling. For example, a listed "x" typed as "X" is checked, while "x" itself is not.
void trigVariables::AddClicked()
{
    const QString name = NewName->text();
    const QString type = NewType->currentText();
    const QString value = NewInitValue->text();
    // A listed variable, read from the test file, keeps its name when it is updated.
    const QTreeWidgetItem* listed = Row(name);
    std::optional<QString> refusal;
    if (name.isEmpty())
        refusal = QStringLiteral("A variable name must not be empty.");
    else if (!listed || listed->text(0) != name)
        refusal = UnescapedText::Refusal(name, UnescapedText::Kind::VariableName);
    if (refusal) {
        qm::MsgBox(*refusal, qm::MsgButtons::Ok, qm::MsgIcon::Exclamation);
        return;
    }
    if (!isUsableValue(value)) {
        qm::MsgBox(QStringLiteral("An initial value must not contain |:| or a line break."),
                   qm::MsgButtons::Ok, qm::MsgIcon::Exclamation);
        return;
    }
    // The registry is written immediately, but the list row is updated even when there is no
    // registry.
    if (const auto variables = Registry())
        variables->SetVariable(TestVariables::TypeCode(type), name, value);
    // Adding a deleted name again clears its mark, so CloseClicked keeps it.
    m_deleted.remove(nameKey(name));
    // The row is found without regard to case. An existing row takes the new spelling, type and
    // value instead of gaining a duplicate.
    QTreeWidgetItem* row = Row(name);
    if (!row)
        row = new QTreeWidgetItem(Vars);
    row->setText(0, name);
    row->setText(1, type);
    row->setText(2, value);
    NewName->clear();
    NewType->setEditText(QString());
    NewInitValue->clear();
}

// Each selected variable leaves the registry at once. Its lowercased name is recorded so that
// CloseClicked does not copy it back from the registry.
void trigVariables::DeleteClicked()
{
    const auto variables = Registry();
    for (QTreeWidgetItem* row : Vars->selectedItems()) {
        if (variables)
            variables->Remove(row->text(0));
        m_deleted.insert(nameKey(row->text(0)));
        delete row;
    }
}

// The rebuilt order is every list row from top to bottom, then registry names that are neither
// listed nor deleted, such as one added by another editor while this one was open.
void trigVariables::CloseClicked()
{
    if (const auto variables = Registry()) {
        // This editor's rows in list order, then what other editors registered meanwhile.
        struct Variable {
            int code;
            QString name;
            QString value;
        };
        QList<Variable> order;
        QSet<QString> listed;
        for (int i = 0; i < Vars->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = Vars->topLevelItem(i);
            order.append({TestVariables::TypeCode(row->text(1)), row->text(0), row->text(2)});
            listed.insert(nameKey(row->text(0)));
        }
        for (const QString& name : variables->Names()) {
            if (!listed.contains(nameKey(name)) && !m_deleted.contains(nameKey(name)))
                order.append({variables->VariableType(name).value_or(0), name,
                              variables->VariableValue(name).value_or(QString())});
        }
        // Clear has to come after both loops, because the second loop reads the registry it would
        // empty.
        variables->Clear();
        for (const Variable& variable : order)
            variables->SetVariable(variable.code, variable.name, variable.value);
    }
    // The opener's list is refilled with LinkedType only when LinkedToObject is set and the opener
    // implements VariableListHost.
    if (LinkedToObject) {
        if (auto* host = dynamic_cast<VariableListHost*>(tParent.data()))
            host->RefillVariableList(LinkedType);
    }
    // Close comes last, because the dialog is deleted once it closes.
    close();
}
