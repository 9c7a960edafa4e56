/*
 * Qt Test suite for the six value-editor dialogs (integer, string, boolean, button, dialog and
 * question), each opened through a parameter link held by a small host window. Each test sets the
 * link's Caption and Tag, calls an opener, and finds the dialog that appeared. It then drives the
 * dialog's value, variable or function controls and clicks Ok. Finally it checks what the link
 * holds and how often the host was asked to validate. init builds a fresh open test with three
 * variables and three questions plus the host for every test function, and cleanup tears them down
 * and checks the message boxes scripted through m_boxes.
 */
#include "DialogDriver.h"

#include "support/MsgBoxScript.h"
#include "triggers/LinkHost.h"
#include "triggers/TriggerFunc_Dialogs.h"
#include "triggers/trigBoolean.h"
#include "triggers/trigButton.h"
#include "triggers/trigDialog.h"
#include "triggers/trigInteger.h"
#include "triggers/trigPulldownOnly.h"
#include "triggers/trigQuestion.h"
#include "triggers/trigString.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace DialogDriver;

namespace {

// The same key is passed to OpenTest in init and returned by LinkWindow::TestKey, so the host and
// the open test carry one key.
const QString Key = QStringLiteral("Quiz2");

// A window holding one parameter link, as an entry dialog does.
class LinkWindow : public QWidget, public LinkHost {
    Q_OBJECT

public:
    // Creates the link with an empty Caption and names it "Probe". The window is moved to (100,
    // 100) and shown so that its frame geometry is real, since startingOption checks the dialog's
    // position against it.
    LinkWindow()
    {
        link = new ParamLink(QString(), this);
        link->setObjectName(QStringLiteral("Probe"));
        move(100, 100);
        show();
    }
    // Returns the shared Key, the same value init gives to OpenTest.
    QString TestKey() const override { return Key; }
    // Counts the calls. Tests expect exactly 1 after an accepted Ok and 0 after a refused one.
    void ValidateParameters() override { ++validations; }

    // Tests set its Caption and Tag before each opener call, through openOn, and read both back
    // after Ok.
    ParamLink* link;
    int validations = 0;
};

using Opener = void (*)(ParamLink*);

// The openers of the six value dialogs, as the data tables name them.
const Opener OpenInteger = &TriggerFunc_Dialogs::OpenIntegerEditor;
// Each opener takes the link the dialog edits. Putting them in Opener constants lets the data
// tables carry them as a column.
const Opener OpenString = &TriggerFunc_Dialogs::OpenStringEditor;
const Opener OpenBoolean = &TriggerFunc_Dialogs::OpenBooleanEditor;
const Opener OpenButton = &TriggerFunc_Dialogs::OpenButtonEditor;
const Opener OpenDialog = &TriggerFunc_Dialogs::OpenDialogEditor;
const Opener OpenQuestion = &TriggerFunc_Dialogs::OpenQuestionEditor;

} // namespace

// Registers the function-pointer type with Qt's meta-type system so addColumn<Opener> and
// QFETCH(Opener, ...) can store and fetch it.
Q_DECLARE_METATYPE(Opener)

class tst_valuedialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Run by QtTest before every test function and every data row, so each row starts from a fresh
    // test and host.
    void init();
    // Run by QtTest after every test function and every data row.
    void cleanup();
    void startingOption_data();
    void startingOption();
    void okWrites_data();
    void okWrites();
    void integerBoxTakesDigitsOnly();
    void okFollowsThePlaceholders();
    void nestedStringKeepsItsEscapes();
    void questionValueByPickOrStatement();
    void okRefusesWhatWouldCutTheRecord_data();
    void okRefusesWhatWouldCutTheRecord();
    void okAfterTheLinksWindowClosed();
    void variableOkTakesListedAndTypedNames_data();
    void variableOkTakesListedAndTypedNames();

private:
    // Opens the dialog on the probe link and returns it.
    ValueDialogBase* openOn(Opener opener, const QString& caption, const QString& tag);

    // Holds the variables and questions the dialogs list; replaced in each init.
    std::unique_ptr<OpenTest> m_test;
    std::unique_ptr<LinkWindow> m_host;
    // A test calls expect() before an Ok that should raise a message box; cleanup then verifies
    // what was expected against what was shown.
    MsgBoxScript m_boxes;
};

void tst_valuedialogs::init()
{
    // The three variables give the Variable lists known names such as "Score". The first argument
    // of SetVariable is passed as the test needs it and is not read here.
    m_test = std::make_unique<OpenTest>(Key);
    m_test->variables->SetVariable(2, QStringLiteral("Score"), QStringLiteral("0"));
    m_test->variables->SetVariable(1, QStringLiteral("Name"), QString());
    m_test->variables->SetVariable(2, QStringLiteral("Tries"), QStringLiteral("0"));
    // The two questions sharing the statement "Same" let questionValueByPickOrStatement tell a
    // pick by index from a typed statement.
    m_test->addQuestion(QStringLiteral("Which (planet)?"), QStringLiteral("Q#1"));
    m_test->addQuestion(QStringLiteral("Same"), QStringLiteral("Q#2"));
    m_test->addQuestion(QStringLiteral("Same"), QStringLiteral("Q#3"));
    // Created last, after the test it reports the key of.
    m_host = std::make_unique<LinkWindow>();
}

void tst_valuedialogs::cleanup()
{
    // The host goes first, then any windows still open, then the test; the test is dropped only
    // after closeAll has run.
    m_host.reset();
    closeAll();
    m_test.reset();
    // Runs after teardown so boxes raised while windows close are counted too.
    QUILL_VERIFY_BOXES(m_boxes);
}

// Snapshotting the open ValueDialogBase windows before the opener runs lets newWindow return only
// the dialog this call opened. A dialog a refused Ok left visible is then not mistaken for it.
ValueDialogBase* tst_valuedialogs::openOn(Opener opener, const QString& caption, const QString& tag)
{
    m_host->link->setCaption(caption);
    m_host->link->setTag(tag);
    const auto before = openWindows<ValueDialogBase>();
    opener(m_host->link);
    return newWindow<ValueDialogBase>(before);
}

// Columns: the opener, the link's Caption and Tag before opening, the option the dialog should
// start on, and the text that option's box should show.
void tst_valuedialogs::startingOption_data()
{
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("text");

    using O = ValueDialogBase::Option;
    QTest::newRow("integer default") << OpenInteger << "Integer"
                                     << "Integer" << int(O::Value) << "0";
    // With an empty Tag, the Caption "Value" opens the value box at "0", while the next row's
    // Caption "1" opens it empty.
    QTest::newRow("arithmetic first operand") << OpenInteger << "Value"
                                              << "" << int(O::Value) << "0";
    QTest::newRow("arithmetic second operand") << OpenInteger << "1"
                                               << "" << int(O::Value) << "";
    QTest::newRow("integer literal") << OpenInteger << "-12"
                                     << "-12" << int(O::Value) << "-12";
    QTest::newRow("integer variable") << OpenInteger << "%Score%"
                                      << "%Score%" << int(O::Variable) << "Score";
    QTest::newRow("integer placeholder variable") << OpenInteger << "Variable"
                                                  << "Variable" << int(O::Variable) << "Variable";
    // An empty Caption with an empty Tag starts on Variable with an empty name, unlike the
    // placeholder rows that start on Value.
    QTest::newRow("integer confirmed empty") << OpenInteger << ""
                                             << "" << int(O::Variable) << "";
    QTest::newRow("integer function") << OpenInteger << "Max(1,%Score%)"
                                      << "Max(1,%Score%)" << int(O::Function) << "Math - Max";
    // The Tag holds the escaped, quoted form while the value box shows the Caption's text without
    // its quotes.
    QTest::newRow("string literal") << OpenString << "'a, (b)'"
                                    << "'a%70 %61b%60'" << int(O::Value) << "a, (b)";
    QTest::newRow("string apostrophe") << OpenString << "'it's'"
                                       << "'it%67s'" << int(O::Value) << "it's";
    QTest::newRow("string default") << OpenString << "String"
                                    << "String" << int(O::Value) << "";
    // The Caption of a variable named like an escape code is bent; the name comes from the Tag.
    QTest::newRow("string variable like an escape") << OpenString << "\r\nM%"
                                                    << "%CRM%" << int(O::Variable) << "CRM";
    QTest::newRow("string variable with apostrophe") << OpenString << "%Bob's flag%"
                                                     << "%Bob's flag%" << int(O::Variable) << "Bob's flag";
    QTest::newRow("boolean preset") << OpenBoolean << "False"
                                    << "False" << int(O::Value) << "False";
    // The placeholder Caption "Boolean" with an empty Tag starts on Value with an empty box, as
    // does "Value" in the next row.
    QTest::newRow("boolean default") << OpenBoolean << "Boolean"
                                     << "" << int(O::Value) << "";
    QTest::newRow("boolean untouched value") << OpenBoolean << "Value"
                                             << "Value" << int(O::Value) << "";
    // The Tag 'True' is quoted, yet the box shows the bare word from the Caption.
    QTest::newRow("boolean quoted preset") << OpenBoolean << "True"
                                           << "'True'" << int(O::Value) << "True";
    QTest::newRow("button untouched value") << OpenButton << "Value"
                                            << "Value" << int(O::Value) << "";
    QTest::newRow("button preset") << OpenButton << "Skip"
                                   << "Skip" << int(O::Value) << "Skip";
    QTest::newRow("button variable") << OpenButton << "%Btn%"
                                     << "%Btn%" << int(O::Variable) << "Btn";
    QTest::newRow("button function") << OpenButton << "NoButton()"
                                     << "NoButton()" << int(O::Function) << "Constants - No Button Assigned";
    // Unlike the other defaults, the dialog editor starts on Variable and shows the placeholder
    // name itself.
    QTest::newRow("dialog default") << OpenDialog << "Dialog"
                                    << "" << int(O::Variable) << "Dialog";
    QTest::newRow("question with parenthesis") << OpenQuestion << "Which (planet)?"
                                               << "Q#1" << int(O::Value) << "Which (planet)?";
    QTest::newRow("question default") << OpenQuestion << "Question"
                                      << "Question" << int(O::Value) << "";
    // The Tag "Q#9" names none of the three questions added in init, so the value box opens empty.
    QTest::newRow("question gone") << OpenQuestion << "Old one"
                                   << "Q#9" << int(O::Value) << "";
}

void tst_valuedialogs::startingOption()
{
    QFETCH(Opener, opener);
    QFETCH(QString, caption);
    QFETCH(QString, tag);
    QFETCH(int, option);
    QFETCH(QString, text);

    ValueDialogBase* dialog = openOn(opener, caption, tag);
    QVERIFY(dialog);
    QCOMPARE(int(dialog->SelectedOption()), option);
    // Reads the box belonging to the option the row expects, so one column can check any of the
    // three controls.
    const QString shown = option == int(ValueDialogBase::Option::Value)      ? dialog->ValueText()
                          : option == int(ValueDialogBase::Option::Variable) ? dialog->VariableText()
                                                                             : dialog->FunctionText();
    QCOMPARE(shown, text);
    // The dialog opens at the host's frame top-left offset by (8, 24); the host sits at (100, 100)
    // from its constructor.
    QCOMPARE(dialog->pos(), m_host->frameGeometry().topLeft() + QPoint(8, 24));
    // Opened and confirmed without a change, a value the link held stays as it was.
    if (option == int(ValueDialogBase::Option::Function) ||
        (!tag.isEmpty() && caption.contains(QLatin1Char('\'')))) {
        QTest::mouseClick(dialog->Ok, Qt::LeftButton);
        QCOMPARE(m_host->link->Tag(), tag);
    }
}

// Columns: the opener, the option the dialog should end on, the input given to that option, and
// the Caption and Tag the link should hold after Ok.
void tst_valuedialogs::okWrites_data()
{
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tag");

    using O = ValueDialogBase::Option;
    QTest::newRow("integer value") << OpenInteger << int(O::Value) << "30"
                                   << "30"
                                   << "30";
    // The key filter is the value box's only guard: what reaches the box is written as it is.
    QTest::newRow("integer as typed") << OpenInteger << int(O::Value) << "5-3"
                                      << "5-3"
                                      << "5-3";
    QTest::newRow("lone minus") << OpenInteger << int(O::Value) << "-"
                                << "-"
                                << "-";
    QTest::newRow("empty integer") << OpenInteger << int(O::Value) << ""
                                   << ""
                                   << "";
    QTest::newRow("pasted letters") << OpenInteger << int(O::Value) << "12ab"
                                    << "12ab"
                                    << "12ab";
    QTest::newRow("integer variable") << OpenInteger << int(O::Variable) << "Score"
                                      << "%Score%"
                                      << "%Score%";
    // An empty name is still written, as "%%" in both fields.
    QTest::newRow("empty variable name") << OpenInteger << int(O::Variable) << ""
                                         << "%%"
                                         << "%%";
    // A typed name that is not a listed function leaves both Caption and Tag empty.
    QTest::newRow("unknown function") << OpenString << int(O::Function) << "Nope"
                                      << ""
                                      << "";
    QTest::newRow("typed dialog function") << OpenDialog << int(O::Function) << "Typed"
                                           << ""
                                           << "";
    QTest::newRow("integer function") << OpenInteger << int(O::Function) << "Time - Time Left"
                                      << "TimeLeft()"
                                      << "TimeLeft()";
    QTest::newRow("question index") << OpenInteger << int(O::Function) << "Conversion - Get Index of Question"
                                    << "QueTOInt(Question)"
                                    << "QueTOInt(Question)";
    // The Caption wraps the raw input in quotes, while the Tag stores its escaped form.
    QTest::newRow("string literal") << OpenString << int(O::Value) << "a,b;c:'d'\r\ne"
                                    << "'a,b;c:'d'\r\ne'"
                                    << "'a%70b%66c%65%67d%67%CRe'";
    QTest::newRow("empty string") << OpenString << int(O::Value) << ""
                                  << "''"
                                  << "''";
    QTest::newRow("string function") << OpenString << int(O::Function) << "User - Full Username"
                                     << "CurrentUser()"
                                     << "CurrentUser()";
    QTest::newRow("boolean preset") << OpenBoolean << int(O::Value) << "False"
                                    << "False"
                                    << "False";
    QTest::newRow("typed preset") << OpenBoolean << int(O::Value) << "true"
                                  << "true"
                                  << "true";
    QTest::newRow("is correct") << OpenBoolean << int(O::Function) << "If - Question Correct"
                                << "IsCorrect(Question)"
                                << "IsCorrect(Question)";
    QTest::newRow("button preset") << OpenButton << int(O::Value) << "Skip"
                                   << "Skip"
                                   << "Skip";
    QTest::newRow("button clicked") << OpenButton << int(O::Function) << "Event Response - Button Clicked"
                                    << "ButtonClicked()"
                                    << "ButtonClicked()";
    QTest::newRow("dialog function") << OpenDialog << int(O::Function) << "Event Response - Clicked Dialog"
                                     << "ClickedDialog()"
                                     << "ClickedDialog()";
    QTest::newRow("dialog variable") << OpenDialog << int(O::Variable) << "Box"
                                     << "%Box%"
                                     << "%Box%";
    QTest::newRow("next question") << OpenQuestion << int(O::Function) << "Question - Next Question"
                                   << "NextQuestion()"
                                   << "NextQuestion()";
    // The Caption keeps the statement and the Tag names the matching question, "Q#1" from init.
    QTest::newRow("question statement") << OpenQuestion << int(O::Value) << "Which (planet)?"
                                        << "Which (planet)?"
                                        << "Q#1";
}

// Every row starts from the placeholder Caption and Tag "Variable". The row's input then moves the
// dialog to the option under test, which the SelectedOption check confirms.
void tst_valuedialogs::okWrites()
{
    QFETCH(Opener, opener);
    QFETCH(int, option);
    QFETCH(QString, input);
    QFETCH(QString, caption);
    QFETCH(QString, tag);

    ValueDialogBase* dialog = openOn(opener, QStringLiteral("Variable"), QStringLiteral("Variable"));
    QVERIFY(dialog);
    switch (ValueDialogBase::Option(option)) {
    case ValueDialogBase::Option::Value:
        // Emptying the box is a change of it too.
        if (input.isEmpty())
            dialog->setValueText(QStringLiteral("1"));
        dialog->setValueText(input);
        break;
    case ValueDialogBase::Option::Variable:
        dialog->setVariableText(input);
        // Emitting activated(-1) after typing makes the dialog react as to a choice in its
        // variable combo. The tests rely on this to move the selection to Variable.
        Q_EMIT dialog->VariableData->activated(-1);
        break;
    default:
        // A listed function is picked from the combo. Any other text is typed into its edit field
        // after selecting the Function option by hand, since typing alone is not relied on to
        // switch it.
        if (dialog->FunctionData->findText(input) >= 0) {
            choose(dialog->FunctionData, input);
        } else {
            dialog->SelectOption(ValueDialogBase::Option::Function);
            dialog->FunctionData->setEditText(input);
        }
        break;
    }
    QCOMPARE(int(dialog->SelectedOption()), option);
    QVERIFY(dialog->Ok->isEnabled());
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    // Lets the closing of the dialog run before the window list is read.
    settle();
    QVERIFY(openWindows<ValueDialogBase>().isEmpty());
    QCOMPARE(m_host->link->Caption(), caption);
    QCOMPARE(m_host->link->Tag(), tag);
    // Exactly one validation per accepted Ok; refused cases in okRefusesWhatWouldCutTheRecord
    // expect zero.
    QCOMPARE(m_host->validations, 1);
}

void tst_valuedialogs::integerBoxTakesDigitsOnly()
{
    ValueDialogBase* dialog = openOn(&TriggerFunc_Dialogs::OpenIntegerEditor, QStringLiteral("Integer"), {});
    auto* box = qobject_cast<QLineEdit*>(dialog->ValueData);
    QVERIFY(box);
    box->clear();
    // The key filter drops the letters and the dot and keeps digits and the minus: "a1b-2.3"
    // becomes "1-23".
    QTest::keyClicks(box, QStringLiteral("a1b-2.3"));
    QCOMPARE(box->text(), QStringLiteral("1-23"));
    // Backspace removes the trailing 3, leaving "1-2", then Home and Delete remove the leading 1,
    // leaving "-2".
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->text(), QStringLiteral("-2"));
    // Pasted text reaches the box as it is.
    box->selectAll();
    // insert() bypasses the key filter, so the letter survives.
    box->insert(QStringLiteral("x9"));
    QCOMPARE(box->text(), QStringLiteral("x9"));
}

void tst_valuedialogs::okFollowsThePlaceholders()
{
    ValueDialogBase* dialog = openOn(&TriggerFunc_Dialogs::OpenIntegerEditor, QStringLiteral("Integer"), {});
    // Arithmetic disables Ok until its operands are set, and its Operator link starts at "+".
    choose(dialog->FunctionData, QStringLiteral("Arithmetic"));
    QVERIFY(!dialog->Ok->isEnabled());
    QCOMPARE(dialog->Catalogue().Link(QStringLiteral("Operator"))->Caption(), QStringLiteral("+"));

    // The first operand through a nested Integer dialog, the operator through its picker.
    auto before = openWindows<ValueDialogBase>();
    click(dialog->Catalogue().Link(QStringLiteral("Value1")));
    // The Value1 link opens a nested Integer dialog, found by the snapshot taken just before.
    ValueDialogBase* nested = newWindow<ValueDialogBase>(before);
    QCOMPARE(nested->ValueText(), QStringLiteral("0"));
    nested->setValueText(QStringLiteral("7"));
    QTest::mouseClick(nested->Ok, Qt::LeftButton);
    settle();
    // Ok turns on once the first operand is set; the test never touches the second operand, whose
    // "1" appears in the final Tag.
    QVERIFY(dialog->Ok->isEnabled());
    click(dialog->Catalogue().Link(QStringLiteral("Operator")));
    trigPulldownOnly* picker = newWindow<trigPulldownOnly>();
    QCOMPARE(picker->tList->currentText(), QStringLiteral("+"));
    // The picker lists four operators. The edit text "x" is not one of them, yet it is written as
    // the operator.
    QCOMPARE(picker->tList->count(), 4);
    picker->tList->setEditText(QStringLiteral("x"));
    QTest::mouseClick(picker->Ok, Qt::LeftButton);
    settle();

    // Random Number disables Ok until a variable is named, here "Score" through the same
    // activated(-1) path.
    choose(dialog->FunctionData, QStringLiteral("Math - Random Number"));
    QVERIFY(!dialog->Ok->isEnabled());
    dialog->setVariableText(QStringLiteral("Score"));
    Q_EMIT dialog->VariableData->activated(-1);
    QVERIFY(dialog->Ok->isEnabled());

    // Links keep their values across function switches.
    choose(dialog->FunctionData, QStringLiteral("Arithmetic"));
    QVERIFY(dialog->Ok->isEnabled());
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    // The arguments come from the links in order: 7 from the nested dialog, x from the picker, and
    // the untouched 1.
    QCOMPARE(m_host->link->Tag(), QStringLiteral("Arithmetic(7,x,1)"));

    dialog = openOn(&TriggerFunc_Dialogs::OpenIntegerEditor, QStringLiteral("Integer"), {});
    // The help labels follow the chosen function: Label12 names weight or difficulty, and
    // BlankLabel describes the elapsed-time function.
    choose(dialog->FunctionData, QStringLiteral("Question - Weight"));
    QCOMPARE(dialog->Catalogue().Label(QStringLiteral("Label12"))->text(),
             QStringLiteral("Weight for question #"));
    choose(dialog->FunctionData, QStringLiteral("Question - Difficulty"));
    QCOMPARE(dialog->Catalogue().Label(QStringLiteral("Label12"))->text(),
             QStringLiteral("Difficulty for question #"));
    choose(dialog->FunctionData, QStringLiteral("Time - Time Ellapsed"));
    QCOMPARE(dialog->Catalogue().Label(QStringLiteral("BlankLabel"))->text(),
             QStringLiteral("Returns the # of seconds that has ellapsed"));
}

void tst_valuedialogs::nestedStringKeepsItsEscapes()
{
    // The Tag carries an escaped string literal nested inside calls, with variable references
    // inside them.
    const QString call = QStringLiteral("Concatenate('a%70b',Substring(%Name%,1,IntTOStr(%Score%)))");
    ValueDialogBase* dialog = openOn(&TriggerFunc_Dialogs::OpenStringEditor, QStringLiteral("decoded"), call);
    QCOMPARE(dialog->FunctionText(), QStringLiteral("Concatenate Strings"));
    // String1 shows the decoded Caption, while String2 keeps the nested call text as its Tag.
    QCOMPARE(dialog->Catalogue().Link(QStringLiteral("String1"))->Caption(), QStringLiteral("'a,b'"));
    QCOMPARE(dialog->Catalogue().Link(QStringLiteral("String2"))->Tag(),
             QStringLiteral("Substring(%Name%,1,IntTOStr(%Score%))"));
    QVERIFY(dialog->Ok->isEnabled());
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    // Ok writes the Tag back unchanged and builds the Caption from the decoded literal.
    QCOMPARE(m_host->link->Tag(), call);
    QCOMPARE(m_host->link->Caption(),
             QStringLiteral("Concatenate('a,b',Substring(%Name%,1,IntTOStr(%Score%)))"));

    // Substring waits for all three of its links.
    dialog = openOn(&TriggerFunc_Dialogs::OpenStringEditor, QStringLiteral("String"), {});
    choose(dialog->FunctionData, QStringLiteral("Substring"));
    QVERIFY(!dialog->Ok->isEnabled());
}

void tst_valuedialogs::questionValueByPickOrStatement()
{
    ValueDialogBase* dialog =
        openOn(&TriggerFunc_Dialogs::OpenQuestionEditor, QStringLiteral("Question"), {});
    auto* list = qobject_cast<QComboBox*>(dialog->ValueData);
    // One entry per question added in init.
    QCOMPARE(list->count(), 3);
    // Picking the first of two equal statements stores that question.
    choose(list, QStringLiteral("Same"));
    // Choosing "Same" selects index 1, the first of the two equal statements, which Ok stores as
    // Q#2.
    QCOMPARE(list->currentIndex(), 1);
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    QCOMPARE(m_host->link->Tag(), QStringLiteral("Q#2"));
    QCOMPARE(m_host->link->Caption(), QStringLiteral("Same"));

    // Reopened, it shows the question it names.
    dialog = openOn(&TriggerFunc_Dialogs::OpenQuestionEditor, m_host->link->Caption(), m_host->link->Tag());
    // Reopened with Tag "Q#2", the list selects index 1 again rather than the other "Same" entry.
    QCOMPARE(qobject_cast<QComboBox*>(dialog->ValueData)->currentIndex(), 1);
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    QCOMPARE(m_host->link->Tag(), QStringLiteral("Q#2"));

    // A typed statement takes the last question that has it.
    dialog = openOn(&TriggerFunc_Dialogs::OpenQuestionEditor, QStringLiteral("Question"), {});
    // A typed statement matches by text, and among the two matches Ok stores the later one, Q#3.
    dialog->setValueText(QStringLiteral("Same"));
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    QCOMPARE(m_host->link->Tag(), QStringLiteral("Q#3"));
}

// Columns: the opener, the option the input goes to, the input that must be refused, and the
// message box text Ok should raise.
void tst_valuedialogs::okRefusesWhatWouldCutTheRecord_data()
{
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("box");

    using O = ValueDialogBase::Option;
    const QString name =
        QStringLiteral("A variable name must not contain any of , ; : | % ( ) or a line break.");
    const QString word = QStringLiteral("A value must not contain any of , ; : | ( ) or a line break.");
    // Unescaped in the function string: "|" splits the entry list, "|:|" shifts the record's fields,
    // "," and ")" cut the argument list, a line break the record's line.
    QTest::newRow("variable with bar") << OpenInteger << int(O::Variable) << "a|b" << name;
    QTest::newRow("variable with separator") << OpenString << int(O::Variable) << "a|:|b" << name;
    QTest::newRow("variable with comma") << OpenBoolean << int(O::Variable) << "a,b" << name;
    QTest::newRow("variable with parenthesis") << OpenButton << int(O::Variable) << "x)" << name;
    QTest::newRow("variable with colon") << OpenDialog << int(O::Variable) << "a:b" << name;
    QTest::newRow("variable with percent") << OpenQuestion << int(O::Variable) << "a%b" << name;
    QTest::newRow("variable with line break") << OpenInteger << int(O::Variable) << "a\nb" << name;
    QTest::newRow("boolean preset with bar") << OpenBoolean << int(O::Value) << "True|False" << word;
    QTest::newRow("boolean preset with separator") << OpenBoolean << int(O::Value) << "a|:|b" << word;
    QTest::newRow("button preset with comma") << OpenButton << int(O::Value) << "Skip,Next" << word;
    QTest::newRow("button preset with parenthesis") << OpenButton << int(O::Value) << "Next)" << word;
    // Reading the entry back would turn it into "a;b".
    QTest::newRow("boolean preset with colon") << OpenBoolean << int(O::Value) << "a:b" << word;
    QTest::newRow("pasted integer with comma") << OpenInteger << int(O::Value) << "1,2" << word;
    QTest::newRow("pasted integer with semicolon") << OpenInteger << int(O::Value) << "1;2" << word;
    // A statement matching no question in init is refused with its own message.
    QTest::newRow("statement of no question") << OpenQuestion << int(O::Value) << "Nothing like it"
                                              << "No question of the test has this statement.";
}

void tst_valuedialogs::okRefusesWhatWouldCutTheRecord()
{
    QFETCH(Opener, opener);
    QFETCH(int, option);
    QFETCH(QString, input);
    QFETCH(QString, box);

    // Starting from the placeholder "Variable" in both fields lets the checks below see that a
    // refused Ok wrote nothing.
    ValueDialogBase* dialog = openOn(opener, QStringLiteral("Variable"), QStringLiteral("Variable"));
    if (ValueDialogBase::Option(option) == ValueDialogBase::Option::Value) {
        dialog->setValueText(input);
    } else {
        dialog->setVariableText(input);
        Q_EMIT dialog->VariableData->activated(-1);
    }
    QCOMPARE(int(dialog->SelectedOption()), option);
    // Set before the click so the scripted box answers the message Ok raises.
    m_boxes.expect(box);
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    // The refused dialog stays open for the user to correct the input, and the link keeps its
    // starting values.
    QVERIFY(dialog->isVisible());
    QCOMPARE(m_host->link->Caption(), QStringLiteral("Variable"));
    QCOMPARE(m_host->link->Tag(), QStringLiteral("Variable"));
    QCOMPARE(m_host->validations, 0);
}

void tst_valuedialogs::okAfterTheLinksWindowClosed()
{
    ValueDialogBase* dialog = openOn(&TriggerFunc_Dialogs::OpenIntegerEditor, QStringLiteral("Integer"), {});
    dialog->setValueText(QStringLiteral("4"));
    // Destroys the host, and its link with it, while the dialog is still open.
    m_host.reset();
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    // Ok must still close the dialog even though there is no longer a link to write to.
    QVERIFY(openWindows<ValueDialogBase>().isEmpty());
}

// Columns: the opener, the variable name, whether it is chosen from the list or typed, and the
// character the refusal message names.
void tst_valuedialogs::variableOkTakesListedAndTypedNames_data()
{
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("listed");
    // What the message names when the name is refused.
    QTest::addColumn<QString>("refused");
    // Names as the test file's reader registers them, which refuses only what its line cannot
    // carry; a listed name that the entry cannot hold is refused with what it holds.
    QTest::newRow("apostrophe, listed") << OpenBoolean << "Bob's flag" << true << "";
    QTest::newRow("apostrophe, typed") << OpenString << "Bob's flag" << false << "";
    // Listed because the test registered it below, but refused at Ok for the parenthesis, which
    // the message names.
    QTest::newRow("parenthesis, listed") << OpenInteger << "Odd(name)" << true << "(";
    QTest::newRow("colon, listed") << OpenString << "Part:2" << true << ":";
    QTest::newRow("semicolon, listed") << OpenQuestion << "Half;Full" << true << ";";
    // An empty typed name is accepted and written as "%%".
    QTest::newRow("empty, typed") << OpenButton << "" << false << "";
}

void tst_valuedialogs::variableOkTakesListedAndTypedNames()
{
    QFETCH(Opener, opener);
    QFETCH(QString, name);
    QFETCH(bool, listed);
    QFETCH(QString, refused);
    // Registers names holding characters an entry cannot carry so they appear in the Variable
    // list. The first argument differs per name and is not read by this test.
    m_test->variables->SetVariable(3, QStringLiteral("Bob's flag"), QStringLiteral("True"));
    m_test->variables->SetVariable(2, QStringLiteral("Odd(name)"), QStringLiteral("0"));
    m_test->variables->SetVariable(1, QStringLiteral("Part:2"), QString());
    m_test->variables->SetVariable(6, QStringLiteral("Half;Full"), QString());

    ValueDialogBase* dialog = openOn(opener, QStringLiteral("Variable"), QStringLiteral("Variable"));
    if (listed) {
        choose(dialog->VariableData, name);
    } else {
        dialog->setVariableText(name);
        Q_EMIT dialog->VariableData->activated(-1);
    }
    // An empty refused column means the name is accepted, so no box is expected.
    if (!refused.isEmpty()) {
        m_boxes.expect(
            QStringLiteral("The variable name \"") + name + QStringLiteral("\" contains \"") + refused +
            QStringLiteral(
                "\", which a trigger entry cannot hold. Rename the variable, then choose it again."));
    }
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    if (!refused.isEmpty()) {
        QVERIFY(dialog->isVisible());
        QCOMPARE(m_host->link->Caption(), QStringLiteral("Variable"));
        QCOMPARE(m_host->validations, 0);
        return;
    }
    // An accepted name is written between percent signs in both Caption and Tag.
    const QString reference = QLatin1Char('%') + name + QLatin1Char('%');
    QCOMPARE(m_host->link->Caption(), reference);
    QCOMPARE(m_host->link->Tag(), reference);
    QCOMPARE(m_host->validations, 1);

    // Opened again, the link shows the same variable.
    dialog = openOn(opener, reference, reference);
    QCOMPARE(int(dialog->SelectedOption()), int(ValueDialogBase::Option::Variable));
    QCOMPARE(dialog->VariableText(), name);
}

// Creates the application object QtTest needs for widgets and runs the slots, each with init and
// cleanup around it.
QTEST_MAIN(tst_valuedialogs)
#include "tst_valuedialogs.moc"
