/*
 * Drives the variables editor, the integer dialog and the variable picker through their widgets
 * and checks what they leave in the test's variable registry under one test key. Each test starts
 * from a fresh OpenTest and ends by closing every window and checking that exactly the scripted
 * message boxes appeared. The local helpers fill the editor's three boxes and click Add, and
 * flatten either the editor's tree or the registry into "name|type|value" strings so that one
 * comparison checks order, types and values together. A LinkWindow stands in for the object whose
 * parameter links the picker and dialogs write to.
 */
#include "DialogDriver.h"

#include "support/MsgBoxScript.h"
#include "triggers/LinkHost.h"
#include "triggers/TriggerFunc_Dialogs.h"
#include "triggers/trigInteger.h"
#include "triggers/trigVariable.h"
#include "triggers/trigVariables.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

using namespace DialogDriver;

namespace {

// Shared by OpenTest, every editor and LinkWindow::TestKey, so all the windows in a test reach the
// same registry.
const QString Key = QStringLiteral("Quiz3");

// Host for two parameter links. The value link starts disabled so that the picker can be seen
// enabling it, and validations counts each ValidateParameters call.
class LinkWindow : public QWidget, public LinkHost {
    Q_OBJECT

public:
    LinkWindow()
    {
        target = new ParamLink(QStringLiteral("Variable"), this);
        value = new ParamLink(QStringLiteral("Value"), this);
        value->setEnabled(false);
        show();
    }
    QString TestKey() const override { return Key; }
    void ValidateParameters() override { ++validations; }

    ParamLink* target;
    ParamLink* value;
    int validations = 0;
};

// Reads only top-level rows, joining the name, type and value columns with '|'; an empty type
// column shows as "name||value".
QStringList rows(const trigVariables& editor)
{
    QStringList texts;
    for (int i = 0; i < editor.Vars->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = editor.Vars->topLevelItem(i);
        texts << row->text(0) + QLatin1Char('|') + row->text(1) + QLatin1Char('|') + row->text(2);
    }
    return texts;
}

// The type is set as edit text rather than picked from the list, so its spelling reaches the
// editor unchanged: "integer" in lower case is stored with code 0, not 2.
void add(trigVariables& editor, const QString& name, const QString& type, const QString& value)
{
    editor.NewName->setText(name);
    editor.NewType->setEditText(type);
    editor.NewInitValue->setText(value);
    QTest::mouseClick(editor.AddVar, Qt::LeftButton);
}

// Lists the registry in its own order as name, numeric type code and value; a missing type shows
// as -1 and a missing value as empty text.
QStringList registry(const TestVariables& variables)
{
    QStringList texts;
    for (const QString& name : variables.Names())
        texts << name + QLatin1Char('|') + QString::number(variables.VariableType(name).value_or(-1)) +
                     QLatin1Char('|') + variables.VariableValue(name).value_or(QString());
    return texts;
}

} // namespace

// Each slot uses the windows it opens; cleanup closes whatever is left.
class tst_variableseditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void addUpdateAndTypes();
    void refusedNamesAndValues_data();
    void refusedNamesAndValues();
    void closeRebuildsInListOrderAndKeepsOtherEditors();
    void deleteAndTitleBarClose();
    void linkedCloseRefillsTheDialog();
    void pickerWritesTheBareName();
    void listedNamesInTheEditorAndThePicker();

private:
    // Recreated by init for every test, so no variables carry over from one test to the next.
    std::unique_ptr<OpenTest> m_test;
    // Tests call expect() with the text of each message box they provoke, and cleanup checks these
    // expectations.
    MsgBoxScript m_boxes;
};

void tst_variableseditor::init()
{
    m_test = std::make_unique<OpenTest>(Key);
}

void tst_variableseditor::cleanup()
{
    // Windows are closed while the OpenTest under Key still exists, and the test is reset only
    // afterwards.
    closeAll();
    m_test.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

void tst_variableseditor::addUpdateAndTypes()
{
    auto* editor = new trigVariables(nullptr, Key);
    editor->show();
    QCOMPARE(editor->windowTitle(), QStringLiteral("Variables"));
    // Six type choices are offered in the type box.
    QCOMPARE(editor->NewType->count(), 6);
    add(*editor, QStringLiteral("Score"), QStringLiteral("Integer"), QStringLiteral("0"));
    QCOMPARE(rows(*editor), QStringList{QStringLiteral("Score|Integer|0")});
    // A successful add empties the name box for the next entry.
    QCOMPARE(editor->NewName->text(), QString());
    add(*editor, QStringLiteral("score"), QStringLiteral("Integer"), QStringLiteral("5"));
    // One variable: the new spelling wins in the list and in the registry.
    QCOMPARE(rows(*editor), QStringList{QStringLiteral("score|Integer|5")});
    // Integer is stored as type code 2.
    QCOMPARE(registry(*m_test->variables), QStringList{QStringLiteral("score|2|5")});

    // "integer" is not one of the listed spellings, and the registry records code 0 for it.
    add(*editor, QStringLiteral("Lower"), QStringLiteral("integer"), QStringLiteral("1"));
    QCOMPARE(m_test->variables->VariableType(QStringLiteral("Lower")), 0);

    // Button and Dialog disable the value box but keep its text, and Add still stores that text as
    // the value; after the add the box is enabled again.
    editor->NewInitValue->setText(QStringLiteral("kept"));
    editor->NewType->setEditText(QStringLiteral("Button"));
    QVERIFY(!editor->NewInitValue->isEnabled());
    editor->NewType->setEditText(QStringLiteral("Dialog"));
    QVERIFY(!editor->NewInitValue->isEnabled());
    editor->NewName->setText(QStringLiteral("Box"));
    QTest::mouseClick(editor->AddVar, Qt::LeftButton);
    QCOMPARE(m_test->variables->VariableValue(QStringLiteral("Box")), QStringLiteral("kept"));
    QVERIFY(editor->NewInitValue->isEnabled());

    // A row click loads the boxes for an update.
    Q_EMIT editor->Vars->itemClicked(editor->Vars->topLevelItem(0), 0);
    // Row 0 is "score", the lower-case spelling that replaced "Score" above.
    QCOMPARE(editor->NewName->text(), QStringLiteral("score"));
    QCOMPARE(editor->NewType->currentText(), QStringLiteral("Integer"));
    QCOMPARE(editor->NewInitValue->text(), QStringLiteral("5"));

    // Reopened, a code-0 variable shows no type.
    auto* again = new trigVariables(nullptr, Key);
    QVERIFY(rows(*again).contains(QStringLiteral("Lower||1")));
    delete again;
}

void tst_variableseditor::refusedNamesAndValues_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("box");

    // All seven forbidden-name cases share this one message; only an empty name has its own.
    const QString badName =
        QStringLiteral("A variable name must not contain any of , ; : | % ( ) or a line break.");
    const QString badValue = QStringLiteral("An initial value must not contain |:| or a line break.");
    QTest::newRow("empty") << ""
                           << "1" << QStringLiteral("A variable name must not be empty.");
    // Each string holds one forbidden character, and the last holds a CR LF pair.
    for (const char* name : {"a,b", "a|b", "a%b", "f(x)", "a;b", "a:b", "a\r\nb"})
        QTest::newRow(name) << QString::fromLatin1(name) << "1" << badName;
    QTest::newRow("separator in value") << "x"
                                        << "a|:|b" << badValue;
    QTest::newRow("line break in value") << "x"
                                         << "a\nb" << badValue;
}

void tst_variableseditor::refusedNamesAndValues()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, box);

    auto* editor = new trigVariables(nullptr, Key);
    // Set before the add so that the refusal's box is expected.
    m_boxes.expect(box);
    add(*editor, name, QStringLiteral("String"), value);
    // A refused add stores nothing, adds no row and leaves the name in its box to be corrected.
    QCOMPARE(m_test->variables->Count(), 0);
    QCOMPARE(editor->Vars->topLevelItemCount(), 0);
    QCOMPARE(editor->NewName->text(), name);
    // A value may still hold a comma.
    add(*editor, QStringLiteral("ok"), QStringLiteral("String"), QStringLiteral("a,b"));
    QCOMPARE(m_test->variables->VariableValue(QStringLiteral("ok")), QStringLiteral("a,b"));
    delete editor;
}

// Two editors on one key: first updates A, which moves A to the end of the registry, giving B,
// Gone, A; first then deletes its third row, Gone, and second adds New. Close on first rebuilds
// the registry in first's list order (A, B) and keeps New, which first never listed.
void tst_variableseditor::closeRebuildsInListOrderAndKeepsOtherEditors()
{
    m_test->variables->SetVariable(2, QStringLiteral("A"), QStringLiteral("1"));
    m_test->variables->SetVariable(2, QStringLiteral("B"), QStringLiteral("2"));
    m_test->variables->SetVariable(1, QStringLiteral("Gone"), QStringLiteral("x"));
    auto* first = new trigVariables(nullptr, Key);
    auto* second = new trigVariables(nullptr, Key);
    first->show();
    add(*first, QStringLiteral("A"), QStringLiteral("Integer"), QStringLiteral("9"));
    QCOMPARE(m_test->variables->Names(),
             (QStringList{QStringLiteral("B"), QStringLiteral("Gone"), QStringLiteral("A")}));
    // The current item and the selection are both set, so Delete acts on row 2.
    first->Vars->setCurrentItem(first->Vars->topLevelItem(2));
    first->Vars->topLevelItem(2)->setSelected(true);
    QTest::mouseClick(first->Delete, Qt::LeftButton);
    add(*second, QStringLiteral("New"), QStringLiteral("Boolean"), QStringLiteral("True"));

    QTest::mouseClick(first->Cancel, Qt::LeftButton);
    QCOMPARE(registry(*m_test->variables),
             (QStringList{QStringLiteral("A|2|9"), QStringLiteral("B|2|2"), QStringLiteral("New|3|True")}));
    delete second;
}

void tst_variableseditor::deleteAndTitleBarClose()
{
    m_test->variables->SetVariable(2, QStringLiteral("A"), QStringLiteral("1"));
    m_test->variables->SetVariable(2, QStringLiteral("B"), QStringLiteral("2"));
    auto* editor = new trigVariables(nullptr, Key);
    editor->show();
    // With no row selected, Delete removes nothing and the count stays 2.
    QTest::mouseClick(editor->Delete, Qt::LeftButton);
    QCOMPARE(m_test->variables->Count(), 2);
    editor->Vars->topLevelItem(0)->setSelected(true);
    QTest::mouseClick(editor->Delete, Qt::LeftButton);
    QCOMPARE(m_test->variables->Names(), QStringList{QStringLiteral("B")});
    // A is added again after its deletion and goes to the end of the registry.
    add(*editor, QStringLiteral("A"), QStringLiteral("Integer"), QStringLiteral("3"));
    editor->close();
    // Without "Close" the registry keeps the order of registration.
    QCOMPARE(m_test->variables->Names(), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
}

void tst_variableseditor::linkedCloseRefillsTheDialog()
{
    m_test->variables->SetVariable(2, QStringLiteral("Score"), QStringLiteral("0"));
    m_test->variables->SetVariable(1, QStringLiteral("Name"), QString());
    LinkWindow host;
    // The "Integer" caption is set on the target link before the integer editor opens on it.
    host.target->setCaption(QStringLiteral("Integer"));
    TriggerFunc_Dialogs::OpenIntegerEditor(host.target);
    trigInteger* dialog = newWindow<trigInteger>();
    // Only Score is listed: the type-1 variable Name is left out because this dialog lists
    // integers only.
    QCOMPARE(dialog->VariableData->count(), 1);
    QTest::mouseClick(dialog->EditVar, Qt::LeftButton);
    trigVariables* editor = newWindow<trigVariables>();
    QVERIFY(editor);
    QVERIFY(editor->LinkedToObject);
    // An editor opened from the dialog is linked to it with type code 2, the Integer code.
    QCOMPARE(editor->LinkedType, 2);
    add(*editor, QStringLiteral("Tries"), QStringLiteral("Integer"), QStringLiteral("0"));
    // Label is a String, so the refilled list below gains only Tries.
    add(*editor, QStringLiteral("Label"), QStringLiteral("String"), QString());
    dialog->setVariableText(QStringLiteral("typed"));
    QTest::mouseClick(editor->Cancel, Qt::LeftButton);
    QStringList listed;
    for (int i = 0; i < dialog->VariableData->count(); ++i)
        listed << dialog->VariableData->itemText(i);
    QCOMPARE(listed, (QStringList{QStringLiteral("Score"), QStringLiteral("Tries")}));
    // The text typed into the dialog survives the refill.
    QCOMPARE(dialog->VariableText(), QStringLiteral("typed"));

    // The dialog closes before its editor: Close still works.
    QTest::mouseClick(dialog->EditVar, Qt::LeftButton);
    editor = newWindow<trigVariables>();
    // The dialog goes first; settle() runs between the steps before Close is clicked on the
    // orphaned editor, and no variables editor may remain open afterwards.
    dialog->close();
    settle();
    QTest::mouseClick(editor->Cancel, Qt::LeftButton);
    settle();
    QVERIFY(openWindows<trigVariables>().isEmpty());
}

void tst_variableseditor::pickerWritesTheBareName()
{
    m_test->variables->SetVariable(2, QStringLiteral("Score"), QStringLiteral("0"));
    m_test->variables->SetVariable(1, QStringLiteral("Name"), QString());
    LinkWindow host;
    // The third argument is 0, and the picker then lists variables of every type: both Score and
    // the type-1 Name.
    TriggerFunc_Dialogs::OpenVariablePicker(host.target, host.value, 0);
    trigVariable* picker = newWindow<trigVariable>();
    QVERIFY(picker);
    QCOMPARE(picker->windowTitle(), QStringLiteral("Variable"));
    QCOMPARE(picker->VariableData->count(), 2);
    // The entry starts with the target link's own caption, "Variable".
    QCOMPARE(picker->VariableData->currentText(), QStringLiteral("Variable"));
    // The picker opens offset by (8, 24) from the top-left of the host's frame.
    QCOMPARE(picker->pos(), host.frameGeometry().topLeft() + QPoint(8, 24));

    // Edit Variables refills the picker with every type.
    QTest::mouseClick(picker->EditVar, Qt::LeftButton);
    trigVariables* editor = newWindow<trigVariables>();
    add(*editor, QStringLiteral("Flag"), QStringLiteral("Boolean"), QStringLiteral("True"));
    QTest::mouseClick(editor->Cancel, Qt::LeftButton);
    // After Close the picker is refilled from the registry, so Flag brings the count to 3.
    QCOMPARE(picker->VariableData->count(), 3);

    picker->VariableData->setEditText(QStringLiteral("bad,name"));
    m_boxes.expect(QStringLiteral("A variable name must not contain any of , ; : | % ( ) or a line break."));
    QTest::mouseClick(picker->Ok, Qt::LeftButton);
    // A refused name keeps the picker open and writes nothing to the link.
    QVERIFY(picker->isVisible());
    picker->VariableData->setEditText(QStringLiteral("Score"));
    QTest::mouseClick(picker->Ok, Qt::LeftButton);
    // The bare name goes into both the caption and the tag, the disabled value link is enabled,
    // and the host is validated exactly once.
    QCOMPARE(host.target->Caption(), QStringLiteral("Score"));
    QCOMPARE(host.target->Tag(), QStringLiteral("Score"));
    QVERIFY(host.value->isEnabled());
    QCOMPARE(host.validations, 1);
}

void tst_variableseditor::listedNamesInTheEditorAndThePicker()
{
    // As the test file's reader registers them: it refuses only what its line cannot carry.
    m_test->variables->SetVariable(3, QStringLiteral("Bob's flag"), QStringLiteral("True"));
    m_test->variables->SetVariable(2, QStringLiteral("Odd(name)"), QStringLiteral("0"));

    // The editor updates a listed variable under its name and takes an apostrophe in a new one.
    auto* editor = new trigVariables(nullptr, Key);
    // Row 1 is Odd(name); updating a listed variable through a row click raises no name box,
    // although a new name with "(" would be refused.
    Q_EMIT editor->Vars->itemClicked(editor->Vars->topLevelItem(1), 0);
    editor->NewInitValue->setText(QStringLiteral("7"));
    QTest::mouseClick(editor->AddVar, Qt::LeftButton);
    // Button has no value, so the row's value column stays empty.
    add(*editor, QStringLiteral("Ann's turn"), QStringLiteral("Button"), QString());
    QCOMPARE(rows(*editor),
             (QStringList{QStringLiteral("Bob's flag|Boolean|True"), QStringLiteral("Odd(name)|Integer|7"),
                          QStringLiteral("Ann's turn|Button|")}));
    QCOMPARE(m_test->variables->VariableValue(QStringLiteral("Odd(name)")), QStringLiteral("7"));
    delete editor;

    // The picker writes a listed name the entry can hold; one it cannot hold is to be renamed first.
    LinkWindow host;
    TriggerFunc_Dialogs::OpenVariablePicker(host.target, host.value, 0);
    trigVariable* picker = newWindow<trigVariable>();
    QVERIFY(picker);
    choose(picker->VariableData, QStringLiteral("Odd(name)"));
    // A listed name with a forbidden character gets a box naming that character, not the general
    // name message.
    m_boxes.expect(
        QStringLiteral("The variable name \"Odd(name)\" contains \"(\", which a trigger entry cannot "
                       "hold. Rename the variable, then choose it again."));
    QTest::mouseClick(picker->Ok, Qt::LeftButton);
    QVERIFY(picker->isVisible());
    // The tag stays empty after the refusal.
    QCOMPARE(host.target->Tag(), QString());
    choose(picker->VariableData, QStringLiteral("Bob's flag"));
    QTest::mouseClick(picker->Ok, Qt::LeftButton);
    settle();
    QCOMPARE(host.target->Tag(), QStringLiteral("Bob's flag"));
    QCOMPARE(host.target->Caption(), QStringLiteral("Bob's flag"));

    TriggerFunc_Dialogs::OpenVariablePicker(host.target, host.value, 0);
    picker = newWindow<trigVariable>();
    // A typed name that is not listed gets the general message instead.
    picker->VariableData->setEditText(QStringLiteral("Odd(other)"));
    m_boxes.expect(QStringLiteral("A variable name must not contain any of , ; : | % ( ) or a line break."));
    QTest::mouseClick(picker->Ok, Qt::LeftButton);
    QVERIFY(picker->isVisible());
    // Eve's flag is not in the registry; it is written all the same, because the apostrophe is
    // allowed.
    picker->VariableData->setEditText(QStringLiteral("Eve's flag"));
    QTest::mouseClick(picker->Ok, Qt::LeftButton);
    settle();
    QCOMPARE(host.target->Tag(), QStringLiteral("Eve's flag"));
    // Two accepted picks on this host, Bob's flag and Eve's flag, give two validations; the
    // refusals add none.
    QCOMPARE(host.validations, 2);
}

// QTEST_MAIN creates the application and runs each private slot, with init before it and cleanup
// after it.
QTEST_MAIN(tst_variableseditor)
#include "tst_variableseditor.moc"
