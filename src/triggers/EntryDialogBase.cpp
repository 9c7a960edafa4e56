/*
 * Runs the shared part of the dialogs that edit one event, condition or action entry of a trigger,
 * driven by an EntryPolicy and the catalogue it names. The constructor builds the category and
 * type boxes, the catalogue's frames and links, and the buttons. Picking a type shows that
 * function's frame, and PhraseFunction loads an existing call string into the boxes and links. A
 * link click opens either a fixed value window or one chosen from the type, the partner link or
 * the variable registry. Ok writes the entry into the parent link in edit mode 3, as a new entry
 * in mode 2, or otherwise over the entry the dialog was opened on.
 */
#include "triggers/EntryDialogBase.h"

#include "model/Tests.h"
#include "model/TriggerFunctions.h"
#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"
#include "triggers/DialogControls.h"
#include "triggers/TestDataClass.h"
#include "triggers/TriggerEntry.h"
#include "triggers/TriggerFunc_Dialogs.h"
#include "triggers/trigMain.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Maps a function number, or a variable type, to the window a link opens.
struct NumberOpens {
    int number;
    Opens opens;
};

// The comparison operands and operator open by the condition the type box names.
constexpr NumberOpens OperandByCondition[] = {
    {2, Opens::BooleanValue}, {3, Opens::ButtonValue}, {4, Opens::IntegerValue}, {5, Opens::StringValue}};
// Condition 4, whose operand is an integer, takes the numeric operators; conditions 2, 3 and 5
// take the text operators.
constexpr NumberOpens OperatorByCondition[] = {{2, Opens::TextOperator},
                                               {3, Opens::TextOperator},
                                               {4, Opens::NumericOperator},
                                               {5, Opens::TextOperator}};
// Set Variable's value opens by the variable's registered type.
constexpr NumberOpens ValueByVariableType[] = {{1, Opens::StringValue},  {2, Opens::IntegerValue},
                                               {3, Opens::BooleanValue}, {4, Opens::ButtonValue},
                                               {5, Opens::DialogValue},  {6, Opens::QuestionValue}};

struct NameOpens {
    const char* functionName;
    Opens opens;
};

// Chosen by the descriptor's function name, not by its number.
constexpr NameOpens ButtonModeByAction[] = {{"BtnState", Opens::EnableDisable}, {"BtnVis", Opens::ShowHide}};

// Returns the first row whose number matches. An absent number, or one that no row lists, gives
// Opens::Nothing. Example: number 4 in OperandByCondition gives IntegerValue.
template <typename Table> Opens lookUp(const Table& table, std::optional<int> number)
{
    for (const auto& row : table) {
        if (number && row.number == *number)
            return row.opens;
    }
    return Opens::Nothing;
}

} // namespace

EntryDialogBase::EntryDialogBase(const EntryPolicy& policy) : m_policy(policy)
{
    setObjectName(QLatin1String(policy.objectName));
    setWindowTitle(QLatin1String(policy.caption));
    // The dialog deletes itself on close, so callers must not use the pointer after Ok or Cancel
    // closes it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(qm::twipsRect(0, 0, 4680, 3450).size());

    m_typeLabel = new QLabel(QLatin1String(policy.typeLabel), this);
    m_typeLabel->setGeometry(qm::twipsRect(120, 120, 4335, 255));
    CategoryBox = exactTextBox(this, policy.categoryName, qm::twipsRect(120, 480, 1935, 315));
    TypeBox = exactTextBox(this, policy.typeName, qm::twipsRect(120, 840, 4335, 315));
    // The catalogue's links and frames are parented to this dialog and share the area below the
    // type box.
    m_catalogue =
        std::make_unique<DialogCatalogue>(policy.catalogue(), this, qm::twipsRect(120, 1320, 4455, 1575));

    Ok = new QPushButton(QStringLiteral("Ok"), this);
    Ok->setObjectName(QStringLiteral("Ok"));
    Ok->setGeometry(qm::twipsRect(2880, 3000, 735, 375));
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->setGeometry(qm::twipsRect(3720, 3000, 735, 375));
    // Enter in a box must not confirm the dialog by accident.
    Ok->setAutoDefault(false);
    Cancel->setAutoDefault(false);

    // Load
    CategoryBox->setEditText(QStringLiteral("- All"));
    TypeBox->addItems(m_catalogue->OptionTexts());
    // No entry is selected and the text is cleared, so the dialog opens with an empty type.
    TypeBox->setCurrentIndex(-1);
    TypeBox->setEditText(QString());
    // Once the type box holds its list, whose texts must show whole too.
    qm::fitCaptions(*this);
    // A catalogue without a "Blank" frame gives null here, which leaves every frame hidden.
    m_catalogue->ShowOnly(m_catalogue->Frame(QStringLiteral("Blank")));

    // A type counts as chosen only when picked from the list; text set by program or typed
    // chooses nothing.
    connect(TypeBox, &QComboBox::activated, this, &EntryDialogBase::TypeChosen);
    for (ParamLink* link : m_catalogue->Links())
        connect(link, &ParamLink::Clicked, this, [this, link] { LinkClicked(link); });
    connect(Ok, &QPushButton::clicked, this, &EntryDialogBase::OkClicked);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::close);
}

QString EntryDialogBase::TypeText() const
{
    return TypeBox->currentText();
}

void EntryDialogBase::SetTypeText(const QString& text)
{
    TypeBox->setEditText(text);
}

// The second argument is unused. A numeric type is taken as the function number itself; otherwise
// the number is looked up by name.
void EntryDialogBase::ShowType(const QString& type, const QString&)
{
    bool isNumber = false;
    const int number = type.toInt(&isNumber);
    ShowTypeFor(isNumber ? std::optional<int>(number) : TriggerFunctions::GetFunctionNumber(type));
}

void EntryDialogBase::ShowTypeFor(std::optional<int> number)
{
    // The frame is chosen by the type box's text. The number is used only when no descriptor
    // matches, to pick a frame through FallbackFrame.
    if (trigWndFunction* function = m_catalogue->Find(TypeText())) {
        m_catalogue->ShowFunction(*function);
        ValidateParameters();
        return;
    }
    m_catalogue->ShowOnly(m_catalogue->Frame(FallbackFrame(number)));
}

void EntryDialogBase::TypeChosen()
{
    // Runs only on activated, that is, on a pick from the list.
    ShowTypeFor(TriggerFunctions::GetFunctionNumber(TypeText()));
}

void EntryDialogBase::PhraseFunction(const QString& tFunction)
{
    // Text equal to one of the policy's skip texts loads nothing and leaves the dialog as it was;
    // null entries in that list are ignored.
    for (const char* skip : m_policy.skipTexts) {
        if (skip && tFunction == QLatin1String(skip))
            return;
    }
    // A call without "(" or without a ")" after it cannot be taken apart: it loads as a name.
    const qsizetype open = tFunction.indexOf(QLatin1Char('('));
    // Example: in "Foo(a,b)" the '(' is at 3 and the last ')' at 7, so it is well formed with the
    // name "Foo". "Foo(a" has no ')' after the '(' and loads only "Foo" as the type text.
    const bool wellFormed = open >= 0 && tFunction.lastIndexOf(QLatin1Char(')')) > open;
    const QString name = open >= 0 ? tFunction.left(open) : tFunction;
    // Set first so that ShowTypeFor finds the descriptor through the type text.
    SetTypeText(name);
    trigWndFunction* function = wellFormed ? m_catalogue->Find(name) : nullptr;
    if (!function) {
        ShowTypeFor(TriggerFunctions::GetFunctionNumber(name));
        return;
    }
    // Only the arguments are kept; the policy decides how the call is cut and whether it is padded
    // to three.
    const QStringList parts =
        TriggerFunctions::SplitFunctionString(tFunction, m_policy.cut, m_policy.limit, m_policy.padToThree)
            .arguments;
    // The frame is shown, which resets its fields to their defaults, before the arguments are
    // written; in the other order the reset would wipe them.
    ShowTypeFor(TriggerFunctions::GetFunctionNumber(name));
    // A missing argument leaves its field at its default unless the policy loads missing arguments
    // as empty; value() gives an empty string past the end.
    const auto hasPart = [&](int k) { return k <= parts.size() || m_policy.missingArgumentsEmpty; };
    for (int k = 1; k <= 3; ++k) {
        // The tag keeps the raw argument, while the loop below sets the caption to its decoded
        // form.
        if (ParamLink* link = function->FieldLink(k); link && hasPart(k))
            link->setTag(parts.value(k - 1));
    }
    for (int k = 1; k <= 3; ++k) {
        if (ParamLink* link = function->FieldLink(k); link && hasPart(k)) {
            QString caption = parts.value(k - 1);
            link->setCaption(TriggerFunctions::DecodeText(caption));
        }
    }
    // The type box then shows the option text, as the list holds it, instead of the bare name.
    SetTypeText(function->FunctionOptionDesc());
    ValidateParameters();
    // Question parameters show the statement; a question that is gone keeps its key.
    for (int k = 1; k <= 3; ++k) {
        ParamLink* link = function->FieldLink(k);
        if (!link || function->FieldType(k) != TestVariables::Question ||
            !link->Caption().contains(QLatin1Char('#')))
            continue;
        if (const auto statement = TestDataClass::GetQuestionStatement(TestKey(), link->Caption()))
            link->setCaption(*statement);
    }
    // Runs last, once the links, the type text and the state of Ok are set.
    AfterPhrase(*function);
}

void EntryDialogBase::ValidateParameters()
{
    // When the type text names no descriptor, Ok keeps whatever state it had.
    if (const trigWndFunction* function = m_catalogue->Find(TypeText()))
        Ok->setEnabled(function->HasEnoughParameters());
}

void EntryDialogBase::LinkClicked(ParamLink* link)
{
    // A disabled link ignores clicks.
    if (!link->isEnabled())
        return;
    const Opens kind = m_catalogue->OpensOf(link);
    // When OpenFixed reports that it handled the kind, nothing else runs; otherwise the kind is
    // resolved below.
    if (TriggerFunc_Dialogs::OpenFixed(kind, link))
        return;
    trigMain* editor = m_binding.tParent;
    // The number of the current type drives the comparison lookups.
    const auto typeNumber = TriggerFunctions::GetFunctionNumber(TypeText());
    switch (kind) {
    case Opens::NestedCondition: TriggerFunc_Dialogs::OpenNestedCondition(link, editor); break;
    case Opens::NestedAction: TriggerFunc_Dialogs::OpenNestedAction(link, editor); break;
    case Opens::TriggerPicker:
        // Without an editor there is no trigger list to pick from, so the click does nothing.
        if (editor)
            TriggerFunc_Dialogs::PickTrigger(link, editor->Trig);
        break;
    case Opens::VariablePicker:
        TriggerFunc_Dialogs::OpenVariablePicker(link, m_catalogue->PartnerOf(link), TestVariables::AnyType);
        break;
    case Opens::VariableTypedValue: {
        const ParamLink* variable = m_catalogue->PartnerOf(link);
        const auto variables = Tests::Instance().Variables(TestKey());
        // The variable is named by the partner's tag, or by its caption when the tag is empty;
        // without a partner the name is empty.
        const QString name = !variable                   ? QString()
                             : variable->Tag().isEmpty() ? variable->Caption()
                                                         : variable->Tag();
        // Example: a variable registered as type 2 opens the integer value window; an unregistered
        // name or a missing registry gives Opens::Nothing.
        TriggerFunc_Dialogs::OpenFixed(
            lookUp(ValueByVariableType, variables ? variables->VariableType(name) : std::nullopt), link);
        break;
    }
    case Opens::CompareOperand:
        TriggerFunc_Dialogs::OpenFixed(lookUp(OperandByCondition, typeNumber), link);
        break;
    case Opens::CompareOperator:
        TriggerFunc_Dialogs::OpenFixed(lookUp(OperatorByCondition, typeNumber), link);
        break;
    case Opens::ButtonModePicker:
        if (const trigWndFunction* function = m_catalogue->Find(TypeText())) {
            // Only a descriptor named BtnState or BtnVis opens a window; for any other type the
            // click has no effect.
            for (const NameOpens& row : ButtonModeByAction) {
                if (function->FunctionName() == QLatin1String(row.functionName))
                    TriggerFunc_Dialogs::OpenFixed(row.opens, link);
            }
        }
        break;
    default: break;
    }
}

void EntryDialogBase::OkClicked()
{
    // A type text that names no function has no entry: the press is ignored.
    const std::optional<QString> entry = TriggerEntry::Write(m_catalogue->Functions(), TypeText());
    if (!entry)
        return;
    // Mode 3 edits a function nested in another dialog's link: the third field of the written
    // entry becomes that link's tag and, decoded, its caption.
    if (m_binding.editMode == 3) {
        const QString functionString = TriggerEntry::Fields(*entry).value(2);
        ParamLink* link = m_binding.nParent;
        // What is needed afterwards is held in locals before close, since the dialog deletes
        // itself on close.
        close();
        if (!link)
            return;
        QString caption = functionString;
        link->setCaption(TriggerFunctions::DecodeText(caption));
        link->setTag(functionString);
        // The parent link's own dialog rechecks its Ok button with the new value.
        if (LinkHost* host = LinkHost::Of(link))
            host->ValidateParameters();
        return;
    }
    StoreInTrigger(*entry);
}

void EntryDialogBase::StoreInTrigger(const QString& entry)
{
    // The trigger is held weakly; lock() gives null when it is gone, and then nothing is stored.
    const std::shared_ptr<Trigger> trigger = m_binding.trigger.lock();
    trigMain* editor = m_binding.tParent;
    const int editMode = m_binding.editMode;
    const TriggerEntries::EntryId entryId = m_binding.entryId;
    close();
    // The policy's kind chooses which of the trigger's lists takes the entry; a missing trigger or
    // editor leaves entries null.
    const std::shared_ptr<TriggerEntries> entries = !trigger || !editor                 ? nullptr
                                                    : m_policy.kind == EntryKind::Event ? trigger->Events
                                                    : m_policy.kind == EntryKind::Condition
                                                        ? trigger->Conditions
                                                        : trigger->actions;
    // Mode 2 appends a new entry and refreshes the editor through its tree click handler; with no
    // list, nothing happens and no message shows.
    if (editMode == 2) {
        if (entries) {
            entries->Add(entry);
            editor->TriggersList_NodeClick(editor->TriggersList->currentItem());
        }
        return;
    }
    // The edit goes to the entry the dialog was opened on, wherever it stands now.
    const std::optional<QString> key = entries ? entries->StoreEdited(entryId, entry) : std::nullopt;
    // Also reached when the trigger or editor is gone, not only when the entry was removed.
    if (!key) {
        qm::MsgBox(QStringLiteral("The entry no longer exists."), qm::MsgButtons::Ok,
                   qm::MsgIcon::Exclamation);
        return;
    }
    // The entry tree shows whichever trigger is current; only this trigger's node may change.
    if (editor->CurrentTrigger() != trigger)
        return;
    // When Node finds nothing for the key, the tree is left as it is.
    if (QTreeWidgetItem* node = editor->trigFunctions->Node(*key)) {
        node->setText(0, TriggerEntry::DisplayText(entry));
        editor->trigFunctions->scrollToItem(node);
    }
}
