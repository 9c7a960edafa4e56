/*
 * Drives the trigger editor's event, condition and action dialogs through their combo boxes, links
 * and Ok buttons, and checks the entries the editor's current trigger stores. init registers a
 * fresh test under Key and a FakeOwner. open() hands records to trigMain::Open through that owner,
 * and cleanup closes every window before releasing both and checking m_boxes. The helpers find the
 * dialog a link click opened by comparing the windows open before and after it, fill it, press Ok
 * and call settle() so deferred deletes run. Stored entries are "description;number;call" texts
 * whose description is escaped.
 */
#include "DialogDriver.h"

#include "support/MsgBoxScript.h"
#include "testedit/TestFile.h"
#include "triggers/TriggerEntry.h"
#include "triggers/trigAction.h"
#include "triggers/trigCondition.h"
#include "triggers/trigDialog.h"
#include "triggers/trigEvent.h"
#include "triggers/trigInteger.h"
#include "triggers/trigMain.h"
#include "triggers/trigPulldownOnly.h"
#include "triggers/trigString.h"
#include "triggers/trigVariable.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

using namespace DialogDriver;

namespace {

// The key under which OpenTest registers the questions and variables and which FakeOwner reports,
// so the editor finds this test's data.
const QString Key = QStringLiteral("Quiz1");

// Gives a value through the Integer or String dialog that a click on the link opens.
void giveValue(ParamLink* link, const QString& text)
{
    // The windows already open are recorded first, so newWindow returns only the dialog this click
    // opened and not one left over from an earlier step.
    const auto before = openWindows<ValueDialogBase>();
    click(link);
    ValueDialogBase* dialog = newWindow<ValueDialogBase>(before);
    QVERIFY(dialog);
    dialog->setValueText(text);
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    // Runs the deferred deletes, so the closed dialog is gone before the next step looks at the
    // open windows.
    settle();
}

void giveVariable(ParamLink* link, const QString& name)
{
    const auto before = openWindows<ValueDialogBase>();
    click(link);
    ValueDialogBase* dialog = newWindow<ValueDialogBase>(before);
    QVERIFY(dialog);
    // After setting the name, VariableData's activated signal is emitted by hand, as a pick from
    // the list would fire it, so the dialog acts on the name before Ok.
    dialog->setVariableText(name);
    Q_EMIT dialog->VariableData->activated(-1);
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
}

// Title and list items are checked only when given. The word is typed into the list's edit field
// rather than chosen by index.
void pickWord(ParamLink* link, const QString& word, const QString& title = {}, const QStringList& items = {})
{
    const auto before = openWindows<trigPulldownOnly>();
    click(link);
    trigPulldownOnly* picker = newWindow<trigPulldownOnly>(before);
    QVERIFY(picker);
    if (!title.isEmpty())
        QCOMPARE(picker->windowTitle(), title);
    if (!items.isEmpty()) {
        QStringList shown;
        for (int i = 0; i < picker->tList->count(); ++i)
            shown << picker->tList->itemText(i);
        QCOMPARE(shown, items);
    }
    picker->tList->setEditText(word);
    QTest::mouseClick(picker->Ok, Qt::LeftButton);
    settle();
}

} // namespace

class tst_entrydialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void newEvents_data();
    void newEvents();
    void eventEditKeepsPlaceAndNeverOverwrites();
    void editGoesToTheEntryOpened();
    void eventPresetFromStoredCall();
    void integerComparisonThroughTheLinks();
    void nestedConditionsThroughTheLinks();
    void nestedOkAfterTheParentClosed();
    void actionRoundTrip_data();
    void actionRoundTrip();
    void setVariableOpensByTheVariablesType();
    void buttonModePickerFollowsTheAction();
    void okWithoutAFunctionIsIgnored();
    void staleTriggerStoresNothing();
    void triggerPickerListsEveryTrigger();
    void pickedNamesReadBack_data();
    void pickedNamesReadBack();
    void booleanComparisonValueStartsWithoutAPreset();

private:
    // Stores the records as the owner's trigger data before Open, so the editor loads them from
    // the owner.
    trigMain* open(const QStringList& records);
    // Opens the event dialog on an entry of the trigger on display, as a double click does.
    static trigEvent* editEvent(trigMain* editor, const QString& key);

    std::unique_ptr<OpenTest> m_test;
    std::unique_ptr<FakeOwner> m_owner;
    // Message boxes a case expects; cleanup verifies that each expected box appeared.
    MsgBoxScript m_boxes;
};

void tst_entrydialogs::init()
{
    // OpenTest first removes anything left under Key, so each case starts from an empty registry.
    m_test = std::make_unique<OpenTest>(Key);
    m_owner = std::make_unique<FakeOwner>(Key);
}

void tst_entrydialogs::cleanup()
{
    // The editor holds a reference to m_owner, so all windows are closed and deleted before the
    // owner and test are released.
    closeAll();
    m_owner.reset();
    m_test.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

trigMain* tst_entrydialogs::open(const QStringList& records)
{
    m_owner->data = records;
    return trigMain::Open(qm::WindowRef<TriggerOwner>(m_owner.get()));
}

trigEvent* tst_entrydialogs::editEvent(trigMain* editor, const QString& key)
{
    // Returns null when the key has no node in the tree. Otherwise the double-clicked node's
    // dialog is found by comparing the windows before and after.
    const auto before = openWindows<trigEvent>();
    QTreeWidgetItem* node = editor->trigFunctions->Node(key);
    if (!node)
        return nullptr;
    editor->trigFunctions->setCurrentItem(node);
    Q_EMIT editor->trigFunctions->itemDoubleClicked(node, 0);
    return newWindow<trigEvent>(before);
}

void tst_entrydialogs::newEvents_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");
    // okBeforeValue says whether Ok is enabled right after the type is chosen. Types that need a
    // value start with Ok disabled.
    QTest::addColumn<bool>("okBeforeValue");
    QTest::addColumn<QString>("entry");

    QTest::newRow("init") << "Init"
                          << "" << true << "Init;0;Init()";
    QTest::newRow("periodic") << "Time - Periodic Event"
                              << "30" << false << "Time - Every 30 Seconds of time;1;TimePeriodic(30)";
    // Ok is enabled with the placeholder "Question" still in place, and that placeholder is stored
    // as the argument.
    QTest::newRow("question left at its default")
        << "Event - Displaying Question"
        << "" << true << "Event - Displaying Question %67Question%67;9;EventQuestionSeek(Question)";
    // The comma in the value is escaped in both the description and the quoted call argument.
    QTest::newRow("message literal") << "Event - Message Received"
                                     << "hello, world" << false
                                     << "Event - Message Received Contains %67hello%70 world%67;7;"
                                        "EventMessageReceived('hello%70 world')";
    QTest::newRow("html link") << "Event - HTML Code Link Clicked"
                               << "Link" << false
                               << "Event - Code HREF Links to %67Link%67;10;EventHTMLLink('Link')";
}

void tst_entrydialogs::newEvents()
{
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(bool, okBeforeValue);
    QFETCH(QString, entry);

    // The record already holds Init at E.0, so the new event must land at E.1 and bring the count
    // to 2.
    trigMain* editor = open({record(QStringLiteral("A/one"), QStringLiteral("Init;0;Init()"))});
    QTest::mouseClick(editor->NewEvent, Qt::LeftButton);
    trigEvent* dialog = newWindow<trigEvent>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Configure Event"));
    QCOMPARE(dialog->EventCat->currentText(), QStringLiteral("- All"));
    QCOMPARE(dialog->EventType->currentText(), QString());
    // A new event dialog opens with the "- All" category, no type chosen, and ten types listed.
    QCOMPARE(dialog->EventType->count(), 10);

    choose(dialog->EventType, type);
    QCOMPARE(dialog->Ok->isEnabled(), okBeforeValue);
    if (!value.isEmpty()) {
        trigWndFunction* function = dialog->Catalogue().Find(type);
        // Catalogue().Find gives the chosen function, whose first field link opens the value
        // dialog.
        giveValue(function->FieldLink(1), value);
        QVERIFY(dialog->Ok->isEnabled());
    }
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();

    const auto events = editor->CurrentTrigger()->Events;
    QCOMPARE(events->Count(), 2);
    QCOMPARE(events->Item(QStringLiteral("E.1")), entry);
    QTreeWidgetItem* node = editor->trigFunctions->Node(QStringLiteral("E.1"));
    QVERIFY(node);
    // The tree shows the decoded description of the stored entry.
    QCOMPARE(node->text(0), TriggerEntry::DisplayText(entry));
}

void tst_entrydialogs::eventEditKeepsPlaceAndNeverOverwrites()
{
    trigMain* editor =
        open({record(QStringLiteral("A/one"),
                     QStringLiteral("Init;0;Init()|Event - Question Changes;3;EventQuestionChanges()|"
                                    "Event - User Selects Option;4;EventSelectsOption()"))});
    const auto events = editor->CurrentTrigger()->Events;
    trigEvent* dialog = editEvent(editor, QStringLiteral("E.1"));
    QVERIFY(dialog);
    QCOMPARE(dialog->EventType->currentText(), QStringLiteral("Event - Question Changes"));
    choose(dialog->EventType, QStringLiteral("Event - User Finishes Test/Views Score"));
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    // Editing E.1 replaces it in place, so the count stays 3.
    QCOMPARE(events->Count(), 3);
    QCOMPARE(events->Item(QStringLiteral("E.1")),
             QStringLiteral("Event - User Finishes Test/Views Score;6;EventFinishTest()"));
    QCOMPARE(editor->trigFunctions->Node(QStringLiteral("E.1"))->text(0),
             QStringLiteral("Event - User Finishes Test/Views Score"));

    // The entry opened moves while the dialog is open: its edit follows it and overwrites no other.
    dialog = editEvent(editor, QStringLiteral("E.2"));
    // Deleting E.0 shifts the entry opened as E.2 down to E.1. The Ok below must replace that
    // entry, giving [Finishes, Init] rather than overwriting the Finishes entry.
    editor->trigFunctions->setCurrentItem(editor->trigFunctions->Node(QStringLiteral("E.0")));
    QTest::mouseClick(editor->DeleteFunc, Qt::LeftButton);
    QCOMPARE(events->Count(), 2);
    choose(dialog->EventType, QStringLiteral("Init"));
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    QCOMPARE(events->Texts(),
             QStringList({QStringLiteral("Event - User Finishes Test/Views Score;6;EventFinishTest()"),
                          QStringLiteral("Init;0;Init()")}));
    QCOMPARE(editor->trigFunctions->Node(QStringLiteral("E.1"))->text(0), QStringLiteral("Init"));
}

void tst_entrydialogs::editGoesToTheEntryOpened()
{
    trigMain* editor =
        open({record(QStringLiteral("A/one"), QStringLiteral("Init;0;Init()|Event - Question "
                                                             "Changes;3;EventQuestionChanges()"))});
    const auto events = editor->CurrentTrigger()->Events;
    const QString finishes = QStringLiteral("Event - User Finishes Test/Views Score;6;EventFinishTest()");

    // Two dialogs on one entry: each Ok replaces that entry, the last one wins, no copy is added.
    trigEvent* first = editEvent(editor, QStringLiteral("E.1"));
    trigEvent* second = editEvent(editor, QStringLiteral("E.1"));
    // Each double click opens its own dialog, even on the same entry.
    QVERIFY(first && second && first != second);
    choose(first->EventType, QStringLiteral("Event - User Selects Option"));
    QTest::mouseClick(first->Ok, Qt::LeftButton);
    choose(second->EventType, QStringLiteral("Event - User Finishes Test/Views Score"));
    QTest::mouseClick(second->Ok, Qt::LeftButton);
    settle();
    // The first Ok stored Selects Option and the second replaced it, so the list ends as [Init,
    // Finishes] with no extra copy.
    QCOMPARE(events->Texts(), QStringList({QStringLiteral("Init;0;Init()"), finishes}));
    QCOMPARE(editor->trigFunctions->Node(QStringLiteral("E.1"))->text(0),
             QStringLiteral("Event - User Finishes Test/Views Score"));

    // The entry is deleted while its dialog is open: nothing is written, and a box says so.
    trigEvent* dialog = editEvent(editor, QStringLiteral("E.0"));
    // editEvent made E.0 current, so DeleteFunc removes the very entry the dialog is editing.
    QTest::mouseClick(editor->DeleteFunc, Qt::LeftButton);
    choose(dialog->EventType, QStringLiteral("Event - Question Changes"));
    m_boxes.expect(QStringLiteral("The entry no longer exists."));
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    QVERIFY(openWindows<trigEvent>().isEmpty());
    QCOMPARE(events->Texts(), QStringList{finishes});

    // So is an entry whose trigger is deleted.
    dialog = editEvent(editor, QStringLiteral("E.0"));
    // Deleting the only trigger leaves the editor empty while the dialog still refers to one of
    // its entries.
    QTest::mouseClick(editor->DeleteTrigger, Qt::LeftButton);
    QCOMPARE(editor->Trig.Count(), 0);
    m_boxes.expect(QStringLiteral("The entry no longer exists."));
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    QVERIFY(openWindows<trigEvent>().isEmpty());
}

void tst_entrydialogs::eventPresetFromStoredCall()
{
    m_test->addQuestion(QStringLiteral("Which planet?"), QStringLiteral("Q#3"));
    trigMain* editor =
        open({record(QStringLiteral("A/one"), QStringLiteral("x;9;EventQuestionSeek(Q#3)|x;;Nope(1)|"
                                                             "x;9;EventQuestionSeek(Q#9)"))});
    trigEvent* dialog = editEvent(editor, QStringLiteral("E.0"));
    QVERIFY(dialog);
    ParamLink* link = dialog->Catalogue().Link(QStringLiteral("QSeek1"));
    // The link caption shows the question's statement, while Tag keeps the question key that goes
    // into the call.
    QCOMPARE(link->Caption(), QStringLiteral("Which planet?"));
    QCOMPARE(link->Tag(), QStringLiteral("Q#3"));
    QCOMPARE(dialog->EventType->currentText(), QStringLiteral("Event - Displaying Question"));
    QVERIFY(dialog->Catalogue().Frame(QStringLiteral("QSeek"))->isVisible());
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    QCOMPARE(editor->CurrentTrigger()->Events->Item(QStringLiteral("E.0")),
             QStringLiteral("Event - Displaying Question %67Which planet?%67;9;EventQuestionSeek(Q#3)"));

    dialog = editEvent(editor, QStringLiteral("E.1"));
    QVERIFY(dialog);
    // An unknown function name is shown as it stands and the Blank frame is displayed.
    QCOMPARE(dialog->EventType->currentText(), QStringLiteral("Nope"));
    QVERIFY(dialog->Catalogue().Frame(QStringLiteral("Blank"))->isVisible());
    // Nothing names a function: Ok is ignored and the stored entry stays.
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    QVERIFY(dialog->isVisible());
    QCOMPARE(editor->CurrentTrigger()->Events->Item(QStringLiteral("E.1")), QStringLiteral("x;;Nope(1)"));

    // A question that is gone keeps its key.
    dialog = editEvent(editor, QStringLiteral("E.2"));
    QCOMPARE(dialog->Catalogue().Link(QStringLiteral("QSeek1"))->Caption(), QStringLiteral("Q#9"));
}

void tst_entrydialogs::integerComparisonThroughTheLinks()
{
    // Ok stays disabled until all three links (variable, operator and value) are set.
    trigMain* editor = open({record(QStringLiteral("A/one"))});
    QTest::mouseClick(editor->NewCondition, Qt::LeftButton);
    trigCondition* dialog = newWindow<trigCondition>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Configure Condition"));
    choose(dialog->ConditionType, QStringLiteral("Integer Comparison"));
    QVERIFY(!dialog->Ok->isEnabled());

    DialogCatalogue& catalogue = dialog->Catalogue();
    giveVariable(catalogue.Link(QStringLiteral("FuncBoolean_1")), QStringLiteral("Score"));
    pickWord(catalogue.Link(QStringLiteral("FuncBoolean_2")), QStringLiteral("Greater Than"),
             QStringLiteral("Operator"),
             {QStringLiteral("Equals"), QStringLiteral("Not Equal"), QStringLiteral("Greater Than"),
              QStringLiteral("Greater Than or Equal To"), QStringLiteral("Less Than"),
              QStringLiteral("Less Than or Equal To")});
    QVERIFY(!dialog->Ok->isEnabled());
    giveValue(catalogue.Link(QStringLiteral("FuncBoolean_3")), QStringLiteral("10"));
    QVERIFY(dialog->Ok->isEnabled());

    // Another comparison starts again from the defaults, and its operator is a text operator.
    choose(dialog->ConditionType, QStringLiteral("String Comparison"));
    QCOMPARE(catalogue.Link(QStringLiteral("FuncBoolean_2"))->Caption(), QStringLiteral("Equals"));
    pickWord(catalogue.Link(QStringLiteral("FuncBoolean_2")), QStringLiteral("Equals"),
             QStringLiteral("Operator"),
             {QStringLiteral("Equals"), QStringLiteral("Not Equal"), QStringLiteral("Contains"),
              QStringLiteral("Does Not Contain")});
    QVERIFY(openWindows<trigInteger>().isEmpty());
    // For a String Comparison the first link opens the String dialog, not the Integer one.
    click(catalogue.Link(QStringLiteral("FuncBoolean_1")));
    QCOMPARE(openWindows<trigString>().size(), 1);
    openWindows<trigString>().first()->close();
    settle();

    choose(dialog->ConditionType, QStringLiteral("Integer Comparison"));
    giveVariable(catalogue.Link(QStringLiteral("FuncBoolean_1")), QStringLiteral("Score"));
    pickWord(catalogue.Link(QStringLiteral("FuncBoolean_2")), QStringLiteral("Greater Than"));
    giveValue(catalogue.Link(QStringLiteral("FuncBoolean_3")), QStringLiteral("10"));
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    // The % signs are escaped only in the description field. The call keeps the raw %Score%
    // reference, and DisplayText decodes the description for the tree.
    const QString entry = QStringLiteral("If %25Score%25 Greater Than 10;4;CompInt(%Score%,Greater Than,10)");
    QCOMPARE(editor->CurrentTrigger()->Conditions->Texts(), QStringList{entry});
    QCOMPARE(editor->trigFunctions->Node(QStringLiteral("C.0"))->text(0),
             QStringLiteral("If %Score% Greater Than 10"));

    // Reopened, the links show the stored values and Ok stays enabled.
    QTreeWidgetItem* node = editor->trigFunctions->Node(QStringLiteral("C.0"));
    editor->trigFunctions->setCurrentItem(node);
    Q_EMIT editor->trigFunctions->itemDoubleClicked(node, 0);
    dialog = newWindow<trigCondition>();
    QCOMPARE(dialog->ConditionType->currentText(), QStringLiteral("Integer Comparison"));
    // Reopened from the stored call, the operator link shows the stored word and Ok is enabled
    // straight away.
    QCOMPARE(dialog->Catalogue().Link(QStringLiteral("FuncBoolean_2"))->Caption(),
             QStringLiteral("Greater Than"));
    QVERIFY(dialog->Ok->isEnabled());
}

void tst_entrydialogs::nestedConditionsThroughTheLinks()
{
    trigMain* editor = open({record(QStringLiteral("A/one"))});
    QTest::mouseClick(editor->NewCondition, Qt::LeftButton);
    trigCondition* outer = newWindow<trigCondition>();
    outer->move(200, 100);
    // AND needs two operands, so Ok starts disabled.
    choose(outer->ConditionType, QStringLiteral("AND"));
    QVERIFY(!outer->Ok->isEnabled());

    const QStringList operands = {QStringLiteral("CompInt(%Score%,Greater Than,10)"),
                                  QStringLiteral("CompStr(%Name%,Contains,'a%70b')")};
    const QStringList links = {QStringLiteral("FuncAnd1"), QStringLiteral("FuncAnd2")};
    for (int i = 0; i < 2; ++i) {
        const auto before = openWindows<trigCondition>();
        click(outer->Catalogue().Link(links[i]));
        trigCondition* nested = newWindow<trigCondition>(before);
        QVERIFY(nested);
        // Each nested dialog opens offset by (8, 24) from the outer dialog's frame corner, with no
        // type chosen.
        QCOMPARE(nested->pos(), outer->frameGeometry().topLeft() + QPoint(8, 24));
        QCOMPARE(nested->ConditionType->currentText(), QString());
        // PhraseFunction loads the operand call directly. Its Ok writes that call into the outer
        // link's Tag.
        nested->PhraseFunction(operands[i]);
        QTest::mouseClick(nested->Ok, Qt::LeftButton);
        settle();
        QCOMPARE(outer->Catalogue().Link(links[i])->Tag(), operands[i]);
        // Ok becomes enabled only after the second operand is set.
        QCOMPARE(outer->Ok->isEnabled(), i == 1);
    }
    QCOMPARE(outer->Catalogue().Link(QStringLiteral("FuncAnd2"))->Caption(),
             QStringLiteral("CompStr(%Name%,Contains,'a,b')"));
    // Nothing reaches the trigger until the outer dialog's Ok is pressed.
    QCOMPARE(editor->CurrentTrigger()->Conditions->Count(), 0);

    // The nested operand reopens from its Tag, so the escaped comma comes back unchanged.
    const auto before = openWindows<trigCondition>();
    click(outer->Catalogue().Link(QStringLiteral("FuncAnd2")));
    trigCondition* reopened = newWindow<trigCondition>(before);
    // Reopening goes from the escaped Tag, not the decoded caption, so the comma inside the quoted
    // argument survives.
    QCOMPARE(reopened->Catalogue().Link(QStringLiteral("FuncBoolean_3"))->Tag(), QStringLiteral("'a%70b'"));
    reopened->close();
    settle();

    QTest::mouseClick(outer->Ok, Qt::LeftButton);
    settle();
    QCOMPARE(editor->CurrentTrigger()->Conditions->Texts(),
             QStringList{
                 // The description joins the two operand calls with AND, escaped. The call wraps
                 // them in And().
                 QStringLiteral("CompInt%61%25Score%25%70Greater Than%7010%60 AND "
                                "CompStr%61%25Name%25%70Contains%70%67a%70b%67%60;0;"
                                "And(CompInt(%Score%,Greater Than,10),CompStr(%Name%,Contains,'a%70b'))")});
}

void tst_entrydialogs::nestedOkAfterTheParentClosed()
{
    trigMain* editor = open({record(QStringLiteral("A/one"))});
    QTest::mouseClick(editor->NewAction, Qt::LeftButton);
    trigAction* outer = newWindow<trigAction>();
    choose(outer->ActionType, QStringLiteral("If / Then / Else"));
    click(outer->Catalogue().Link(QStringLiteral("FuncIf1")));
    trigCondition* nested = newWindow<trigCondition>();
    QVERIFY(nested);
    nested->PhraseFunction(QStringLiteral("CompInt(%x%,Equals,5)"));
    // The outer action dialog closes before the nested condition's Ok is pressed.
    outer->close();
    settle();
    QTest::mouseClick(nested->Ok, Qt::LeftButton);
    settle();
    // The nested Ok then just closes its dialog. Nothing is stored in either the actions or the
    // conditions.
    QVERIFY(openWindows<trigCondition>().isEmpty());
    QCOMPARE(editor->CurrentTrigger()->actions->Count(), 0);
    QCOMPARE(editor->CurrentTrigger()->Conditions->Count(), 0);
}

void tst_entrydialogs::actionRoundTrip_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("ok");
    // An empty stored value means the call must come back unchanged. Otherwise stored holds the
    // call as the dialog rewrites it.
    QTest::addColumn<QString>("stored");

    QTest::newRow("if with nested escapes")
        << "If(CompInt(%i%,Equals,5),DispMessage('a%70b'),DoNothing())"
        << "If CompInt(%i%,Equals,5) THEN DispMessage('a,b') ELSE DoNothing()" << true << "";
    QTest::newRow("and of two") << "And2(Wait(5),JumpToQuestionIndex(%n%))"
                                << "Wait(5) AND JumpToQuestionIndex(%n%)" << true << "";
    QTest::newRow("set variable") << "SetVar(Score,5)"
                                  << "Set Score = 5" << true << "";
    QTest::newRow("loop without number") << "ForA(1,10,DoNothing())"
                                         << "For Each Loop A from 1 to 10 do DoNothing()" << true << "";
    // With no argument, the description keeps the empty slot as a double space.
    QTest::newRow("empty wait") << "Wait()"
                                << "Wait  Milliseconds." << true << "";
    // The missing last argument is written back as an empty one after a trailing comma.
    QTest::newRow("missing argument")
        << "RunTrig([This Trigger])"
        << "Trigger - Run [This Trigger] ( Conditions)" << true << "RunTrig([This Trigger],)";
    // The slot still holds the placeholder "Integer", so Ok stays disabled and the case stops
    // there.
    QTest::newRow("placeholder kept")
        << "SetCustomButton(Integer,'x')"
        << "Create a custom button in slot #Integer With caption of 'x'" << false << "";
}

void tst_entrydialogs::actionRoundTrip()
{
    QFETCH(QString, call);
    QFETCH(QString, description);
    QFETCH(bool, ok);
    QFETCH(QString, stored);

    // The stored description is "old", so the checked description must be the one Ok computes from
    // the call.
    trigMain* editor = open({record(QStringLiteral("A/one"), {}, {}, QStringLiteral("old;0;") + call)});
    QTreeWidgetItem* node = editor->trigFunctions->Node(QStringLiteral("A.0"));
    editor->trigFunctions->setCurrentItem(node);
    Q_EMIT editor->trigFunctions->itemDoubleClicked(node, 0);
    trigAction* dialog = newWindow<trigAction>();
    QVERIFY(dialog);
    QCOMPARE(dialog->Ok->isEnabled(), ok);
    if (!ok)
        return;
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    const QStringList fields =
        TriggerEntry::Fields(editor->CurrentTrigger()->actions->Item(QStringLiteral("A.0")));
    // Field 2 of the stored entry is the call and field 0 is the escaped description.
    QCOMPARE(fields.value(2), stored.isEmpty() ? call : stored);
    QCOMPARE(TriggerEntry::DisplayText(fields.value(0)), description);
    QCOMPARE(editor->trigFunctions->Node(QStringLiteral("A.0"))->text(0), description);
}

void tst_entrydialogs::setVariableOpensByTheVariablesType()
{
    // Score is set with type 2 and Box with type 5. The picker must list both.
    m_test->variables->SetVariable(2, QStringLiteral("Score"), QStringLiteral("0"));
    m_test->variables->SetVariable(5, QStringLiteral("Box"), QString());
    trigMain* editor = open({record(QStringLiteral("A/one"))});
    QTest::mouseClick(editor->NewAction, Qt::LeftButton);
    trigAction* dialog = newWindow<trigAction>();
    choose(dialog->ActionType, QStringLiteral("Set Variable"));
    ParamLink* target = dialog->Catalogue().Link(QStringLiteral("SetVariable_1"));
    ParamLink* value = dialog->Catalogue().Link(QStringLiteral("SetVariable_2"));
    // The value link stays disabled until a target variable is chosen.
    QVERIFY(!value->isEnabled());

    click(target);
    trigVariable* picker = newWindow<trigVariable>();
    QVERIFY(picker);
    QCOMPARE(picker->VariableData->count(), 2);
    QCOMPARE(picker->VariableData->currentText(), QStringLiteral("Variable"));
    picker->VariableData->setEditText(QStringLiteral("Box"));
    QTest::mouseClick(picker->Ok, Qt::LeftButton);
    settle();
    QCOMPARE(target->Tag(), QStringLiteral("Box"));
    QVERIFY(value->isEnabled());
    // A Dialog variable gets a Dialog value.
    click(value);
    // Box, a type 5 variable, opens the Dialog value window for its value.
    QCOMPARE(openWindows<trigDialog>().size(), 1);
    openWindows<trigDialog>().first()->close();
    settle();

    click(target);
    picker = newWindow<trigVariable>();
    picker->VariableData->setEditText(QStringLiteral("Score"));
    QTest::mouseClick(picker->Ok, Qt::LeftButton);
    settle();
    // The value dialog for Box was closed without a value, so after switching the target to Score
    // Ok is disabled until a value is given.
    QVERIFY(!dialog->Ok->isEnabled());
    giveValue(value, QStringLiteral("5"));
    QVERIFY(dialog->Ok->isEnabled());
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    // The "=" in the description is escaped; the call keeps plain arguments.
    QCOMPARE(editor->CurrentTrigger()->actions->Texts(),
             QStringList{QStringLiteral("Set Score %3D 5;1;SetVar(Score,5)")});
}

void tst_entrydialogs::buttonModePickerFollowsTheAction()
{
    trigMain* editor = open({record(QStringLiteral("A/one"))});
    QTest::mouseClick(editor->NewAction, Qt::LeftButton);
    trigAction* dialog = newWindow<trigAction>();
    choose(dialog->ActionType, QStringLiteral("Button State"));
    pickWord(dialog->Catalogue().Link(QStringLiteral("FuncButton1")), QStringLiteral("Disable"),
             QStringLiteral("Enable/Disable"), {QStringLiteral("Enable"), QStringLiteral("Disable")});
    choose(dialog->ActionType, QStringLiteral("Button Visibility"));
    // Switching the action resets the mode link to that action's default caption.
    QCOMPARE(dialog->Catalogue().Link(QStringLiteral("FuncButton1"))->Caption(), QStringLiteral("Hide"));
    pickWord(dialog->Catalogue().Link(QStringLiteral("FuncButton1")), QStringLiteral("Show"),
             QStringLiteral("Show/Hide"), {QStringLiteral("Show"), QStringLiteral("Hide")});
    // A typed word that would cut the argument list is refused.
    click(dialog->Catalogue().Link(QStringLiteral("FuncButton1")));
    trigPulldownOnly* picker = newWindow<trigPulldownOnly>();
    picker->tList->setEditText(QStringLiteral("Show,Hide"));
    m_boxes.expect(QStringLiteral("A value must not contain any of , ; : | ( ) or a line break."));
    QTest::mouseClick(picker->Ok, Qt::LeftButton);
    settle();
    // The refused word keeps the picker open and the link keeps its previous Tag.
    QVERIFY(picker->isVisible());
    QCOMPARE(dialog->Catalogue().Link(QStringLiteral("FuncButton1"))->Tag(), QStringLiteral("Show"));
}

void tst_entrydialogs::okWithoutAFunctionIsIgnored()
{
    trigMain* editor = open({record(QStringLiteral("A/one"))});
    QTest::mouseClick(editor->NewAction, Qt::LeftButton);
    trigAction* dialog = newWindow<trigAction>();
    // A new action dialog starts on the Blank frame with Ok enabled.
    QVERIFY(dialog->Ok->isEnabled());
    QVERIFY(dialog->Catalogue().Frame(QStringLiteral("Blank"))->isVisible());
    dialog->ActionType->setEditText(QStringLiteral("Typed"));
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    // A typed name that matches no function makes Ok do nothing: the dialog stays open and no
    // action is stored.
    QVERIFY(dialog->isVisible());
    QCOMPARE(editor->CurrentTrigger()->actions->Count(), 0);
}

void tst_entrydialogs::staleTriggerStoresNothing()
{
    trigMain* editor = open({record(QStringLiteral("A/one")), record(QStringLiteral("A/two"))});
    // "two" is on display; the dialog adds to it even after "one" is deleted and keys move.
    QTest::mouseClick(editor->NewEvent, Qt::LeftButton);
    trigEvent* dialog = newWindow<trigEvent>();
    // The weak_ptr watches the trigger object without keeping it alive.
    const std::weak_ptr<Trigger> two = editor->CurrentTrigger();
    QTreeWidgetItem* first = editor->TriggersList->Node(QStringLiteral("t1"));
    editor->TriggersList->setCurrentItem(first);
    QTest::mouseClick(editor->DeleteTrigger, Qt::LeftButton);
    QCOMPARE(editor->Trig.Count(), 1);
    choose(dialog->EventType, QStringLiteral("Init"));
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    // The dialog stored into the trigger it was opened for, even though deleting the first trigger
    // moved the keys.
    QCOMPARE(two.lock()->Events->Texts(), QStringList{QStringLiteral("Init;0;Init()")});

    // A dialog of a deleted trigger stores nothing and closes.
    QTest::mouseClick(editor->NewEvent, Qt::LeftButton);
    dialog = newWindow<trigEvent>();
    // Deletes the trigger the open dialog belongs to, leaving none.
    editor->TriggersList->setCurrentItem(editor->TriggersList->Node(QStringLiteral("t.1")));
    QTest::mouseClick(editor->DeleteTrigger, Qt::LeftButton);
    QCOMPARE(editor->Trig.Count(), 0);
    choose(dialog->EventType, QStringLiteral("Init"));
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    // The trigger object was released, so neither the dialog nor anything else kept it, and the
    // dialog closed without storing.
    QVERIFY(two.expired());
    QVERIFY(openWindows<trigEvent>().isEmpty());
}

void tst_entrydialogs::triggerPickerListsEveryTrigger()
{
    // A name from an older file that the tree would no longer take is still listed; choosing it is
    // refused at Ok (pickedNamesReadBack).
    trigMain* editor =
        open({record(QStringLiteral("A/Intro, part 2")), record(QStringLiteral("A/Bob's turn"))});
    QTest::mouseClick(editor->NewAction, Qt::LeftButton);
    trigAction* dialog = newWindow<trigAction>();
    choose(dialog->ActionType, QStringLiteral("Trigger - Run Trigger"));
    ParamLink* target = dialog->Catalogue().Link(QStringLiteral("FuncRunTrig1"));
    {
        click(target);
        trigPulldownOnly* picker = newWindow<trigPulldownOnly>();
        QVERIFY(picker);
        QStringList listed;
        for (int i = 0; i < picker->tList->count(); ++i)
            listed << picker->tList->itemText(i);
        // "[This Trigger]" comes first, then every trigger name in record order, including names
        // that contain characters an entry cannot hold.
        QCOMPARE(listed, (QStringList{"[This Trigger]", "Intro, part 2", "Bob's turn"}));
        choose(picker->tList, QStringLiteral("Bob's turn"));
        QTest::mouseClick(picker->Ok, Qt::LeftButton);
        settle();
        QCOMPARE(target->Caption(), QStringLiteral("Bob's turn"));
        QCOMPARE(target->Tag(), QStringLiteral("Bob's turn"));
    }
    // Typed free, a name is held to what the tree takes.
    const auto before = openWindows<trigPulldownOnly>();
    click(target);
    trigPulldownOnly* picker = newWindow<trigPulldownOnly>(before);
    picker->tList->setEditText(QStringLiteral("Outro, part 3"));
    m_boxes.expect(QStringLiteral("A trigger name must not contain any of , ; : | ( ) or a line break."));
    QTest::mouseClick(picker->Ok, Qt::LeftButton);
    // The name typed with a comma is refused: the picker stays open and the Tag keeps "Bob's
    // turn".
    QVERIFY(picker->isVisible());
    QCOMPARE(target->Tag(), QStringLiteral("Bob's turn"));
}

// Each value indexes the uses table in pickedNamesReadBack, so the two orders must match.
enum class NamePicker { Trigger, Variable, StringVariable, IntegerVariable };

void tst_entrydialogs::pickedNamesReadBack_data()
{
    QTest::addColumn<int>("picker");
    QTest::addColumn<QString>("name");
    // What the message names when the name is refused; empty when it is taken.
    QTest::addColumn<QString>("refused");

    struct Name {
        const char* name;
        const char* inTrigger;
        const char* inVariable;
    };
    // Names as older files hold them; only the first of their characters an entry cannot hold is named.
    const Name names[] = {
        {"Intro, part 2", ",", ","},
        {"Intro; part 2", ";", ";"},
        {"Phase 1: start", ":", ":"},
        {"a|b", "|", "|"},
        {"Intro (2)", "(", "("},
        {"Intro 2)", ")", ")"},
        // A link shows its argument decoded, so an escape code would read back as another name.
        {"Save 50%25", "%25", "%"},
        {"100% sure", "", "%"},
        {"Bob's flag", "", ""},
        {"x=y & [z] #1 <b>/c", "", ""},
    };
    const std::pair<NamePicker, const char*> pickers[] = {{NamePicker::Trigger, "trigger"},
                                                          {NamePicker::Variable, "variable picker"},
                                                          {NamePicker::StringVariable, "String variable"},
                                                          {NamePicker::IntegerVariable, "Integer variable"}};
    // Builds one row for each picker and name. The refused column comes from the trigger or
    // variable column, depending on the picker.
    for (const auto& [picker, what] : pickers) {
        for (const Name& name : names) {
            QTest::addRow("%s %s", what, name.name)
                << int(picker) << QString::fromLatin1(name.name)
                << QString::fromLatin1(picker == NamePicker::Trigger ? name.inTrigger : name.inVariable);
        }
    }
}

void tst_entrydialogs::pickedNamesReadBack()
{
    QFETCH(int, picker);
    QFETCH(QString, name);
    QFETCH(QString, refused);

    // The action whose link opens the picker.
    struct Use {
        const char* action;
        const char* link;
    };
    const Use uses[] = {{"Trigger - Run Trigger", "FuncRunTrig1"},
                        {"Set Variable", "SetVariable_1"},
                        {"Set StatusBar Caption", "SetSBCaption1"},
                        {"Wait", "Wait1"}};
    // The row's int picker value selects which action and link open the picker under test.
    const Use use = uses[picker];
    const bool trigger = NamePicker(picker) == NamePicker::Trigger;
    if (!trigger) {
        // String pickers get a type 1 variable. The plain Variable and Integer pickers get type 2.
        const int type = NamePicker(picker) == NamePicker::StringVariable ? 1 : 2;
        m_test->variables->SetVariable(type, name, QStringLiteral("0"));
    }
    QStringList records;
    // For the trigger picker, a trigger carrying the name is recorded ahead of "main", so it
    // appears in the list.
    if (trigger)
        records << record(QStringLiteral("A/") + name);
    records << record(QStringLiteral("A/main"));
    trigMain* editor = open(records);
    QTest::mouseClick(editor->NewAction, Qt::LeftButton);
    trigAction* dialog = newWindow<trigAction>();
    QVERIFY(dialog);
    choose(dialog->ActionType, QLatin1String(use.action));
    ParamLink* target = dialog->Catalogue().Link(QLatin1String(use.link));
    const QString before = target->Caption();
    click(target);
    QDialog* window = nullptr;
    QComboBox* list = nullptr;
    QPushButton* ok = nullptr;
    // Each picker kind has its own window class, list and Ok button.
    if (trigger) {
        if (auto* pulldown = newWindow<trigPulldownOnly>())
            window = pulldown, list = pulldown->tList, ok = pulldown->Ok;
    } else if (NamePicker(picker) == NamePicker::Variable) {
        if (auto* variable = newWindow<trigVariable>())
            window = variable, list = variable->VariableData, ok = variable->Ok;
    } else if (auto* value = newWindow<ValueDialogBase>()) {
        window = value, list = value->VariableData, ok = value->Ok;
    }
    QVERIFY(window);
    choose(list, name);
    if (!refused.isEmpty()) {
        const QString what = QLatin1String(trigger ? "trigger" : "variable");
        // The expected box names the kind, the full name and the first part the entry cannot hold.
        m_boxes.expect(
            QStringLiteral("The %1 name \"%2\" contains \"%3\", which a trigger entry cannot hold. "
                           "Rename the %1, then choose it again.")
                .arg(what, name, refused));
    }
    QTest::mouseClick(ok, Qt::LeftButton);
    settle();
    if (!refused.isEmpty()) {
        // A refused name keeps the picker open and leaves the link caption as it was before.
        QVERIFY(window->isVisible());
        QCOMPARE(target->Caption(), before);
        return;
    }
    if (NamePicker(picker) == NamePicker::Variable)
        giveValue(dialog->Catalogue().Link(QStringLiteral("SetVariable_2")), QStringLiteral("5"));
    const QString caption = target->Caption();
    const QString tag = target->Tag();
    QVERIFY(tag.contains(name));
    QVERIFY(dialog->Ok->isEnabled());
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    const QString written = editor->CurrentTrigger()->actions->Item(QStringLiteral("A.0"));
    editor->close();
    settle();

    // Saved and loaded again as the test editor does, then opened and confirmed unchanged.
    const QString file = TestFile::Compose(TestHeader{}, m_owner->data, *m_test->variables, *m_test->set);
    TestHeader header;
    QStringList lines;
    Questions questions;
    // Clearing the registry first means the parse refills it from the composed file alone, so the
    // name list must be exactly the one name.
    m_test->variables->Clear();
    TestFile::ParseTestFile(file, header, lines, *m_test->variables, questions);
    if (!trigger)
        QCOMPARE(m_test->variables->Names(), QStringList{name});
    // A new editor opened on the parsed trigger lines must show the same Tag and caption. Its Ok
    // must then store the identical entry text.
    trigMain* reopened = open(lines);
    QTreeWidgetItem* node = reopened->trigFunctions->Node(QStringLiteral("A.0"));
    QVERIFY(node);
    reopened->trigFunctions->setCurrentItem(node);
    Q_EMIT reopened->trigFunctions->itemDoubleClicked(node, 0);
    trigAction* again = newWindow<trigAction>();
    QVERIFY(again);
    ParamLink* link = again->Catalogue().Link(QLatin1String(use.link));
    QCOMPARE(link->Tag(), tag);
    QCOMPARE(link->Caption(), caption);
    QTest::mouseClick(again->Ok, Qt::LeftButton);
    settle();
    QCOMPARE(reopened->CurrentTrigger()->actions->Item(QStringLiteral("A.0")), written);
}

void tst_entrydialogs::booleanComparisonValueStartsWithoutAPreset()
{
    m_test->variables->SetVariable(3, QStringLiteral("Flag"), QStringLiteral("False"));
    trigMain* editor = open({record(QStringLiteral("A/one"))});
    QTest::mouseClick(editor->NewCondition, Qt::LeftButton);
    trigCondition* dialog = newWindow<trigCondition>();
    choose(dialog->ConditionType, QStringLiteral("Boolean Comparison"));
    giveVariable(dialog->Catalogue().Link(QStringLiteral("FuncBoolean_1")), QStringLiteral("Flag"));

    ParamLink* value = dialog->Catalogue().Link(QStringLiteral("FuncBoolean_3"));
    // The value link shows the placeholder "Value" rather than the variable's stored False.
    QCOMPARE(value->Caption(), QStringLiteral("Value"));
    const auto before = openWindows<ValueDialogBase>();
    click(value);
    ValueDialogBase* boolean = newWindow<ValueDialogBase>(before);
    QVERIFY(boolean);
    QCOMPARE(boolean->windowTitle(), QStringLiteral("Boolean"));
    // The Boolean dialog opens on the Value option with empty text, so no value is preset.
    QCOMPARE(int(boolean->SelectedOption()), int(ValueDialogBase::Option::Value));
    QCOMPARE(boolean->ValueText(), QString());
    choose(qobject_cast<QComboBox*>(boolean->ValueData), QStringLiteral("True"));
    QTest::mouseClick(boolean->Ok, Qt::LeftButton);
    settle();
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    settle();
    // The chosen True becomes the third argument of the stored CompBool call.
    QCOMPARE(TriggerEntry::Fields(editor->CurrentTrigger()->Conditions->Item(QStringLiteral("C.0"))).value(2),
             QStringLiteral("CompBool(%Flag%,Equals,True)"));
}

QTEST_MAIN(tst_entrydialogs)
#include "tst_entrydialogs.moc"
