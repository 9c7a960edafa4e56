/*
 * Drives TestEdit, the test editor window, end to end. Each test function writes raw bytes to
 * Tests/<id>.txt under a ConsoleFixture, lists the test, opens it through TestEditorWindows, works
 * its widgets and then checks the question objects, the console's list and database, or the exact
 * bytes a save wrote. QuestionView keys are "q" plus a number, while file IDs are "Q#" plus one;
 * the question helper looks up by key. The Tests singleton holds each open test's quiz, form and
 * variables; cleanup deletes leftover side windows, resets the editor windows and the fixture, and
 * then requires that singleton to be empty. Expected message boxes are queued on m_boxes before
 * the action that raises them.
 */
#include "model/Groups.h"
#include "model/Tests.h"
#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"
#include "server/console/ConsoleActions.h"
#include "server/console/ReportList.h"
#include "storage/QlmDB.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"
#include "support/OtherEditorsFiles.h"
#include "support/WindowChecks.h"
#include "testedit/ConsoleTestEditor.h"
#include "testedit/HTMLPreview.h"
#include "testedit/NewTest.h"
#include "testedit/TestCatalogue.h"
#include "testedit/TestEdit.h"
#include "testedit/TestEditorWindows.h"
#include "testedit/UserSelect.h"
#include "triggers/trigMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Three questions behind a header whose last field, the next ID, is 3: q0 is multiple choice with
// option 1 correct, q1 a fill-in list of x (weight 2) and y (weight 1), and q2 a checkbox list
// whose weight 6 is the sum of its entries' 2 and 4, with p ticked.
const QByteArray Three = "{HEADER}|Three|0|0|0|0|0|0|3\r\n"
                         "Q#0|One|1|1|1||a|b||||0|0|0\r\n"
                         "Q#1|Two|1|1|1||x;2;False<FILL>y;1;False|||||3|0|0\r\n"
                         "Q#2|Three|0|6|1||p;2;True<FILL>q;4;False|||||4|0|0\r\n";

// No questions and one trigger line, its fields separated by "|:|" and its path General/Welcome.
const QByteArray WithTrigger = "{HEADER}|Triggered|0|0|0|0|0|0|0\r\n"
                               "{TRIGGER}|:|General/Welcome|:|Shows a greeting|:|1,1|:||:||:||:|\r\n";

// TestExists asks the console's list of tests, so that list's letter-case rules decide, while
// CreateTest only records the ID.
class Catalogue : public TestCatalogue {
public:
    explicit Catalogue(ServerConsole& console) : m_console(console) {}
    bool TestExists(const QString& testId) const override { return m_console.Tests->hasRow(testId); }
    bool CreateTest(const QString& testId) override
    {
        created.append(testId);
        return true;
    }
    QStringList created;

private:
    ServerConsole& m_console;
};

// While it lives, this thread opens files as an account that a file's mode keeps out, even when
// the tests run as root, who could otherwise read a file that no one has the right to read.
class WithoutOverridingModes {
public:
    // Reads this thread's capability sets into m_saved; if that fails nothing is changed and the
    // destructor restores nothing.
    WithoutOverridingModes()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Version 3 capabilities span two 32-bit words and both DAC capabilities fall in the
        // first, so clearing their bits from its effective set is enough; the permitted set is
        // untouched, which is what lets the destructor raise them again.
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutOverridingModes()
    {
        // Only a lowering that succeeded is undone.
        if (m_lowered)
            syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutOverridingModes(const WithoutOverridingModes&) = delete;
    WithoutOverridingModes& operator=(const WithoutOverridingModes&) = delete;

private:
    // Pid 0 in the header names the calling thread.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

// What a test of the editor does between opening a file and saving it.
enum class Edit {
    // Opened and saved with no edit in between.
    None,
    // A store of the question on display that changes none of its fields: its correct option
    // button is clicked again.
    Store,
    // "x" typed at the end of the question text.
    TypeAtEnd,
    // A line break and "x" typed at the end of the question text.
    TypeLineAtEnd,
    // A line break typed at the start of the question text.
    TypeLineAtStart,
};

} // namespace

// Registers Edit with the meta-type system so it can be a QTest data column and be read with
// QFETCH; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Edit)

namespace {

// Collects the visible top-level widgets of one type; a window that is closed but not yet deleted
// is hidden and so not counted.
template <typename Window> QList<Window*> topLevel()
{
    QList<Window*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
            windows.append(window);
    }
    return windows;
}

} // namespace

class tst_testedit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void opensTheTest();
    void opensOneEditorPerTest();
    void showsListQuestions();
    void showingKeepsStoredValues();
    void surveyRule();
    void typeRuleKeepsCorrectOption();
    void checkboxesWeightIsTheSum();
    void addsQuestions();
    void deletesQuestions();
    void answerList();
    void numberBoxesTakeDigitsOnly();
    void multiLineQuestionText();
    void savesFileAndRow();
    void failedSaveKeepsTheWindow();
    void eachEditorSavesItsOwnVariables();
    void triggerEditorHandOff();
    void savingKeepsOpenTriggerEdits();
    void triggerEditorClosesWithItsTestEditor_data();
    void triggerEditorClosesWithItsTestEditor();
    void expandsQuestionText();
    void staysWithinTheScreenAtLargerFonts_data();
    void staysWithinTheScreenAtLargerFonts();
    void reachesEveryControlWithoutScrolling();
    void opensAuthorisationAndPreview();
    void consoleCreatesAndOpensTests();
    void readsLineEndsOfOtherSystems_data();
    void readsLineEndsOfOtherSystems();
    void readsEveryQuestionOfOtherEditorsFiles_data();
    void readsEveryQuestionOfOtherEditorsFiles();
    void refusesFilesItCannotRead_data();
    void refusesFilesItCannotRead();
    void boxesKeepEveryCharacter_data();
    void boxesKeepEveryCharacter();
    void anEditKeepsTheLineEndsAroundIt_data();
    void anEditKeepsTheLineEndsAroundIt();
    void writesIdsAsRead_data();
    void writesIdsAsRead();
    void keepsQuestionIdsUnique_data();
    void keepsQuestionIdsUnique();

private:
    void writeTest(const QString& testId, const QByteArray& bytes, const QString& name = QString());
    QByteArray fileOf(const QString& testId) const;
    TestEdit* open(const QString& testId);
    static void select(TestEdit* editor, const QString& key);
    static Questions::QuestionPtr question(TestEdit* editor, const QString& key);

    std::unique_ptr<ConsoleFixture> m_fixture;
    std::unique_ptr<Catalogue> m_catalogue;
    std::unique_ptr<Groups> m_groups;
    std::unique_ptr<TestEditorWindows> m_windows;
    MsgBoxScript m_boxes;
};

void tst_testedit::init()
{
    // Fixture, catalogue, groups and editor windows are all new per test function; the catalogue
    // and the windows take the fixture's console by reference, so they are made after it.
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_fixture->error().isEmpty(), qPrintable(m_fixture->error()));
    m_catalogue = std::make_unique<Catalogue>(m_fixture->console());
    m_groups = std::make_unique<Groups>();
    m_windows = std::make_unique<TestEditorWindows>(m_fixture->console(), *m_catalogue, *m_groups);
}

void tst_testedit::cleanup()
{
    // Trigger editors, authorisation dialogs and HTML previews that a test left open are top-level
    // windows nothing else here deletes, so they go first.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<trigMain*>(widget) || qobject_cast<UserSelect*>(widget) ||
            qobject_cast<HTMLPreview*>(widget))
            delete widget;
    }
    // The editor windows go before the fixture whose console they refer to.
    m_windows.reset();
    m_fixture.reset();
    // Every test opened during the function must have left the Tests registry once its windows are
    // gone.
    QCOMPARE(Tests::Instance().Count(), 0);
    QUILL_VERIFY_BOXES(m_boxes);
}

void tst_testedit::writeTest(const QString& testId, const QByteArray& bytes, const QString& name)
{
    // The bytes are written unchanged, so a test can set exact line ends and encodings; addTest
    // then lists the test in the console under the given name.
    QFile file(m_fixture->root().filePath(QStringLiteral("Tests/") + testId + QStringLiteral(".txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    m_fixture->addTest(testId, name);
}

QByteArray tst_testedit::fileOf(const QString& testId) const
{
    QFile file(m_fixture->root().filePath(QStringLiteral("Tests/") + testId + QStringLiteral(".txt")));
    // A missing or unreadable file reads as empty bytes, which no expected file equals.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TestEdit* tst_testedit::open(const QString& testId)
{
    // Can return null when the file cannot be read; for a test already open, the tests expect the
    // same editor back.
    return m_windows->EditTest(testId);
}

void tst_testedit::select(TestEdit* editor, const QString& key)
{
    // Making the row current is what brings its question into the edit boxes.
    editor->QuestionView->setCurrentItem(editor->QuestionView->row(key));
}

Questions::QuestionPtr tst_testedit::question(TestEdit* editor, const QString& key)
{
    // Looks up by list key such as "q0", not by file ID such as "Q#0".
    return editor->QuizObj()->Item(key);
}

void tst_testedit::opensTheTest()
{
    // The header's fields go into TestName, TimeLimit, MustAnswer and the three check boxes; the
    // VARIABLES line declares Score with type 2.
    writeTest(QStringLiteral("T1"),
              "{HEADER}|Capitals Quiz|0|600|1|0|0|1|5\r\n"
              "{VARIABLES}|:|Score,2,0\r\n"
              "Q#0|What is the capital of France?|2|1|1||London|Paris|Berlin|||0|0|0\r\n"
              "Q#1|Tick|0|6|1||a;6;True|||||4|0|0\r\n");
    TestEdit* editor = open(QStringLiteral("T1"));
    QVERIFY(editor);
    QCOMPARE(editor->objectName(), QStringLiteral("TestEdit"));
    QCOMPARE(editor->windowTitle(), QStringLiteral("Test Editor: T1"));
    QCOMPARE(editor->TestName->text(), QStringLiteral("Capitals Quiz"));
    QCOMPARE(editor->TimeLimit->text(), QStringLiteral("600"));
    QCOMPARE(editor->MustAnswer->text(), QStringLiteral("0"));
    QVERIFY(editor->AllowPrevious->isChecked());
    QVERIFY(!editor->DisplayCorrectAnswer->isChecked());
    QVERIFY(editor->AllowOnceOnly->isChecked());
    // The list keys follow the IDs Q#0 and Q#1, and the weight column shows each question's
    // weight.
    QCOMPARE(editor->QuestionView->keys(), (QStringList{"q0", "q1"}));
    QCOMPARE(editor->QuestionView->cell("q0", TestEdit::ColQuestion),
             QStringLiteral("What is the capital of France?"));
    QCOMPARE(editor->QuestionView->cell("q1", TestEdit::ColWeight), QStringLiteral("6"));
    QCOMPARE(editor->QuestionsFrame->title(), QStringLiteral("Questions (Total = 2)"));

    // The first question is on display.
    QCOMPARE(editor->QuestionView->selectedKey(), QStringLiteral("q0"));
    QCOMPARE(editor->QuestionText->toPlainText(), QStringLiteral("What is the capital of France?"));
    QCOMPARE(editor->QuestionType->currentText(), QStringLiteral("Multiple Choice"));
    // The stored answer 2 ticks Option2, the option whose text is empty is expected disabled, and
    // the panel shown follows the type field, 0 here, which shows as Multiple Choice.
    QVERIFY(editor->Option2->isChecked());
    QCOMPARE(editor->Option3Text->text(), QStringLiteral("Berlin"));
    QVERIFY(!editor->Option4->isEnabled());
    QVERIFY(editor->Options_MC->isVisible());
    QVERIFY(!editor->Options_Fill->isVisible());

    // While the editor is open, the registry holds the very quiz object it edits, together with
    // the test's variables.
    QCOMPARE(Tests::Instance().Item(QStringLiteral("T1")), editor->QuizObj());
    QCOMPARE(Tests::Instance().Variables(QStringLiteral("T1"))->VariableType(QStringLiteral("Score")),
             std::optional<int>(2));
}

void tst_testedit::opensOneEditorPerTest()
{
    writeTest(QStringLiteral("T1"), Three);
    // The second EditTest raises the window already open, which logs this warning on the platform
    // the tests run on.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("does not support raise"));
    TestEdit* editor = open(QStringLiteral("T1"));
    QCOMPARE(open(QStringLiteral("T1")), editor);
    // A missing file opens as an empty test with the defaults.
    m_fixture->addTest(QStringLiteral("T2"), QString());
    TestEdit* empty = open(QStringLiteral("T2"));
    QVERIFY(empty != editor);
    QCOMPARE(empty->QuestionsFrame->title(), QStringLiteral("Questions (Total = 0)"));
    QCOMPARE(empty->TimeLimit->text(), QStringLiteral("0"));
    // With no question on display the type box is empty.
    QCOMPARE(empty->QuestionType->currentText(), QString());
    // With no question, edits store nothing.
    empty->QuestionText->setPlainText(QStringLiteral("nowhere"));
    empty->Fill_Add->click();
    QCOMPARE(empty->QuizObj()->Count(), 0);
    empty->close();
    // Closing unregisters T2 once the close is processed, while T1's editor stays registered.
    QTRY_VERIFY(!Tests::Instance().TestForm(QStringLiteral("T2")));
    QVERIFY(Tests::Instance().TestForm(QStringLiteral("T1")));
}

void tst_testedit::showsListQuestions()
{
    writeTest(QStringLiteral("T1"), Three);
    TestEdit* editor = open(QStringLiteral("T1"));
    // Type 3 shows the shared list panel as Fill in the Blank: entries with their weights and no
    // tick boxes.
    select(editor, QStringLiteral("q1"));
    QVERIFY(editor->Options_Fill->isVisible());
    QVERIFY(!editor->Options_MC->isVisible());
    QCOMPARE(editor->Options_Fill->title(), QStringLiteral("Question Options - Fill in the Blank"));
    QCOMPARE(editor->Label12->text(), QStringLiteral("Add Correct Answer"));
    QCOMPARE(editor->Fill_Opts->topLevelItemCount(), 2);
    QCOMPARE(editor->Fill_Opts->topLevelItem(0)->text(0), QStringLiteral("x"));
    QCOMPARE(editor->Fill_Opts->topLevelItem(0)->text(1), QStringLiteral("2"));
    QVERIFY(!editor->Fill_Opts->topLevelItem(0)->data(0, Qt::CheckStateRole).isValid());

    // Type 4 shows the same panel as Checkboxes, ticks taken from the True/False flags, and
    // disables the weight box, since the weight is the entries' sum, here 2 + 4 = 6.
    select(editor, QStringLiteral("q2"));
    QCOMPARE(editor->Options_Fill->title(), QStringLiteral("Question Options - Checkboxes"));
    QCOMPARE(editor->Label12->text(), QStringLiteral("Add Option"));
    QCOMPARE(editor->Fill_Opts->topLevelItem(0)->checkState(0), Qt::Checked);
    QCOMPARE(editor->Fill_Opts->topLevelItem(1)->checkState(0), Qt::Unchecked);
    QCOMPARE(editor->Weight->text(), QStringLiteral("6"));
    QVERIFY(!editor->Weight->isEnabled());
    QVERIFY(!editor->WeightLabel->isEnabled());
}

// Showing a question never changes what a later store writes.
void tst_testedit::showingKeepsStoredValues()
{
    writeTest(QStringLiteral("T1"), "{HEADER}|T|0|0|0|0|0|0|2\r\n"
                                    "Q#0|Fill|1|1|1||x;1;False|||||3|0|0\r\n"
                                    "Q#1|Choose|3|1|1||a|b|c|||0|0|0\r\n"
                                    "Q#2|Tick|0|6|1||p;2;True|||||4|0|0\r\n");
    TestEdit* editor = open(QStringLiteral("T1"));
    // Showing q1 ticks Option3 from its stored answer 3; the text edit then stores the question
    // and the answer is still 3, so showing it rewrote nothing.
    select(editor, QStringLiteral("q1"));
    QVERIFY(editor->Option3->isChecked());
    editor->QuestionText->setPlainText(QStringLiteral("Choose one"));
    QCOMPARE(question(editor, "q1")->CorrectAnswer, qint16(3));
    QCOMPARE(question(editor, "q1")->Statement, QStringLiteral("Choose one"));

    select(editor, QStringLiteral("q2"));
    editor->QuestionText->setPlainText(QStringLiteral("Tick some"));
    // Likewise the Checkboxes question keeps its weight 6 and its packed list as read, while the
    // list row follows the new text.
    QCOMPARE(question(editor, "q2")->Weight(), qint16(6));
    QCOMPARE(question(editor, "q2")->Option1, QStringLiteral("p;2;True"));
    QCOMPARE(editor->QuestionView->cell("q2", TestEdit::ColQuestion), QStringLiteral("Tick some"));
}

void tst_testedit::surveyRule()
{
    writeTest(QStringLiteral("T1"), Three);
    TestEdit* editor = open(QStringLiteral("T1"));
    const auto q0 = question(editor, "q0");
    // A typed weight is stored at once.
    editor->Weight->setText(QStringLiteral("4"));
    QCOMPARE(q0->Weight(), qint16(4));

    // Survey sets the weight to 0 and disables it, clears and disables the option buttons, and
    // stores answer 0 with the survey flag 1.
    editor->Survey->click();
    QCOMPARE(editor->Weight->text(), QStringLiteral("0"));
    QVERIFY(!editor->Weight->isEnabled());
    QVERIFY(!editor->Option1->isChecked() && !editor->Option1->isEnabled());
    QCOMPARE(q0->Weight(), qint16(0));
    QCOMPARE(q0->CorrectAnswer, qint16(0));
    QCOMPARE(q0->SurveyQuestion, qint16(1));

    // A second click ticks Option1 and stores it as the answer, and re-enables the weight box,
    // which keeps the 0 the survey set.
    editor->Survey->click();
    QVERIFY(editor->Option1->isChecked());
    QVERIFY(editor->Weight->isEnabled());
    QCOMPARE(editor->Weight->text(), QStringLiteral("0"));
    QCOMPARE(q0->CorrectAnswer, qint16(1));
    QCOMPARE(q0->SurveyQuestion, qint16(0));
}

void tst_testedit::typeRuleKeepsCorrectOption()
{
    writeTest(QStringLiteral("T1"), Three);
    TestEdit* editor = open(QStringLiteral("T1"));
    const auto q0 = question(editor, "q0");
    editor->Option2->click();
    QCOMPARE(q0->CorrectAnswer, qint16(2));

    // The type box is editable; typed text sets the question's type without adding an item, so the
    // count stays 3.
    QLineEdit* typeBox = editor->QuestionType->lineEdit();
    typeBox->selectAll();
    QTest::keyClicks(typeBox, QStringLiteral("HTML"));
    QCOMPARE(editor->QuestionType->currentText(), QStringLiteral("HTML"));
    QCOMPARE(editor->QuestionType->count(), 3);
    QVERIFY(editor->Options_MC->isVisible());
    QCOMPARE(q0->Qtype, Question::Html);
    // The ticked option survives the change of type.
    QCOMPARE(q0->CorrectAnswer, qint16(2));

    // Letter case counts: "html" is Multiple Choice.
    typeBox->selectAll();
    QTest::keyClicks(typeBox, QStringLiteral("html"));
    QCOMPARE(q0->Qtype, Question::MultipleChoice);
    QCOMPARE(q0->CorrectAnswer, qint16(2));
}

void tst_testedit::checkboxesWeightIsTheSum()
{
    writeTest(QStringLiteral("T1"), Three);
    TestEdit* editor = open(QStringLiteral("T1"));
    select(editor, QStringLiteral("q1"));
    // q1's entries x (2) and y (1) turn into checkboxes: the weight becomes their sum, 3, the
    // answer 0, and both stay unticked because they were stored False.
    editor->QuestionType->setCurrentIndex(editor->QuestionType->findText(QStringLiteral("Checkboxes")));
    const auto q1 = question(editor, "q1");
    QCOMPARE(q1->Qtype, Question::Checkboxes);
    QCOMPARE(editor->Weight->text(), QStringLiteral("3"));
    QCOMPARE(q1->Weight(), qint16(3));
    QCOMPARE(q1->CorrectAnswer, qint16(0));
    QCOMPARE(editor->Fill_Opts->topLevelItem(0)->checkState(0), Qt::Unchecked);

    // Back to Multiple Choice: the packed list shows as option 1, which becomes the correct one.
    editor->QuestionType->setCurrentIndex(editor->QuestionType->findText(QStringLiteral("Multiple Choice")));
    QCOMPARE(editor->Option1Text->text(), QStringLiteral("x;2;False<FILL>y;1;False"));
    QVERIFY(editor->Option1->isChecked());
    QCOMPARE(q1->CorrectAnswer, qint16(1));
}

void tst_testedit::addsQuestions()
{
    writeTest(QStringLiteral("T1"), Three);
    TestEdit* editor = open(QStringLiteral("T1"));
    select(editor, QStringLiteral("q2"));
    // The add goes to the end, not next to the selected q2; the new question takes ID Q#3 from the
    // header's next ID 3, which becomes 4, while its list key is q4.
    editor->AddQuestion->click();
    QCOMPARE(editor->QuestionView->keys(), (QStringList{"q0", "q1", "q2", "q4"}));
    QCOMPARE(editor->QuestionView->selectedKey(), QStringLiteral("q4"));
    QCOMPARE(editor->QuestionView->cell("q4", TestEdit::ColID), QStringLiteral("q4"));
    // An empty statement is listed under a placeholder.
    QCOMPARE(editor->QuestionView->cell("q4", TestEdit::ColQuestion), QStringLiteral("*NEW QUESTION*"));
    QCOMPARE(editor->QuestionsFrame->title(), QStringLiteral("Questions (Total = 4)"));
    const auto added = question(editor, "q4");
    QVERIFY(added);
    QCOMPARE(added->UniqID, QStringLiteral("Q#3"));
    QCOMPARE(added->CorrectAnswer, qint16(1));
    QCOMPARE(added->Weight(), qint16(1));
    QCOMPARE(added->Difficulty(), qint16(1));
    // The test expects a Checkboxes question with answer, weight and difficulty 1, and empty edit
    // boxes.
    QCOMPARE(added->Qtype, Question::Checkboxes);
    QCOMPARE(editor->QuizObj()->NextID, 4);
    QCOMPARE(editor->QuestionText->toPlainText(), QString());
    QCOMPARE(editor->Fill_Opts->topLevelItemCount(), 0);

    // Typing goes into the new question only; q2's statement stays as read.
    QTest::keyClicks(editor->QuestionText, QStringLiteral("New one"));
    QCOMPARE(added->Statement, QStringLiteral("New one"));
    QCOMPARE(editor->QuestionView->cell("q4", TestEdit::ColQuestion), QStringLiteral("New one"));
    QCOMPARE(question(editor, "q2")->Statement, QStringLiteral("Three"));
}

void tst_testedit::deletesQuestions()
{
    writeTest(QStringLiteral("T1"), Three);
    TestEdit* editor = open(QStringLiteral("T1"));
    select(editor, QStringLiteral("q1"));
    // Deleting q1 moves the selection to the row after it, q2, and shows its question.
    editor->DeleteQuestion->click();
    QCOMPARE(editor->QuestionView->keys(), (QStringList{"q0", "q2"}));
    QVERIFY(!question(editor, "q1"));
    QCOMPARE(editor->QuestionView->selectedKey(), QStringLiteral("q2"));
    QCOMPARE(editor->QuestionText->toPlainText(), QStringLiteral("Three"));
    QCOMPARE(editor->QuestionsFrame->title(), QStringLiteral("Questions (Total = 2)"));

    // The last row gives way to the one before it; keys are never used twice.
    editor->DeleteQuestion->click();
    QCOMPARE(editor->QuestionView->selectedKey(), QStringLiteral("q0"));
    editor->AddQuestion->click();
    // With q1 and q2 deleted, the new key is q4 again rather than one of the freed keys.
    QCOMPARE(editor->QuestionView->keys(), (QStringList{"q0", "q4"}));

    // Nothing selected: nothing deleted.
    editor->QuestionView->clearSelection();
    // No row selected, so both questions remain.
    editor->DeleteQuestion->click();
    QCOMPARE(editor->QuizObj()->Count(), 2);
}

void tst_testedit::answerList()
{
    writeTest(QStringLiteral("T1"), Three);
    TestEdit* editor = open(QStringLiteral("T1"));
    // A new question turned into Checkboxes, with an empty list to fill.
    editor->AddQuestion->click();
    editor->QuestionType->setCurrentIndex(editor->QuestionType->findText(QStringLiteral("Checkboxes")));
    const auto q = question(editor, "q4");
    // Types an entry and its weight, then clicks Add.
    const auto add = [editor](const QString& text, const QString& weight) {
        editor->Fill_AddTxt->setText(text);
        editor->Fill_Weight->setText(weight);
        editor->Fill_Add->click();
    };
    add(QStringLiteral("a"), QStringLiteral("2"));
    QCOMPARE(editor->Fill_AddTxt->text(), QString());
    // After an add the text box is emptied and the weight box reset to 1.
    QCOMPARE(editor->Fill_Weight->text(), QStringLiteral("1"));
    // This text holds ';', '<', '>' and '|'; the packed strings below show each of them escaped.
    add(QStringLiteral("b;<FILL>|"), QStringLiteral("1"));
    add(QStringLiteral("c"), QStringLiteral("3"));
    // An entry whose text is in the list already is not added again.
    add(QStringLiteral("c"), QStringLiteral("9"));
    // The second "c" was refused, and the weight is 2 + 1 + 3 = 6.
    QCOMPARE(editor->Fill_Opts->topLevelItemCount(), 3);
    QCOMPARE(q->Weight(), qint16(6));
    QCOMPARE(editor->Weight->text(), QStringLiteral("6"));

    // Ticks are stored when they are set.
    editor->Fill_Opts->topLevelItem(0)->setCheckState(0, Qt::Checked);
    editor->Fill_Opts->topLevelItem(2)->setCheckState(0, Qt::Checked);
    // Each entry packs as text;weight;True or False, the entries joined by <FILL>.
    QCOMPARE(q->Option1, QStringLiteral("a;2;True<FILL>b%66%68FILL%69%64;1;False<FILL>c;3;True"));

    editor->Fill_Opts->clearSelection();
    // With nothing selected Delete removes nothing.
    editor->Fill_Delete->click();
    QCOMPARE(editor->Fill_Opts->topLevelItemCount(), 3);
    editor->Fill_Opts->topLevelItem(2)->setSelected(true);
    editor->Fill_Delete->click();
    // Dropping c takes its 3 off the weight, leaving 3, and the list still shows b's text
    // unescaped.
    QCOMPARE(q->Option1, QStringLiteral("a;2;True<FILL>b%66%68FILL%69%64;1;False"));
    QCOMPARE(q->Weight(), qint16(3));
    QCOMPARE(editor->Fill_Opts->topLevelItem(1)->text(0), QStringLiteral("b;<FILL>|"));

    // Fill in the Blank: every entry unticked, and the question's weight left alone.
    editor->QuestionType->setCurrentIndex(
        editor->QuestionType->findText(QStringLiteral("Fill in the Blank")));
    // Fill in the Blank removes the tick boxes, and the entries are stored False from here on.
    QVERIFY(!editor->Fill_Opts->topLevelItem(0)->data(0, Qt::CheckStateRole).isValid());
    editor->Weight->setText(QStringLiteral("5"));
    add(QStringLiteral("d"), QString());
    // An empty weight packs as an empty field, and the weight typed as 5 is kept instead of a sum.
    QCOMPARE(q->Option1, QStringLiteral("a;2;False<FILL>b%66%68FILL%69%64;1;False<FILL>d;;False"));
    QCOMPARE(q->Weight(), qint16(5));
}

void tst_testedit::numberBoxesTakeDigitsOnly()
{
    writeTest(QStringLiteral("T1"), Three);
    TestEdit* editor = open(QStringLiteral("T1"));
    for (QLineEdit* box :
         {editor->TimeLimit, editor->MustAnswer, editor->Weight, editor->Diff, editor->Fill_Weight}) {
        box->clear();
        // Letters, ';' and blanks are dropped while digits and '-' get through, so "1a-;2 "
        // becomes "1-2".
        QTest::keyClicks(box, QStringLiteral("1a-;2 "));
        QCOMPARE(box->text(), QStringLiteral("1-2"));
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->text(), QStringLiteral("1-"));
    }
    // A weight that is no number keeps the question's weight.
    QCOMPARE(question(editor, "q0")->Weight(), qint16(1));
    // The name box drops '|', the file's field separator; typing appends to the loaded "Three".
    QTest::keyClicks(editor->TestName, QStringLiteral("a|b"));
    QCOMPARE(editor->TestName->text(), QStringLiteral("Threeab"));
}

void tst_testedit::multiLineQuestionText()
{
    // A header line with no fields still opens; %CR inside a field stands for a line break.
    writeTest(QStringLiteral("T1"), "{HEADER}\r\nQ#0|Two%CRlines|1|1|1||a%CRb|||||0|0|0\r\n");
    TestEdit* editor = open(QStringLiteral("T1"));
    QCOMPARE(editor->QuestionText->toPlainText(), QStringLiteral("Two\nlines"));
    editor->QuestionText->setPlainText(QStringLiteral("Three\nshort\nlines"));
    // Line breaks typed in the edit box are stored as CR LF.
    QCOMPARE(question(editor, "q0")->Statement, QStringLiteral("Three\r\nshort\r\nlines"));
    // An option text read from a file keeps its line break through a store.
    QCOMPARE(question(editor, "q0")->Option1, QStringLiteral("a\r\nb"));
}

void tst_testedit::savesFileAndRow()
{
    // The console lists T3 as "Old name" before the save.
    writeTest(QStringLiteral("T3"), Three, QStringLiteral("Old name"));
    QPointer<TestEdit> editor = open(QStringLiteral("T3"));
    editor->TestName->setText(QStringLiteral("Renamed"));
    editor->TimeLimit->setText(QStringLiteral("90"));
    editor->AllowPrevious->click();
    editor->QuestionText->setPlainText(QStringLiteral("One|x"));
    editor->Option2->click();
    // "-" is no number, so the difficulty stays 1.
    editor->Diff->setText(QStringLiteral("-"));
    editor->SaveTest->click();

    // Expected: the new name and time limit in the header, the toggled AllowPrevious flag now 1,
    // the '|' in the statement written as %64, answer 2, and q1 and q2 as read.
    QCOMPARE(fileOf(QStringLiteral("T3")),
             QByteArray("{HEADER}|Renamed|0|90|1|0|0|0|3\r\n"
                        "Q#0|One%64x|2|1|1||a|b||||0|0|0\r\n"
                        "Q#1|Two|1|1|1||x;2;False<FILL>y;1;False|||||3|0|0\r\n"
                        "Q#2|Three|0|6|1||p;2;True<FILL>q;4;False|||||4|0|0\r\n"));
    ServerConsole& console = m_fixture->console();
    QCOMPARE(console.Tests->cell(QStringLiteral("T3"), ServerConsole::ColTestName),
             QStringLiteral("Renamed"));
    const auto rows =
        QlmDB::OpenQuery(QStringLiteral("SELECT Name FROM Tests WHERE TestID = ?"), {QStringLiteral("T3")});
    QVERIFY(rows && !rows->IsEOF());
    QCOMPARE(rows->Text(0), QStringLiteral("Renamed"));
    // A successful save unregisters the test and destroys its editor.
    QVERIFY(!Tests::Instance().IsExist(QStringLiteral("T3")));
    QTRY_VERIFY(editor.isNull());

    // Saving a test deleted in the console meanwhile writes the file and leaves the list alone.
    QPointer<TestEdit> orphan = open(QStringLiteral("T3"));
    // The console row is removed while the editor is still open.
    console.Tests->removeRow(QStringLiteral("T3"));
    orphan->TestName->setText(QStringLiteral("Gone"));
    orphan->SaveTest->click();
    QVERIFY(fileOf(QStringLiteral("T3")).startsWith("{HEADER}|Gone|"));
    // The save writes the file without bringing the removed row back.
    QVERIFY(!console.Tests->hasRow(QStringLiteral("T3")));
    QTRY_VERIFY(orphan.isNull());
}

void tst_testedit::failedSaveKeepsTheWindow()
{
    writeTest(QStringLiteral("T1"), Three, QStringLiteral("Three"));
    TestEdit* editor = open(QStringLiteral("T1"));
    // With the file and the whole Tests folder gone, the save has nowhere to write.
    QVERIFY(QFile::remove(m_fixture->root().filePath(QStringLiteral("Tests/T1.txt"))));
    QVERIFY(QDir(m_fixture->root().filePath(QStringLiteral("Tests"))).removeRecursively());
    editor->TestName->setText(QStringLiteral("Renamed"));
    m_boxes.expect(QStringLiteral("Error: Unable to save the test file for test T1"));
    editor->SaveTest->click();
    // Gives any deferred close the chance to run, so the visibility check below means something.
    QCoreApplication::processEvents();
    QVERIFY(editor->isVisible());
    // The editor stays registered, the console row keeps its old name and the typed name stays in
    // the box, so nothing is lost.
    QCOMPARE(Tests::Instance().TestForm(QStringLiteral("T1")), editor);
    QCOMPARE(m_fixture->console().Tests->cell(QStringLiteral("T1"), ServerConsole::ColTestName),
             QStringLiteral("Three"));
    QCOMPARE(editor->TestName->text(), QStringLiteral("Renamed"));
}

void tst_testedit::eachEditorSavesItsOwnVariables()
{
    // A variables line holds name, type and value after "|:|"; B's value "x, y" keeps its comma
    // and blank through the save.
    writeTest(QStringLiteral("A"), "{HEADER}|A|0|0|0|0|0|0|0\r\n{VARIABLES}|:|First,2,1\r\n");
    writeTest(QStringLiteral("B"), "{HEADER}|B|0|0|0|0|0|0|0\r\n{VARIABLES}|:|Second,1,x, y\r\n");
    TestEdit* a = open(QStringLiteral("A"));
    TestEdit* b = open(QStringLiteral("B"));
    // Adds a variable to A only, through the registry.
    Tests::Instance()
        .Variables(QStringLiteral("A"))
        ->SetVariable(3, QStringLiteral("Flag"), QStringLiteral("True"));
    // B is saved first, so if A's extra variable went into whichever save came first it would show
    // in B's file.
    b->SaveTest->click();
    a->SaveTest->click();
    QCOMPARE(fileOf(QStringLiteral("B")),
             QByteArray("{HEADER}|B|0|0|0|0|0|0|0\r\n{VARIABLES}|:|Second,1,x, y\r\n"));
    QCOMPARE(fileOf(QStringLiteral("A")),
             QByteArray("{HEADER}|A|0|0|0|0|0|0|0\r\n{VARIABLES}|:|First,2,1|:|Flag,3,True\r\n"));
}

void tst_testedit::triggerEditorHandOff()
{
    // E is listed but has no file and so no triggers.
    m_fixture->addTest(QStringLiteral("E"), QString());
    TestEdit* empty = open(QStringLiteral("E"));
    empty->Triggers->click();
    QVERIFY(empty->TriggerEditor());
    // With no triggers, the trigger editor opens on folder General, which exists.
    QCOMPARE(empty->TriggerEditor()->CurrentFolder, QStringLiteral("General"));
    QVERIFY(empty->TriggerEditor()->IsTriggerFolderExist(QStringLiteral("General")));
    empty->TriggerEditor()->close();

    writeTest(QStringLiteral("T1"), WithTrigger);
    TestEdit* editor = open(QStringLiteral("T1"));
    // TriggerData holds the file's trigger lines exactly as read.
    QCOMPARE(editor->TriggerData(),
             QStringList{QStringLiteral("{TRIGGER}|:|General/Welcome|:|Shows a greeting|:|1,1|:||:||:||:|")});
    editor->Triggers->click();
    QPointer<trigMain> first = editor->TriggerEditor();
    QVERIFY(first);
    // The trigger editor is loaded with this test's data, its one trigger keyed t1.
    QVERIFY(editor->TrigFormLoaded());
    QCOMPARE(first->TestKey, QStringLiteral("T1"));
    QVERIFY(first->Trig.Item(QStringLiteral("t1")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("does not support raise"));
    // A second click raises the same window instead of opening another.
    editor->Triggers->click();
    QCOMPARE(editor->TriggerEditor(), first.data());

    // The key is "t" followed by the trigger editor's next trigger ID.
    first->AddTrigger(QStringLiteral("Later/Second"), QString(), QStringLiteral("1,0"),
                      QLatin1Char('t') + QString::number(first->NextTriggerID()), QString(), QString(),
                      QString());
    // Closing hands the triggers back: two lines, the original first, and the editor no longer
    // counts as loaded.
    first->close();
    QVERIFY(!editor->TrigFormLoaded());
    QCOMPARE(editor->TriggerData().size(), 2);
    QCOMPARE(editor->TriggerData().at(0),
             QStringLiteral("{TRIGGER}|:|General/Welcome|:|Shows a greeting|:|1,1|:||:||:||:|"));
    QTRY_VERIFY(first.isNull());
    // Reopening loads both triggers from the editor's data.
    editor->Triggers->click();
    QVERIFY(editor->TriggerEditor());
    QCOMPARE(editor->TriggerEditor()->Trig.Count(), 2);
}

void tst_testedit::savingKeepsOpenTriggerEdits()
{
    writeTest(QStringLiteral("T1"), WithTrigger);
    TestEdit* editor = open(QStringLiteral("T1"));
    editor->Triggers->click();
    QPointer<trigMain> triggers = editor->TriggerEditor();
    triggers->AddTrigger(QStringLiteral("General/Added"), QStringLiteral("new"), QStringLiteral("1,1"),
                         QLatin1Char('t') + QString::number(triggers->NextTriggerID()), QString(), QString(),
                         QString());
    // A save made while the trigger editor is open includes the trigger added there.
    editor->SaveTest->click();
    // Split on LF only: the header, two trigger lines each keeping its CR, and the empty tail
    // after the last LF.
    const QList<QByteArray> lines = fileOf(QStringLiteral("T1")).split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(1), QByteArray("{TRIGGER}|:|General/Welcome|:|Shows a greeting|:|1,1|:||:||:||:|\r"));
    QVERIFY(lines.at(2).startsWith("{TRIGGER}|:|General/Added|:|new|:|1,1|:|"));
}

void tst_testedit::triggerEditorClosesWithItsTestEditor_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("saved") << true;
    QTest::newRow("discarded") << false;
}

void tst_testedit::triggerEditorClosesWithItsTestEditor()
{
    QFETCH(bool, save);
    writeTest(QStringLiteral("T1"), WithTrigger);
    TestEdit* editor = open(QStringLiteral("T1"));
    editor->Triggers->click();
    QPointer<trigMain> triggers = editor->TriggerEditor();
    QVERIFY(triggers);
    if (save)
        editor->SaveTest->click();
    else
        editor->close();
    // Either way the trigger editor is hidden at once, or already gone, and is destroyed once
    // events run.
    QVERIFY(!triggers || !triggers->isVisible());
    QTRY_VERIFY(triggers.isNull());
}

void tst_testedit::expandsQuestionText()
{
    writeTest(QStringLiteral("T1"), Three);
    TestEdit* editor = open(QStringLiteral("T1"));
    // Drawn 1575 twips high, and higher by the room its caption takes in this font.
    const int frameHeight = editor->QuestionFrame->height();
    QVERIFY(frameHeight >= qm::twipsToPixels(1575));
    QCOMPARE(editor->QuestionText->height(), qm::twipsToPixels(615));
    // Expanding grows the frame by exactly 4095 - 1575 twips, since the caption takes the same
    // room before and after.
    editor->ExpandQuestion->click();
    QVERIFY(editor->IsQuestionExpanded());
    QCOMPARE(editor->QuestionFrame->height() - frameHeight,
             qm::twipsToPixels(4095) - qm::twipsToPixels(1575));
    QCOMPARE(editor->QuestionText->height(), qm::twipsToPixels(3135));
    QCOMPARE(editor->ExpandQuestion->toolTip(), QStringLiteral("Collapse Question Textbox"));
    // Expanding also puts the cursor at the end of the text.
    QCOMPARE(editor->QuestionText->textCursor().position(), editor->QuestionText->toPlainText().size());
    editor->ExpandQuestion->click();
    // Collapsing restores the frame's height exactly.
    QCOMPARE(editor->QuestionFrame->height(), frameHeight);
    QCOMPARE(editor->ExpandQuestion->toolTip(), QStringLiteral("Expand Question Textbox"));
}

void tst_testedit::staysWithinTheScreenAtLargerFonts_data()
{
    QTest::addColumn<double>("points");
    QTest::newRow("platform font") << 0.0;
    QTest::newRow("16 pt") << 16.0;
}

// However large the font, the editor takes no more than the screen's free area, and every one of
// its controls can be brought into view: at 16 pt it no longer fits and scrolls.
void tst_testedit::staysWithinTheScreenAtLargerFonts()
{
    QFETCH(double, points);
    const ScopedFontSize font(points);
    writeTest(QStringLiteral("T1"), Three);
    TestEdit* editor = open(QStringLiteral("T1"));
    QVERIFY(QTest::qWaitForWindowExposed(editor, qm::test::EventWaitMs));
    // The available geometry leaves out the parts of the screen the desktop reserves, such as
    // panels.
    const QSize screen = editor->screen()->availableGeometry().size();
    QVERIFY2(editor->width() <= screen.width() && editor->height() <= screen.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(editor->width()).arg(editor->height())));
    auto* scroller = editor->findChild<QScrollArea*>();
    // At 16 pt a scroll area is required; at the platform font one is allowed but not required.
    if (points >= 16)
        QVERIFY(scroller);
    for (QWidget* control :
         {static_cast<QWidget*>(editor->TestName), static_cast<QWidget*>(editor->SaveTest),
          static_cast<QWidget*>(editor->DeleteQuestion), static_cast<QWidget*>(editor->Survey)}) {
        // Scrolls the control into view first, so the check is on where it can be brought, not
        // where it starts.
        if (scroller)
            scroller->ensureWidgetVisible(control);
        // The control's rectangle in the editor's coordinates must lie wholly inside the editor.
        const QRect place(control->mapTo(editor, QPoint()), control->size());
        QVERIFY2(editor->rect().contains(place), qPrintable(control->objectName()));
    }
}

// At the platform's font, on a screen as small as a 1366 x 768 one set to 144 DPI, the editor
// shows every one of its controls whole, with no scrolling, and its whole frame on the screen.
void tst_testedit::reachesEveryControlWithoutScrolling()
{
    qm::keepWindowsOnScreen();
    writeTest(QStringLiteral("T1"), Three);
    TestEdit* editor = open(QStringLiteral("T1"));
    QVERIFY(QTest::qWaitForWindowExposed(editor, qm::test::EventWaitMs));
    // No scroll area at all at this size.
    QVERIFY(!editor->findChild<QScrollArea*>());
    // An empty result passes; anything else is printed as the failure message.
    const QString offScreen = frameOffScreen(*editor);
    QVERIFY2(offScreen.isEmpty(), qPrintable(offScreen));
    for (const QWidget* control : editor->findChildren<QWidget*>()) {
        // Child windows, and controls hidden within the editor, such as the panel of another
        // question type, are skipped.
        if (control->isWindow() || !control->isVisibleTo(editor))
            continue;
        const QRect place(control->mapTo(editor, QPoint()), control->size());
        QVERIFY2(editor->rect().contains(place), qPrintable(control->objectName()));
    }
}

void tst_testedit::opensAuthorisationAndPreview()
{
    writeTest(QStringLiteral("T1"), Three);
    TestEdit* editor = open(QStringLiteral("T1"));
    // Opens one authorisation dialog for this test.
    editor->SelectUsers->click();
    const QList<UserSelect*> dialogs = topLevel<UserSelect>();
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first()->windowTitle(), QStringLiteral("Select Users: T1"));
    QCOMPARE(dialogs.first()->TestID(), QStringLiteral("T1"));

    QVERIFY(!editor->PreviewHTML->isVisibleTo(editor));
    // InHTML shows the preview button and stores the display-in-HTML flag as 1.
    editor->InHTML->click();
    QVERIFY(editor->PreviewHTML->isVisibleTo(editor));
    QCOMPARE(question(editor, "q0")->DispInHTML, qint16(1));
    editor->QuestionText->setPlainText(QStringLiteral("<b>Bold</b> text"));
    // Each click opens a new preview window, and cleanup deletes both.
    editor->PreviewHTML->click();
    editor->PreviewHTML->click();
    const QList<HTMLPreview*> previews = topLevel<HTMLPreview>();
    QCOMPARE(previews.size(), 2);
    QCOMPARE(previews.first()->WB->toPlainText(), QStringLiteral("Bold text"));
}

// The console's own actions reach the editor's windows, and the create-test dialog goes through
// the console's catalogue, which refuses an ID that differs from a test only in letter case.
void tst_testedit::consoleCreatesAndOpensTests()
{
    ServerConsole& console = m_fixture->console();
    ConsoleTestEditor testEditor(console, *m_groups);

    console.Actions().AddTest();
    QList<NewTest*> dialogs = topLevel<NewTest>();
    QCOMPARE(dialogs.size(), 1);
    dialogs.first()->newID->setText(QStringLiteral("Algebra"));
    dialogs.first()->Create->click();
    QVERIFY(console.Tests->hasRow(QStringLiteral("Algebra")));
    // The new test's file holds a bare header line, its editor opens straight away and the dialog
    // closes.
    QCOMPARE(fileOf(QStringLiteral("Algebra")), QByteArray("{HEADER}\r\n"));
    QList<TestEdit*> editors = topLevel<TestEdit>();
    QCOMPARE(editors.size(), 1);
    QCOMPARE(editors.first()->windowTitle(), QStringLiteral("Test Editor: Algebra"));
    QVERIFY(topLevel<NewTest>().isEmpty());

    console.Actions().AddTest();
    dialogs = topLevel<NewTest>();
    QCOMPARE(dialogs.size(), 1);
    // ALGEBRA differs from Algebra only in letter case and is refused.
    m_boxes.expect(QStringLiteral("Error: Invalid TestID"));
    dialogs.first()->newID->setText(QStringLiteral("ALGEBRA"));
    dialogs.first()->Create->click();
    QVERIFY(!console.Tests->hasRow(QStringLiteral("ALGEBRA")));
    // The test list file in the same folder keeps Algebra once and gains no ALGEBRA entry.
    const QByteArray testList = fileOf(QStringLiteral("Tests"));
    QVERIFY2(testList.contains("Algebra|\r\n") && !testList.contains("ALGEBRA"), testList.constData());
    // The refused dialog stays open.
    QCOMPARE(topLevel<NewTest>().size(), 1);

    console.Tests->selectRow(QStringLiteral("Algebra"));
    // Editing the selected test reuses the editor already open.
    console.Actions().EditTest();
    QCOMPARE(topLevel<TestEdit>().size(), 1);
}

// Files from other systems: the lines end with LF or CR alone, or the text starts with the UTF-8
// byte-order mark. Saved again, each is the file the editor writes, with every question kept.
void tst_testedit::readsLineEndsOfOtherSystems_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("saved");
    // Four lines, one a statement of two lines joined by %CR, which each row ends with its own
    // line end.
    const QByteArray lines[] = {"{HEADER}|Lines|0|60|1|0|0|0|2", "{VARIABLES}|:|Score,2,0",
                                "Q#0|One|1|1|1||a|b||||0|0|0", "Q#1|Two%CRlines|1|2|1||x;2;False|||||3|0|0"};
    const auto joined = [&lines](const QByteArray& end) -> QByteArray {
        QByteArray text;
        for (const QByteArray& line : lines)
            text += line + end;
        return text;
    };
    // Every row expects this CR LF form after the save.
    const QByteArray written = joined("\r\n");
    const QByteArray mark = "\xEF\xBB\xBF";
    QTest::newRow("LF") << joined("\n") << written;
    QTest::newRow("CR") << joined("\r") << written;
    // No line end after the last line.
    QTest::newRow("LF, the last line without one") << joined("\n").chopped(1) << written;
    // The byte-order mark is dropped from the save.
    QTest::newRow("byte-order mark") << mark + written << written;
    QTest::newRow("byte-order mark and LF") << mark + joined("\n") << written;
    // A lone CR or LF that is not the file's line end stays inside its field.
    QTest::newRow("LF, a CR in a statement")
        << QByteArray("{HEADER}|L|0|0|0|0|0|0|1\nQ#0|a\rb|1|1|1||a|||||0|0|0\n")
        << QByteArray("{HEADER}|L|0|0|0|0|0|0|1\r\nQ#0|a\rb|1|1|1||a|||||0|0|0\r\n");
    QTest::newRow("CR, an LF in a statement")
        << QByteArray("{HEADER}|L|0|0|0|0|0|0|1\rQ#0|a\nb|1|1|1||a|||||0|0|0\r")
        << QByteArray("{HEADER}|L|0|0|0|0|0|0|1\r\nQ#0|a\nb|1|1|1||a|||||0|0|0\r\n");
    // A CR LF file whose first line holds a lone LF: it is still read as CR LF, and the header,
    // second in the file, is written first.
    QTest::newRow("CR LF, an LF in a statement")
        << QByteArray("Q#0|a\nb|1|1|1||a|||||0|0|0\r\n{HEADER}|L|0|0|0|0|0|0|1\r\n")
        << QByteArray("{HEADER}|L|0|0|0|0|0|0|1\r\nQ#0|a\nb|1|1|1||a|||||0|0|0\r\n");
}

void tst_testedit::readsLineEndsOfOtherSystems()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, saved);
    writeTest(QStringLiteral("T1"), file);
    QPointer<TestEdit> editor = open(QStringLiteral("T1"));
    QVERIFY(editor);
    editor->SaveTest->click();
    QCOMPARE(fileOf(QStringLiteral("T1")), saved);
    QTRY_VERIFY(editor.isNull());
}

// Files that other editors wrote or added to: every question is listed and shown, a text after
// a byte-order mark is in the encoding the mark names, a UTF-8 one only when it all is UTF-8, and
// the save writes each line in Windows-1252 ended by CR LF.
void tst_testedit::readsEveryQuestionOfOtherEditorsFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QByteArray>("saved");
    const QByteArray header = "{HEADER}|Other editors|0|60|1|0|0|0|3";
    const QByteArray one = "Q#0|One|1|1|1||a|b||||0|0|0";
    const QByteArray two = "Q#1|Two|1|2|1||x;2;False|||||3|0|0";
    const QByteArray three = "Q#2|Three|2|1|1||a|b||||0|0|0";
    const QStringList listed{"One", "Two", "Three"};
    // Each plain-text row saves to this.
    const QByteArray written = header + "\r\n" + one + "\r\n" + two + "\r\n" + three + "\r\n";
    QTest::newRow("LF, the last line ended by CR LF")
        << header + "\n" + one + "\n" + two + "\n" + three + "\r\n"
        << listed << written;
    QTest::newRow("CR LF, two lines added with LF")
        << header + "\r\n" + one + "\r\n" + two + "\n" + three + "\n"
        << listed << written;
    const QByteArray brokenOne = "Q#0|On\ne|1|1|1||a|b||||0|0|0";
    // The LF inside a CR LF line's statement stays put, while the two lines added later with LF
    // are still split.
    QTest::newRow("CR LF, an LF in a statement, two lines added with LF")
        << header + "\r\n" + brokenOne + "\r\n" + two + "\n" + three + "\n"
        << QStringList{"On\ne", "Two", "Three"}
        << header + "\r\n" + brokenOne + "\r\n" + two + "\r\n" + three + "\r\n";
    // U+2603, a snowman, is no character of Windows-1252.
    const QByteArray utf8 =
        "\xEF\xBB\xBF{HEADER}|Caf\xC3\xA9|0|60|1|0|0|0|3\r\n"
        "Q#0|Caf\xC3\xA9 or th\xC3\xA9?|1|1|1||Oui \xE2\x82\xAC|\xE2\x98\x83||||0|0|0\r\n" +
        two + "\r\n" + three + "\r\n";
    // The expected save: the same text in Windows-1252, with '?' for the character it cannot hold.
    const QByteArray ansi = "{HEADER}|Caf\xE9|0|60|1|0|0|0|3\r\n"
                            "Q#0|Caf\xE9 or th\xE9?|1|1|1||Oui \x80|?||||0|0|0\r\n" +
                            two + "\r\n" + three + "\r\n";
    const QStringList french{"Caf\u00e9 or th\u00e9?", "Two", "Three"};
    QTest::newRow("UTF-8 after a byte-order mark") << utf8 << french << ansi;
    // The same UTF-8 file with LF line ends gives the same save.
    QTest::newRow("UTF-8 after a byte-order mark, LF")
        << QByteArray(utf8).replace("\r\n", "\n") << french << ansi;
    // More rows from otherEditorsFiles, with the same three columns.
    for (const OtherEditorsFile& other : otherEditorsFiles())
        QTest::newRow(other.name) << other.file << other.statements << other.lines;
}

void tst_testedit::readsEveryQuestionOfOtherEditorsFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, statements);
    QFETCH(QByteArray, saved);
    writeTest(QStringLiteral("T1"), file);
    QPointer<TestEdit> editor = open(QStringLiteral("T1"));
    QVERIFY(editor);
    // Every row has three questions.
    QCOMPARE(editor->QuestionsFrame->title(), QStringLiteral("Questions (Total = 3)"));
    QCOMPARE(editor->QuestionView->keys(), (QStringList{"q0", "q1", "q2"}));
    QStringList listed;
    for (const QString& key : editor->QuestionView->keys())
        listed.append(editor->QuestionView->cell(key, TestEdit::ColQuestion));
    QCOMPARE(listed, statements);
    // The first question is on display after opening.
    QCOMPARE(editor->QuestionText->toPlainText(), statements.first());
    editor->SaveTest->click();
    QCOMPARE(fileOf(QStringLiteral("T1")), saved);
    QTRY_VERIFY(editor.isNull());
}

// A test file that is there but cannot be read is not opened: an empty test in its place would
// replace the file at the next save.
void tst_testedit::refusesFilesItCannotRead_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no right to read") << false << QStringLiteral("Permission denied");
    QTest::newRow("a folder") << true << QStringLiteral("Not a file");
}

void tst_testedit::refusesFilesItCannotRead()
{
    QFETCH(bool, folder);
    QFETCH(QString, reason);
    const QString path = m_fixture->root().filePath(QStringLiteral("Tests/T1.txt"));
    const QByteArray two = "{HEADER}|Two|0|0|0|0|0|0|2\r\n"
                           "Q#0|One|1|1|1||a|b||||0|0|0\r\n"
                           "Q#1|Two|1|1|1||a|b||||0|0|0\r\n";
    // Either a folder at the file's path, or a file whose mode lets its owner only write.
    if (folder) {
        QVERIFY(QDir().mkpath(path));
        m_fixture->addTest(QStringLiteral("T1"), QStringLiteral("Two"));
    } else {
        writeTest(QStringLiteral("T1"), two, QStringLiteral("Two"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    m_boxes.expect(QStringLiteral("Error: Unable to read the test file for test T1: ") + reason +
                   QStringLiteral(". The test is not opened, so the file is left as it is."));
    {
        // Without the DAC capabilities even a run as root is refused the read; the scope ends
        // right after the open, so the checks below can read again.
        const WithoutOverridingModes asOwner;
        QVERIFY(!open(QStringLiteral("T1")));
    }
    QVERIFY(topLevel<TestEdit>().isEmpty());
    // Whatever the open set up has left the registry.
    QTRY_COMPARE(Tests::Instance().Count(), 0);
    if (folder) {
        QVERIFY(QFileInfo(path).isDir());
    } else {
        // Read access is given back so the bytes can be compared, and they are unchanged.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(fileOf(QStringLiteral("T1")), two);
    }
}

// The boxes hold every character of what they show, so a store that edits nothing changes
// nothing, and an edit changes only what was edited.
void tst_testedit::boxesKeepEveryCharacter_data()
{
    QTest::addColumn<QByteArray>("question");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<QByteArray>("name");
    // The name row puts this into the header, the custom row into the custom field.
    const QByteArray longText(40000, 'n');
    // One question line with answer 1, custom being the field between the three numbers and the
    // options.
    const auto line = [](const QByteArray& statement, const QByteArray& custom = {}) -> QByteArray {
        return QByteArray("Q#0|") + statement + "|1|1|1|" + custom + "|a|b||||0|0|0\r\n";
    };
    QTest::newRow("name of 40,000 characters") << line("One") << Edit::None << line("One") << longText;
    QTest::newRow("custom field of 40,000 characters")
        << line("One", longText) << Edit::Store << line("One", longText) << QByteArray("T");
    // "\240" is the no-break space of Windows-1252.
    QTest::newRow("no-break space") << line("a\240b") << Edit::Store << line("a\240b") << QByteArray("T");
    // Typing at the end keeps the no-break space before it.
    QTest::newRow("no-break space, edited")
        << line("a\240b") << Edit::TypeAtEnd << line("a\240bx") << QByteArray("T");
    QTest::newRow("lone CR") << line("a\rb") << Edit::Store << line("a\rb") << QByteArray("T");
    QTest::newRow("lone LF") << line("a\nb") << Edit::Store << line("a\nb") << QByteArray("T");
    // A lone CR next to an escaped CR LF, in either order, keeps both as they were.
    QTest::newRow("CR before CR LF") << line("a\r%CRb") << Edit::Store << line("a\r%CRb") << QByteArray("T");
    QTest::newRow("CR LF before CR") << line("a%CR\rb") << Edit::Store << line("a%CR\rb") << QByteArray("T");
    QTest::newRow("edited, the other lines keep their ends")
        << line("a\rb%CRc\nd") << Edit::TypeAtEnd << line("a\rb%CRc\ndx") << QByteArray("T");
    // The typed break is written as %CR, the escape for CR LF, while the lone CR and LF before it
    // stay.
    QTest::newRow("a typed line break is CR LF")
        << line("a\rb\nc") << Edit::TypeLineAtEnd << line("a\rb\nc%CRx") << QByteArray("T");
    // A break typed before the text is written as %CR in the same way.
    QTest::newRow("a line break typed first")
        << line("a\rb") << Edit::TypeLineAtStart << line("%CRa\rb") << QByteArray("T");
    QTest::newRow("custom field with lone line ends")
        << line("One", "a\rb\nc%CRd") << Edit::Store << line("One", "a\rb\nc%CRd") << QByteArray("T");
}

void tst_testedit::boxesKeepEveryCharacter()
{
    QFETCH(QByteArray, question);
    QFETCH(Edit, edit);
    QFETCH(QByteArray, saved);
    QFETCH(QByteArray, name);
    const QByteArray header = "{HEADER}|" + name + "|0|0|0|0|0|0|1\r\n";
    writeTest(QStringLiteral("T1"), header + question);
    QPointer<TestEdit> editor = open(QStringLiteral("T1"));
    QVERIFY(editor);
    switch (edit) {
    case Edit::None: break;
    case Edit::Store:
        // The question's answer is already 1, so clicking Option1 stores it without changing any
        // field.
        QVERIFY(editor->Option1->isChecked());
        editor->Option1->click();
        break;
    case Edit::TypeAtEnd:
    case Edit::TypeLineAtEnd:
        editor->QuestionText->moveCursor(QTextCursor::End);
        if (edit == Edit::TypeLineAtEnd)
            QTest::keyClick(editor->QuestionText, Qt::Key_Return);
        QTest::keyClicks(editor->QuestionText, QStringLiteral("x"));
        break;
    case Edit::TypeLineAtStart:
        editor->QuestionText->moveCursor(QTextCursor::Start);
        QTest::keyClick(editor->QuestionText, Qt::Key_Return);
        break;
    }
    editor->SaveTest->click();
    QCOMPARE(fileOf(QStringLiteral("T1")), header + saved);
    QTRY_VERIFY(editor.isNull());
}

// "x" typed at the end of one line of a question text of several: the breaks before and after the
// edited line stay what they were, a lone CR or LF as much as a CR LF.
void tst_testedit::anEditKeepsTheLineEndsAroundIt_data()
{
    QTest::addColumn<QByteArray>("statement");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("first line, a lone CR after it") << QByteArray("a\rb") << 0 << QByteArray("ax\rb");
    QTest::newRow("first line, a lone LF after it") << QByteArray("a\nb%CRc") << 0 << QByteArray("ax\nb%CRc");
    QTest::newRow("middle line between lone CRs") << QByteArray("a\rb\rc") << 1 << QByteArray("a\rbx\rc");
    QTest::newRow("middle line between a CR LF and a lone CR")
        << QByteArray("a%CRb\rc\nd") << 1 << QByteArray("a%CRbx\rc\nd");
    QTest::newRow("last line, after a lone LF") << QByteArray("a\rb\nc") << 2 << QByteArray("a\rb\ncx");
}

void tst_testedit::anEditKeepsTheLineEndsAroundIt()
{
    QFETCH(QByteArray, statement);
    QFETCH(int, line);
    QFETCH(QByteArray, saved);
    const QByteArray header = "{HEADER}|T|0|0|0|0|0|0|1\r\n";
    const auto file = [&header](const QByteArray& text) -> QByteArray {
        return header + "Q#0|" + text + "|1|1|1||a|b||||0|0|0\r\n";
    };
    writeTest(QStringLiteral("T1"), file(statement));
    QPointer<TestEdit> editor = open(QStringLiteral("T1"));
    QVERIFY(editor);
    // Each lone CR, lone LF or CR LF is a block break in the edit box, so the line index is the
    // block number.
    QTextCursor cursor(editor->QuestionText->document()->findBlockByNumber(line));
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor->QuestionText->setTextCursor(cursor);
    QTest::keyClicks(editor->QuestionText, QStringLiteral("x"));
    editor->SaveTest->click();
    QCOMPARE(fileOf(QStringLiteral("T1")), file(saved));
    QTRY_VERIFY(editor.isNull());
}

// An ID is written so that reading it gives it back: an escape in it stays an escape.
void tst_testedit::writesIdsAsRead_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::newRow("Q#n") << QByteArray("Q#7");
    // An ID holding escapes must be written with those escapes again, not with the characters they
    // stand for.
    QTest::newRow("escaped bar") << QByteArray("Q%64x");
    QTest::newRow("escaped line break") << QByteArray("Q%CRy");
    QTest::newRow("escaped percent") << QByteArray("Q%25z");
    // An escaped percent followed by digits must come back in the same form so the next read gives
    // the same ID.
    QTest::newRow("escaped percent before an escape") << QByteArray("Q%2564");
}

void tst_testedit::writesIdsAsRead()
{
    QFETCH(QByteArray, id);
    // Next ID 8, so none of these IDs is the one an add would hand out.
    const QByteArray file = "{HEADER}|T|0|0|0|0|0|0|8\r\n" + id + "|One|1|1|1||a|b||||0|0|0\r\n";
    writeTest(QStringLiteral("T1"), file);
    QPointer<TestEdit> editor = open(QStringLiteral("T1"));
    QVERIFY(editor);
    // Clicking the ticked Option1 stores the question before the save.
    editor->Option1->click();
    editor->SaveTest->click();
    QCOMPARE(fileOf(QStringLiteral("T1")), file);
    QTRY_VERIFY(editor.isNull());
}

// The header's NEXTID is read in 16 bits: the editor hands out IDs only while the next one can
// be written there, and a value past that range, as earlier saves wrote, is taken as used up.
void tst_testedit::keepsQuestionIdsUnique_data()
{
    QTest::addColumn<QByteArray>("nextId");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QByteArray>("saved");
    const QByteArray one = "Q#0|One|1|1|1||a|b||||0|0|0\r\n";
    // One ID left: the new question is Q#32766 and the header becomes 32767, the largest 16-bit
    // signed value.
    QTest::newRow("one ID left") << QByteArray("32766") << true
                                 << "{HEADER}|T|0|0|0|0|0|0|32767\r\n" + one +
                                        "Q#32766||1|1|1|||||||0|0|0\r\n";
    // At 32767 nothing is left, and each row past it is saved back as 32767.
    QTest::newRow("none left") << QByteArray("32767") << false << "{HEADER}|T|0|0|0|0|0|0|32767\r\n" + one;
    QTest::newRow("past the range") << QByteArray("32768") << false
                                    << "{HEADER}|T|0|0|0|0|0|0|32767\r\n" + one;
    QTest::newRow("far past the range")
        << QByteArray("99999") << false << "{HEADER}|T|0|0|0|0|0|0|32767\r\n" + one;
    // Below 0 is where a 16-bit count lands past the range; counted up from there, it would give
    // out Q#0 again.
    QTest::newRow("below 0") << QByteArray("-1") << false << "{HEADER}|T|0|0|0|0|0|0|32767\r\n" + one;
    QTest::newRow("gone round the range")
        << QByteArray("-32768") << false << "{HEADER}|T|0|0|0|0|0|0|32767\r\n" + one;
}

void tst_testedit::keepsQuestionIdsUnique()
{
    QFETCH(QByteArray, nextId);
    QFETCH(bool, added);
    QFETCH(QByteArray, saved);
    writeTest(QStringLiteral("T1"),
              "{HEADER}|T|0|0|0|0|0|0|" + nextId + "\r\nQ#0|One|1|1|1||a|b||||0|0|0\r\n");
    QPointer<TestEdit> editor = open(QStringLiteral("T1"));
    QVERIFY(editor);
    // Refused rows expect this box instead of a new question.
    if (!added) {
        m_boxes.expect(QStringLiteral("Error: Test T1 has given out every question ID its file can hold, "
                                      "so no question can be added."));
    }
    editor->AddQuestion->click();
    QCOMPARE(editor->QuizObj()->Count(), added ? 2 : 1);
    QCOMPARE(editor->QuestionView->keys().size(), added ? 2 : 1);
    QCOMPARE(editor->QuestionsFrame->title(),
             added ? QStringLiteral("Questions (Total = 2)") : QStringLiteral("Questions (Total = 1)"));
    editor->SaveTest->click();
    QCOMPARE(fileOf(QStringLiteral("T1")), saved);
    QTRY_VERIFY(editor.isNull());
}

QTEST_MAIN(tst_testedit)
#include "tst_testedit.moc"
