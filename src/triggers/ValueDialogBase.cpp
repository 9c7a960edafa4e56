/*
 * Builds a fixed-size dialog in which a function argument is given as a variable, a catalogue
 * function or, depending on the policy's form, a typed number, typed text, a preset word or a
 * question statement. The choices are radio buttons in one exclusive group, and editing or picking
 * in a box checks that box's button. The layout, the kind of value box and the encoding rules all
 * come from the ValuePolicy given at construction. On Ok, Result turns the checked option into a
 * caption and tag, which go to the link held in fParent; that link's host then revalidates its
 * parameters.
 */
#include "triggers/ValueDialogBase.h"

#include "model/Tests.h"
#include "model/TriggerFunctions.h"
#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"
#include "triggers/DialogControls.h"
#include "triggers/TriggerFunc_Dialogs.h"
#include "triggers/UnescapedText.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Geometry is in twips, converted by qm::twipsRect; each option button is 1095 by 315 at the left
// margin, and only its top varies.
QRadioButton* optionButton(QWidget* parent, const char* name, const QString& caption, int top)
{
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(qm::twipsRect(120, top, 1095, 315));
    return button;
}

// The catalogue frame's band; everything below it is placed from FrameTop + FrameHeight = 2775.
constexpr int FrameTop = 960;
constexpr int FrameHeight = 1815;
constexpr int DialogWidth = 5295;

} // namespace

ValueDialogBase::ValueDialogBase(const ValuePolicy& policy) : m_policy(policy)
{
    setObjectName(QLatin1String(policy.objectName));
    setWindowTitle(QLatin1String(policy.caption));
    // The dialog is deleted after it closes, which is why OkClicked copies fParent before calling
    // close().
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    m_options = new QButtonGroup(this);
    Variable = optionButton(this, "Variable", QStringLiteral("Variable"), 120);
    VariableData = exactTextBox(this, "VariableData", qm::twipsRect(1320, 120, 2535, 315));
    EditVar = new QPushButton(QStringLiteral("Edit Variables"), this);
    EditVar->setObjectName(QStringLiteral("EditVar"));
    EditVar->setGeometry(qm::twipsRect(3960, 120, 1215, 315));
    FunctionOpt = optionButton(this, "FunctionOpt", QStringLiteral("Function"), 540);
    FunctionData = exactTextBox(this, "FunctionData", qm::twipsRect(1320, 540, 3855, 315));
    m_options->addButton(Variable);
    m_options->addButton(FunctionOpt);
    // The catalogue builds its frames and links inside this rectangle; its links are connected
    // further down.
    m_catalogue = std::make_unique<DialogCatalogue>(policy.catalogue(), this,
                                                    qm::twipsRect(120, FrameTop, 5055, FrameHeight));

    // bottom tracks the lowest edge so far; with no value row the buttons sit at 2775 + 120.
    int bottom = FrameTop + FrameHeight;
    if (policy.form != ValueForm::None) {
        const int top = bottom + 120;
        const bool preset = policy.form == ValueForm::Preset;
        ValueOpt =
            optionButton(this, "ValueOpt", preset ? QStringLiteral("Preset") : QStringLiteral("Value"), top);
        m_options->addButton(ValueOpt);
        int height = 315;
        // IntegerLiteral and StringLiteral get their own boxes; every other form uses an editable
        // list, which the presets or PopulateQuestionValues fill.
        switch (policy.form) {
        case ValueForm::IntegerLiteral:
            // Only typed keys are filtered; pasted text reaches the box as it is.
            m_valueLine = new QLineEdit(this);
            m_valueLine->installEventFilter(this);
            ValueData = m_valueLine;
            break;
        case ValueForm::StringLiteral:
            m_valueText = new QPlainTextEdit(this);
            m_valueText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            height = 975;
            ValueData = m_valueText;
            break;
        default:
            m_valueList = exactTextBox(this, "ValueData", {});
            ValueData = m_valueList;
            break;
        }
        // Whichever box was made gets the same name and place, so later layout code reaches it
        // through ValueData.
        ValueData->setObjectName(QStringLiteral("ValueData"));
        ValueData->setGeometry(qm::twipsRect(1320, top, 3855, height));
        // With StringLiteral the row starts at 2895 and is 975 high, so bottom is 3870, Ok and
        // Cancel stand at 3990 and the dialog is 4485 twips high.
        bottom = top + height;
    }
    Ok = new QPushButton(QStringLiteral("Ok"), this);
    Ok->setObjectName(QStringLiteral("Ok"));
    Ok->setGeometry(qm::twipsRect(3360, bottom + 120, 855, 375));
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->setGeometry(qm::twipsRect(4320, bottom + 120, 855, 375));
    // With auto-default off, Enter in one of the boxes does not press either button.
    Ok->setAutoDefault(false);
    Cancel->setAutoDefault(false);
    // This leaves 615 twips under the last row: a 120 gap, the 375 button height and a 120 margin.
    setFixedSize(qm::twipsRect(0, 0, DialogWidth, bottom + 615).size());

    // Load: the boxes start empty, which selects the value option where there is one.
    FunctionData->addItems(m_catalogue->OptionTexts());
    // Index -1 plus an empty edit text leaves the box blank instead of showing the first catalogue
    // entry.
    FunctionData->setCurrentIndex(-1);
    FunctionData->setEditText(QString());
    VariableData->setEditText(QString());
    if (m_valueList) {
        for (const char* preset : policy.presets)
            m_valueList->addItem(QLatin1String(preset));
        m_valueList->setCurrentIndex(-1);
    }
    // Once the boxes hold their lists, whose texts must show whole too.
    qm::fitCaptions(*this);
    // Clearing the value here fires no ValueChanged, because the connections are made only further
    // down, so the value option is checked explicitly.
    setValueText(QString());
    if (ValueOpt)
        SelectOption(Option::Value);
    // Starts on the blank frame, which ShowFunctionType also returns to before it shows a
    // function.
    m_catalogue->ShowOnly(m_catalogue->Frame(QStringLiteral("Func_Blank")));

    if (m_valueLine)
        connect(m_valueLine, &QLineEdit::textChanged, this, &ValueDialogBase::ValueChanged);
    if (m_valueText)
        connect(m_valueText, &QPlainTextEdit::textChanged, this, &ValueDialogBase::ValueChanged);
    if (m_valueList) {
        connect(m_valueList, &QComboBox::editTextChanged, this, &ValueDialogBase::ValueChanged);
        // activated also covers picking the entry already shown, which changes no edit text.
        connect(m_valueList, &QComboBox::activated, this, &ValueDialogBase::ValueChanged);
    }
    connect(VariableData, &QComboBox::activated, this, &ValueDialogBase::VariableChosen);
    connect(FunctionData, &QComboBox::activated, this, &ValueDialogBase::FunctionChosen);
    connect(EditVar, &QPushButton::clicked, this,
            [this] { TriggerFunc_Dialogs::OpenVariablesEditor(this, m_policy.typeCode); });
    for (ParamLink* link : m_catalogue->Links())
        connect(link, &ParamLink::Clicked, this, [this, link] { LinkClicked(link); });
    connect(Ok, &QPushButton::clicked, this, &ValueDialogBase::OkClicked);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::close);
}

void ValueDialogBase::setTestKey(const QString& key)
{
    m_testKey = key;
    // The variable list depends on the test, so it is refilled whenever the key changes; the typed
    // text survives the refill.
    RefillVariableList(m_policy.typeCode);
}

bool ValueDialogBase::eventFilter(QObject* watched, QEvent* event)
{
    // Typed characters only: Delete, the arrows and the like carry no text and pass.
    if (watched == m_valueLine && event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        if (!typed.isEmpty()) {
            // Only the first character of the key's text is checked; when NumericKeyFilter leaves
            // the code at 0, returning true drops the key.
            char16_t code = typed.at(0).unicode();
            TriggerFunctions::NumericKeyFilter(code);
            if (code == 0)
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

ValueDialogBase::Option ValueDialogBase::SelectedOption() const
{
    if (Variable->isChecked())
        return Option::Variable;
    if (FunctionOpt->isChecked())
        return Option::Function;
    // ValueOpt is null when the form is None.
    if (ValueOpt && ValueOpt->isChecked())
        return Option::Value;
    return Option::None;
}

void ValueDialogBase::SelectOption(Option option)
{
    switch (option) {
    case Option::Variable: Variable->setChecked(true); break;
    case Option::Function: FunctionOpt->setChecked(true); break;
    case Option::Value:
        if (ValueOpt)
            ValueOpt->setChecked(true);
        break;
    // An exclusive group will not uncheck its last checked button, so exclusivity is lifted while
    // every button is cleared.
    case Option::None:
        m_options->setExclusive(false);
        for (QAbstractButton* button : m_options->buttons())
            button->setChecked(false);
        m_options->setExclusive(true);
        break;
    }
}

QString ValueDialogBase::ValueText() const
{
    if (m_valueLine)
        return m_valueLine->text();
    if (m_valueText) {
        // The codec and the test file know line breaks only as CR LF.
        QString text = m_valueText->toPlainText();
        // For example "a\nb" becomes "a\r\nb"; setValueText turns it back.
        return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    }
    return m_valueList ? m_valueList->currentText() : QString();
}

void ValueDialogBase::setValueText(const QString& text)
{
    if (m_valueLine)
        m_valueLine->setText(text);
    else if (m_valueText)
        m_valueText->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    else if (m_valueList)
        m_valueList->setEditText(text);
}

QString ValueDialogBase::VariableText() const
{
    return VariableData->currentText();
}

void ValueDialogBase::setVariableText(const QString& text)
{
    VariableData->setEditText(text);
}

QString ValueDialogBase::FunctionText() const
{
    return FunctionData->currentText();
}

void ValueDialogBase::RefillVariableList(int typeCode)
{
    // Clearing the list would also clear its edit text, so the shown text is saved and put back
    // after the refill.
    const QString shown = VariableData->currentText();
    QStringList names;
    // A test without variables, or an unknown test key, leaves the list empty.
    if (const auto variables = Tests::Instance().Variables(m_testKey))
        variables->FillVariableList(names, typeCode);
    VariableData->clear();
    VariableData->addItems(names);
    VariableData->setCurrentIndex(-1);
    VariableData->setEditText(shown);
}

void ValueDialogBase::PopulateQuestionValues()
{
    if (!m_valueList)
        return;
    m_valueList->clear();
    // m_questionIds runs parallel to the list items: item i belongs to the question whose id is
    // m_questionIds[i].
    m_questionIds.clear();
    if (const auto set = Tests::Instance().Item(m_testKey)) {
        for (const auto& question : set->NewEnum()) {
            m_valueList->addItem(question->Statement);
            m_questionIds.append(question->UniqID);
        }
    }
    m_valueList->setCurrentIndex(-1);
    m_valueList->setEditText(QString());
}

bool ValueDialogBase::PresetQuestion(const QString& uniqId)
{
    const qsizetype index = m_questionIds.indexOf(uniqId);
    // Also false before PopulateQuestionValues has run, or for an id that is not among the test's
    // questions.
    if (!m_valueList || index < 0)
        return false;
    m_valueList->setCurrentIndex(int(index));
    return true;
}

void ValueDialogBase::ShowFunctionType()
{
    // The frame is reset first, so a text that names no function leaves the frame blank and Ok's
    // state as it was.
    m_catalogue->ShowOnly(m_catalogue->Frame(QStringLiteral("Func_Blank")));
    trigWndFunction* function = m_catalogue->Find(FunctionText());
    if (!function)
        return;
    m_catalogue->ShowFunction(*function);
    if (QLabel* description = m_catalogue->Label(QStringLiteral("BlankLabel")))
        description->setText(function->FunctionOptionDesc2());
    ValidateParameters();
}

void ValueDialogBase::PhraseFunction(const QString& tFunction)
{
    // A call without "(" or without a ")" after it loads as a name outside the catalogue.
    const qsizetype open = tFunction.indexOf(QLatin1Char('('));
    // "Sum(a,b)" is well formed with the name "Sum"; "Sum(" and ")Sum(" are not, and "Sum" has no
    // "(", so its whole text is the name.
    const bool wellFormed = open >= 0 && tFunction.lastIndexOf(QLatin1Char(')')) > open;
    const QString name = open >= 0 ? tFunction.left(open) : tFunction;
    FunctionData->setEditText(name);
    if (trigWndFunction* function = wellFormed ? m_catalogue->Find(name) : nullptr) {
        // Only the first three arguments reach links, argument k going to FieldLink(k).
        const QStringList parts = TriggerFunctions::SplitFunctionString(tFunction, m_policy.cut, 6).arguments;
        // Links without an argument keep what they show.
        for (int k = 1; k <= 3 && k <= parts.size(); ++k) {
            // Tags keep each argument as stored; the captions below get the decoded text.
            if (ParamLink* link = function->FieldLink(k))
                link->setTag(parts.at(k - 1));
        }
        for (int k = 1; k <= 3 && k <= parts.size(); ++k) {
            if (ParamLink* link = function->FieldLink(k)) {
                QString caption = parts.at(k - 1);
                // DecodeText changes its argument in place, so it works on a copy of the part.
                link->setCaption(TriggerFunctions::DecodeText(caption));
            }
        }
        // After loading, the box shows the function's option text in place of the bare name.
        FunctionData->setEditText(function->FunctionOptionDesc());
    }
    ShowFunctionType();
}

void ValueDialogBase::ValidateParameters()
{
    const trigWndFunction* function = m_catalogue->Find(FunctionText());
    // Ok is disabled only while the Function option is checked and the named function lacks
    // parameters; a name outside the catalogue leaves Ok enabled.
    Ok->setEnabled(!(SelectedOption() == Option::Function && function && !function->HasEnoughParameters()));
}

void ValueDialogBase::ValueChanged()
{
    SelectOption(Option::Value);
    // The policy decides whether value and variable edits also reset the function frame or only
    // recheck Ok.
    if (m_policy.valueEventsShowFunction)
        ShowFunctionType();
    else
        ValidateParameters();
}

void ValueDialogBase::VariableChosen()
{
    SelectOption(Option::Variable);
    if (m_policy.valueEventsShowFunction)
        ShowFunctionType();
    else
        ValidateParameters();
}

void ValueDialogBase::FunctionChosen()
{
    SelectOption(Option::Function);
    ShowFunctionType();
}

void ValueDialogBase::LinkClicked(ParamLink* link)
{
    TriggerFunc_Dialogs::OpenFixed(m_catalogue->OpensOf(link), link);
}

QString ValueDialogBase::QuestionIdFor(const QString& statement) const
{
    const auto set = Tests::Instance().Item(m_testKey);
    if (!set)
        return {};
    // A picked entry names its own question, also among questions of the same statement.
    const int index = m_valueList->currentIndex();
    // The picked index counts only while the edit text still equals that item's text; otherwise
    // the typed statement is looked up with FindByStatement.
    if (index >= 0 && index < m_questionIds.size() && m_valueList->itemText(index) == statement)
        return m_questionIds.at(index);
    const auto question = set->FindByStatement(statement);
    return question ? question->UniqID : QString();
}

ValueDialogBase::Outcome ValueDialogBase::Result(QString& caption, QString& tag, QString& refusal) const
{
    // Sets refusal and yields Refused, so each check can return in a single line.
    const auto refuse = [&refusal](const QString& why) {
        refusal = why;
        return Outcome::Refused;
    };
    switch (SelectedOption()) {
    case Option::None: return Outcome::NothingToWrite;
    case Option::Variable:
        if (const auto why = UnescapedText::RefusalOfChoice(*VariableData, UnescapedText::Kind::VariableName))
            return refuse(*why);
        // A variable goes into both caption and tag as its name between "%" marks: "Score" gives
        // "%Score%".
        caption = tag = QLatin1Char('%') + VariableText() + QLatin1Char('%');
        return Outcome::Write;
    case Option::Function:
        // A function list that names no function writes an empty Caption and Tag.
        if (trigWndFunction* function = m_catalogue->Find(FunctionText())) {
            tag = function->FunctionString();
            caption = tag;
            // The caption is decoded only when the policy asks for it; the tag always keeps the
            // function string as FunctionString gives it.
            if (m_policy.decodeFunctionCaption)
                TriggerFunctions::DecodeText(caption);
        }
        return Outcome::Write;
    case Option::Value: break;
    }
    QString text = ValueText();
    switch (m_policy.form) {
    case ValueForm::StringLiteral:
        caption = QLatin1Char('\'') + text + QLatin1Char('\'');
        // Only the tag is encoded; the caption shows the text as typed, CR LF included, and both
        // stand between apostrophes.
        tag = QLatin1Char('\'') + TriggerFunctions::EncodeText(text) + QLatin1Char('\'');
        break;
    case ValueForm::QuestionStatement:
        tag = QuestionIdFor(text);
        // A statement that matches no question is refused, so an empty tag is never written for
        // it.
        if (tag.isEmpty())
            return refuse(QStringLiteral("No question of the test has this statement."));
        caption = text;
        break;
    default:
        // A typed number or preset word stands in the function string as it is.
        if (const auto why = UnescapedText::Refusal(text, UnescapedText::Kind::Word))
            return refuse(*why);
        caption = tag = text;
        break;
    }
    return Outcome::Write;
}

void ValueDialogBase::OkClicked()
{
    QString caption;
    QString tag;
    QString refusal;
    const Outcome outcome = Result(caption, tag, refusal);
    // A refusal keeps the dialog open, so the entry can be corrected.
    if (outcome == Outcome::Refused) {
        qm::MsgBox(refusal, qm::MsgButtons::Ok, qm::MsgIcon::Exclamation);
        return;
    }
    // fParent is copied before close(), which sets the dialog's deletion going.
    ParamLink* link = fParent;
    close();
    // With no link the dialog just closes; NothingToWrite leaves the link's caption and tag as
    // they were, but its host still revalidates.
    if (!link)
        return;
    if (outcome == Outcome::Write) {
        link->setCaption(caption);
        link->setTag(tag);
    }
    if (LinkHost* host = LinkHost::Of(link))
        host->ValidateParameters();
}
