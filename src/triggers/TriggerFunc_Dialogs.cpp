/*
 * Opens the window that edits one parameter link: most openers create a new window, tie its
 * captionParent and fParent to the link, copy the test key of the link's host, preset it and place
 * it beside the link's window. Value dialogs share PresetValueDialog, which chooses the Function,
 * Value or Variable option. Word pickers come from the Pickers table, and nested conditions and
 * actions go to the editor in mode 3.
 */
#include "triggers/TriggerFunc_Dialogs.h"

#include "model/TriggerFunctions.h"
#include "platform/SystemInfo.h"
#include "triggers/LinkHost.h"
#include "triggers/ParamLink.h"
#include "triggers/TestDataClass.h"
#include "triggers/Triggers.h"
#include "triggers/trigBoolean.h"
#include "triggers/trigButton.h"
#include "triggers/trigDialog.h"
#include "triggers/trigInteger.h"
#include "triggers/trigMain.h"
#include "triggers/trigPulldownOnly.h"
#include "triggers/trigQuestion.h"
#include "triggers/trigString.h"
#include "triggers/trigVariable.h"
#include "triggers/trigVariables.h"

#include <QComboBox>
#include <QRegularExpression>

#include <memory>

namespace TriggerFunc_Dialogs {

namespace {

// A word picker: the link kind it serves, its window title and up to six items; unused slots are
// null and openPicker skips them.
struct PickerDef {
    Opens kind;
    const char* title;
    std::array<const char*, 6> items;
};

// Searched by pickerFor; its first entry is returned for a kind not listed.
constexpr PickerDef Pickers[] = {
    {Opens::ArithmeticOperator, "Operator", {"+", "-", "x", "/"}},
    {Opens::TextOperator, "Operator", {"Equals", "Not Equal", "Contains", "Does Not Contain"}},
    {Opens::NumericOperator,
     "Operator",
     {"Equals", "Not Equal", "Greater Than", "Greater Than or Equal To", "Less Than",
      "Less Than or Equal To"}},
    {Opens::ShowHide, "Show/Hide", {"Show", "Hide"}},
    {Opens::EnableDisable, "Enable/Disable", {"Enable", "Disable"}},
    {Opens::IgnoreCheck, "Ignore/Check", {"Ignore", "Check"}},
};

// The test key of the window hosting the link, or empty when LinkHost::Of finds none.
QString testKeyOf(const QWidget* link)
{
    const LinkHost* host = LinkHost::Of(link);
    return host ? host->TestKey() : QString();
}

// What the link stores: its Tag, or its Caption while the Tag is empty.
QString storedText(const ParamLink& link)
{
    return link.Tag().isEmpty() ? link.Caption() : link.Tag();
}

// A nested call, as opposed to a literal, a variable reference or a question key that happens
// to hold a parenthesis.
bool isFunctionCall(const QString& stored)
{
    // An identifier followed at once by "(", e.g. "Max(1,2)" matches while "'(a)'" and "%x(%" do
    // not.
    static const QRegularExpression call(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*\\("));
    return call.match(stored).hasMatch();
}

bool isVariableReference(const QString& stored)
{
    return stored.size() >= 2 && stored.startsWith(QLatin1Char('%')) && stored.endsWith(QLatin1Char('%'));
}

bool readsAsNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+$"));
    return number.match(text).hasMatch();
}

QString withoutQuotes(QString text)
{
    // Every single quote goes, not only enclosing ones: "'a'b'" becomes "ab".
    TriggerFunctions::ReplaceAll(text, QStringLiteral("'"), QString());
    return text;
}

void openValueDialog(ValueDialogBase* dialog, ParamLink* link)
{
    dialog->captionParent = link;
    dialog->fParent = link;
    dialog->setTestKey(testKeyOf(link));
    // Question values are filled before presetting, since the preset selects a question from that
    // list.
    if (dialog->Policy().form == ValueForm::QuestionStatement)
        dialog->PopulateQuestionValues();
    PresetValueDialog(*dialog, *link);
    PlaceBeside(dialog, link);
    dialog->show();
}

// Items come from the table and then extraItems; with no item selected, the edit box starts from
// the link's Caption.
void openPicker(const PickerDef& picker, ParamLink* link, const QStringList& extraItems = {},
                UnescapedText::Kind kind = UnescapedText::Kind::Word)
{
    auto* window = new trigPulldownOnly(kind);
    window->captionParent = link;
    window->fParent = link;
    window->TestKey = testKeyOf(link);
    window->setWindowTitle(QLatin1String(picker.title));
    for (const char* item : picker.items) {
        if (item)
            window->tList->addItem(QLatin1String(item));
    }
    window->tList->addItems(extraItems);
    window->tList->setCurrentIndex(-1);
    window->tList->setEditText(link->Caption());
    PlaceBeside(window, link);
    window->show();
}

const PickerDef& pickerFor(Opens kind)
{
    for (const PickerDef& picker : Pickers) {
        if (picker.kind == kind)
            return picker;
    }
    return Pickers[0];
}

} // namespace

void OpenIntegerEditor(ParamLink* link)
{
    openValueDialog(new trigInteger, link);
}

void OpenStringEditor(ParamLink* link)
{
    openValueDialog(new trigString, link);
}

void OpenButtonEditor(ParamLink* link)
{
    openValueDialog(new trigButton, link);
}

void OpenBooleanEditor(ParamLink* link)
{
    openValueDialog(new trigBoolean, link);
}

void OpenDialogEditor(ParamLink* link)
{
    openValueDialog(new trigDialog, link);
}

void OpenQuestionEditor(ParamLink* link)
{
    openValueDialog(new trigQuestion, link);
}

void OpenNestedCondition(ParamLink* link, trigMain* editor)
{
    // Nothing opens without an editor; mode 3 makes the dialog return its result to this link.
    if (editor)
        editor->OpenCondition(QString(), storedText(*link), 3, link);
}

void OpenNestedAction(ParamLink* link, trigMain* editor)
{
    if (editor)
        editor->OpenAction2(storedText(*link), 3, link);
}

void PickTrigger(ParamLink* link, const Triggers& triggers)
{
    static constexpr PickerDef TriggerPicker{Opens::TriggerPicker, "Trigger", {"[This Trigger]"}};
    QStringList captions;
    for (const auto& entry : triggers)
        captions.append(entry.item->Caption);
    openPicker(TriggerPicker, link, captions, UnescapedText::Kind::TriggerName);
}

void OpenVariablePicker(ParamLink* link, ParamLink* secondLink, int fVarType)
{
    auto* picker = new trigVariable;
    picker->fParent = link;
    picker->TestKey = testKeyOf(link);
    picker->fParent2 = secondLink;
    picker->ShowWithType(fVarType);
    // secondLink is passed through as fParent2; the edit box starts from the first link's Caption.
    picker->VariableData->setEditText(link->Caption());
    PlaceBeside(picker, link);
}

void OpenVariablesEditor(QWidget* dialog, int typeCode)
{
    QString testKey;
    // A LinkHost dialog gives its test key, a variable picker its own; any other widget gets an
    // empty key.
    if (const auto* host = dynamic_cast<const LinkHost*>(dialog))
        testKey = host->TestKey();
    else if (const auto* picker = qobject_cast<const trigVariable*>(dialog))
        testKey = picker->TestKey;
    auto* editor = new trigVariables(dialog, testKey);
    editor->LinkedToObject = true;
    editor->LinkedType = typeCode;
    editor->show();
}

bool OpenFixed(Opens kind, ParamLink* link)
{
    switch (kind) {
    case Opens::IntegerValue: OpenIntegerEditor(link); return true;
    case Opens::StringValue: OpenStringEditor(link); return true;
    case Opens::BooleanValue: OpenBooleanEditor(link); return true;
    case Opens::ButtonValue: OpenButtonEditor(link); return true;
    case Opens::DialogValue: OpenDialogEditor(link); return true;
    case Opens::QuestionValue: OpenQuestionEditor(link); return true;
    case Opens::ArithmeticOperator:
    case Opens::TextOperator:
    case Opens::NumericOperator:
    case Opens::ShowHide:
    case Opens::EnableDisable:
    case Opens::IgnoreCheck: openPicker(pickerFor(kind), link); return true;
    default: return false;
    }
}

// Works in three tiers: a stored function call wins outright; else the dialog's ValueForm decides
// whether the caption reads as a value; anything else opens on Variable, with the stored text's
// percent signs removed.
void PresetValueDialog(ValueDialogBase& dialog, const ParamLink& link)
{
    using Option = ValueDialogBase::Option;
    const QString caption = link.Caption();
    const QString stored = storedText(link);
    // Decided on the stored form: a shown literal or statement may hold "(" or "%".
    if (isFunctionCall(stored)) {
        dialog.SelectOption(Option::Function);
        dialog.PhraseFunction(stored);
        return;
    }
    const QString typeWord = QLatin1String(dialog.Policy().caption);
    bool value = false;
    QString preset;
    switch (dialog.Policy().form) {
    // Example with type word T: Caption and Tag "12" preset "12"; Caption "Value" or T presets
    // "0"; Caption "%n%" with that stored text gives Variable "n".
    case ValueForm::IntegerLiteral:
        // "Variable" is a placeholder caption, yet it is excluded here, so such a link opens on
        // Variable.
        value = (readsAsNumber(caption) || IsPlaceholderCaption(caption, typeWord)) &&
                caption != QLatin1String("Variable");
        preset = caption == QLatin1String("Value") || caption == typeWord ? QStringLiteral("0") : link.Tag();
        break;
    case ValueForm::StringLiteral:
        // A variable name may hold "'": a stored reference is no literal, whatever its Caption shows.
        value = (IsPlaceholderCaption(caption, typeWord) ||
                 (caption.contains(QLatin1Char('\'')) && !isVariableReference(stored))) &&
                caption != QLatin1String("Variable");
        // Placeholder captions leave the preset empty; otherwise the stored text loses its quotes,
        // e.g. "'Hi'" gives "Hi", before DecodeText is applied.
        if (caption != QLatin1String("Value") && caption != typeWord) {
            preset = withoutQuotes(stored);
            TriggerFunctions::DecodeText(preset);
        }
        break;
    case ValueForm::Preset:
        // Any caption without "%" reads as a value: "Show" gives Value, "%flag%" gives Variable.
        value = (IsPlaceholderCaption(caption, typeWord) || !caption.contains(QLatin1Char('%'))) &&
                caption != QLatin1String("Variable");
        // An untouched link's Tag still holds the placeholder its Caption shows, which is no preset.
        preset = IsPlaceholderCaption(caption, typeWord) ? QString() : withoutQuotes(link.Tag());
        break;
    case ValueForm::QuestionStatement:
        value = (IsPlaceholderCaption(caption, typeWord) || !caption.contains(QLatin1Char('%'))) &&
                caption != QLatin1String("Variable");
        // The value text comes from the question: PresetQuestion selects the key in the list, and
        // only when it fails is the test data's statement written in.
        if (value && !IsPlaceholderCaption(caption, typeWord)) {
            // A question that is gone leaves the list as it was filled.
            const QString key = withoutQuotes(stored);
            if (!dialog.PresetQuestion(key)) {
                if (const auto statement = TestDataClass::GetQuestionStatement(dialog.TestKey(), key))
                    dialog.setValueText(*statement);
            }
        }
        break;
    case ValueForm::None: break;
    }
    if (value) {
        // Question statements were written above, so only the other forms set preset here.
        if (dialog.Policy().form != ValueForm::QuestionStatement)
            dialog.setValueText(preset);
        dialog.SelectOption(Option::Value);
        return;
    }
    dialog.setVariableText(StripPercentSigns(stored));
    dialog.SelectOption(Option::Variable);
}

QString StripPercentSigns(const QString& text)
{
    QString bare = text;
    TriggerFunctions::ReplaceAll(bare, QStringLiteral("%"), QString());
    return bare;
}

bool IsPlaceholderCaption(const QString& text, const QString& typeWord)
{
    // With type word "Integer", both "Integer" and "Value" match, while "0" and "%x%" do not.
    return text == typeWord || text == QLatin1String("Value") || text == QLatin1String("Variable");
}

void PlaceBeside(QWidget* window, const QWidget* link)
{
    const QWidget* holder = link->window();
    // Offsets are converted from twips to pixels and measured from the frame of the top-level
    // window holding the link.
    window->move(holder->frameGeometry().topLeft() + QPoint(qm::twipsToPixels(120), qm::twipsToPixels(360)));
}

} // namespace TriggerFunc_Dialogs
