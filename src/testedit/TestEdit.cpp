/*
 * Edits one test in its own window. LoadTest reads the test file into the header controls, a
 * shared question set and the trigger data, and then fills the question list. Choosing a row shows
 * its question through ShowQuestion. After that, StoreQuestionFields writes every edit of the
 * question's boxes straight back into that question, except while m_loading is set during a show.
 * Fill-in-the-blank and Checkboxes questions keep their answer list packed in the first option's
 * text, which the Fill_Opts view unpacks and packs again. SaveTest_Click writes the whole test and
 * closes the window, and unload releases the trigger editor and the registry entry.
 */
#include "testedit/TestEdit.h"

#include "model/Groups.h"
#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"
#include "server/console/EditorConsole.h"
#include "server/console/ReportList.h"
#include "storage/TestDBFunctions.h"
#include "testedit/HTMLPreview.h"
#include "testedit/LineEnds.h"
#include "testedit/NumericBoxValidator.h"
#include "testedit/UserSelect.h"
#include "triggers/trigMain.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>
#include <limits>

namespace {

const QString FillInTheBlankText = QStringLiteral("Fill in the Blank");
const QString CheckboxesText = QStringLiteral("Checkboxes");
const QString MultipleChoiceText = QStringLiteral("Multiple Choice");
const QString HtmlText = QStringLiteral("HTML");
const QString NewQuestionText = QStringLiteral("*NEW QUESTION*");
// Each answer row carries "I" before its text as a key, stored under AnswerKeyRole.
const QString AnswerKeyPrefix = QStringLiteral("I");
constexpr int AnswerKeyRole = Qt::UserRole;

// The type box: its text, the code stored for it, and what the answer-list frame shows.
struct TypeRow {
    // This refers to the string constants above; they are defined earlier in this file, so they
    // are initialised before the table.
    const QString& text;
    int code;
    bool listFrame;
    const char* frameCaption;
    const char* addLabel;
};
// Multiple Choice has no row: any type text not listed, typed text included, maps to it. HTML has
// a row but no list frame, so it shows the multiple-choice options.
const TypeRow TypeRows[] = {
    {FillInTheBlankText, Question::FillInTheBlank, true, "Question Options - Fill in the Blank",
     "Add Correct Answer"},
    {CheckboxesText, Question::Checkboxes, true, "Question Options - Checkboxes", "Add Option"},
    {HtmlText, Question::Html, false, nullptr, nullptr},
};

// Heights of the question frame and its text box, collapsed and expanded.
constexpr int CollapsedFrameTwips = 1575;
constexpr int CollapsedTextTwips = 615;
// Expanding adds 4095 - 1575 = 2520 twips to the frame and 3135 - 615 = 2520 to the text box, so
// the box grows by exactly as much as its frame.
constexpr int ExpandedFrameTwips = 4095;
constexpr int ExpandedTextTwips = 3135;

// Gives a widget its object name and place and returns it with its own type, so callers keep the
// subclass pointer.
template <typename Widget> Widget* named(Widget* widget, const char* name, QRect place)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(place);
    return widget;
}

} // namespace

TestEdit::TestEdit(EditorConsole& console, Groups& groups, std::shared_ptr<TriggerDialogFactory> dialogs,
                   QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_console(console), m_groups(groups), m_dialogs(std::move(dialogs)),
      m_questions(std::make_shared<Questions>())
{
    setObjectName(QStringLiteral("TestEdit"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Test Editor"));
    buildWindow();
    connectEvents();

    // These are the starting values: LoadTest hands the controls' values to the parser as its
    // starting header.
    TimeLimit->setText(QStringLiteral("0"));
    MustAnswer->setText(QStringLiteral("0"));
    Fill_Weight->setText(QStringLiteral("1"));
    QuestionType->addItems({MultipleChoiceText, FillInTheBlankText, CheckboxesText});
    // No type is shown until a question is. The box is editable, so a type outside the list, such
    // as HTML, can still appear in it.
    QuestionType->setCurrentIndex(-1);
    Options_Fill->hide();
    PreviewHTML->hide();
}

TestEdit::~TestEdit()
{
    // closeEvent also unloads, and unload runs only once, so a window that is closed and then
    // deleted releases its registry entry and trigger editor a single time.
    unload();
}

void TestEdit::buildWindow()
{
    // Low enough for a screen of 512 pixels, as a 1366 x 768 one at 144 DPI gives: the questions'
    // list leaves room below it for the other data.
    setFixedSize(qm::twipsToPixels(10200), qm::twipsToPixels(6300));
    const auto label = [](QWidget* parent, const char* name, const char* text, QRect place) {
        return named(new QLabel(QLatin1String(text), parent), name, place);
    };
    const auto lineEdit = [](QWidget* parent, const char* name, QRect place, const char* tip = nullptr) {
        QLineEdit* box = named(new QLineEdit(parent), name, place);
        // A box would cut what it shows to its default maximum, and every store and save with it:
        // names, option texts, custom fields and a whole packed answer list can be longer.
        box->setMaxLength(std::numeric_limits<int>::max());
        if (tip)
            box->setToolTip(QLatin1String(tip));
        return box;
    };
    const auto checkBox = [](QWidget* parent, const char* name, const char* text, QRect place,
                             const char* tip = nullptr) {
        QCheckBox* box = named(new QCheckBox(QLatin1String(text), parent), name, place);
        if (tip)
            box->setToolTip(QLatin1String(tip));
        return box;
    };
    // Each number box gets its own validator, parented to the box so that it goes with the box.
    const auto numeric = [](QLineEdit* box) { box->setValidator(new NumericBoxValidator(box)); };

    Label1 = label(this, "Label1", "Test Name:", qm::twipsRect(120, 150, 1275, 255));
    TestName = lineEdit(this, "TestName", qm::twipsRect(1440, 120, 3600, 315),
                        "This is the name that will appear on the client side for this test.");
    // The header line cannot carry "|" or a line break in the name.
    TestName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^|\\r\\n]*")), TestName));
    Label2 = label(this, "Label2", "Time Limit:", qm::twipsRect(120, 510, 1275, 255));
    TimeLimit =
        lineEdit(this, "TimeLimit", qm::twipsRect(1440, 480, 735, 315),
                 "Test can have a timelimit defined either here or within the trigger system. Enter the "
                 "number of seconds or 0 for no limit.");
    Label3 = label(this, "Label3", "(Enter 0 for no limit)", qm::twipsRect(2280, 510, 2760, 255));
    // The caption takes the row up to the hint column above; its box stands in that column.
    Label4 = label(this, "Label4", "Only Need to answer:", qm::twipsRect(120, 870, 2040, 255));
    MustAnswer =
        lineEdit(this, "MustAnswer", qm::twipsRect(2280, 840, 735, 315),
                 "Number of questions that need to be answered to complete and score the test. Enter 0 to "
                 "require all questions to be answered.");
    Label5 = label(this, "Label5", "(Enter 0 for to require all questions to be answered)",
                   qm::twipsRect(120, 1200, 4920, 255));
    numeric(TimeLimit);
    numeric(MustAnswer);

    AllowPrevious =
        checkBox(this, "AllowPrevious", "Allow Previous Button", qm::twipsRect(5280, 120, 2640, 285),
                 "If enabled, the \"Previous\" button will appear.");
    DisplayCorrectAnswer =
        checkBox(this, "DisplayCorrectAnswer", "Display Correct Answer", qm::twipsRect(5280, 480, 2640, 285),
                 "If enabled, the user will see the correct answer after each wrong answer is entered.");
    AllowOnceOnly =
        checkBox(this, "AllowOnceOnly", "Users can only take once", qm::twipsRect(5280, 840, 2640, 285),
                 "If enabled, user's authorization for this test is removed when they complete this "
                 "test.");

    // Makes tool buttons with a style icon beside their caption, used for Select Users and
    // Triggers.
    const auto pictureButton = [this](const char* name, const char* text, QStyle::StandardPixmap picture,
                                      QRect place) {
        QToolButton* button = named(new QToolButton(this), name, place);
        button->setText(QLatin1String(text));
        button->setIcon(style()->standardIcon(picture));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        return button;
    };
    SelectUsers = pictureButton("SelectUsers", "&Select Users", QStyle::SP_FileDialogDetailedView,
                                qm::twipsRect(8040, 120, 2040, 375));
    SelectUsers->setToolTip(QStringLiteral("Select users who are authorized to take this test."));
    Triggers = pictureButton("Triggers", "Triggers", QStyle::SP_FileDialogContentsView,
                             qm::twipsRect(8040, 540, 2040, 375));
    SaveTest = named(new QPushButton(QStringLiteral("&Save Test"), this), "SaveTest",
                     qm::twipsRect(8040, 960, 2040, 375));

    QuestionsFrame = named(new QGroupBox(this), "QuestionsFrame", qm::twipsRect(120, 1560, 4800, 3120));
    QuestionView =
        named(new ReportList({QStringLiteral("ID"), QStringLiteral("Question"), QStringLiteral("Weight")},
                             QuestionsFrame),
              "QuestionView", qm::twipsRect(120, 300, 4560, 2160));
    // Only the first two columns are given widths; Weight keeps the default width.
    QuestionView->setColumnWidth(ColID, qm::twipsToPixels(600));
    QuestionView->setColumnWidth(ColQuestion, qm::twipsToPixels(3000));
    AddQuestion = named(new QPushButton(QStringLiteral("&Add Question"), QuestionsFrame), "AddQuestion",
                        qm::twipsRect(120, 2580, 2160, 375));
    DeleteQuestion = named(new QPushButton(QStringLiteral("&Delete Question"), QuestionsFrame),
                           "DeleteQuestion", qm::twipsRect(2520, 2580, 2160, 375));

    OtherFrame = named(new QGroupBox(QStringLiteral("Other Data/Settings"), this), "OtherFrame",
                       qm::twipsRect(120, 4740, 4800, 1440));
    Label9 = label(OtherFrame, "Label9", "Custom Data Field:", qm::twipsRect(120, 240, 1680, 255));
    Custom1 = lineEdit(OtherFrame, "Custom1", qm::twipsRect(120, 480, 4560, 315),
                       "Custom Data Field for use in the trigger system.");
    Survey = checkBox(
        OtherFrame, "Survey", "Survey Question", qm::twipsRect(120, 900, 3000, 285),
        "Survey Question will record responses from user. User's who answer survey questions are not "
        "penalized for their response.");

    // Below the question frame, in the order the expanded frame covers them.
    WeightLabel = label(this, "WeightLabel", "Weight:", qm::twipsRect(5160, 3270, 735, 255));
    Weight = lineEdit(this, "Weight", qm::twipsRect(5940, 3240, 735, 315), "Question's Total Weight.");
    Label7 = label(this, "Label7", "Difficulty:", qm::twipsRect(6840, 3270, 855, 255));
    Diff = lineEdit(this, "Diff", qm::twipsRect(7740, 3240, 735, 315),
                    "Question Difficulty which may be used in the trigger system.");
    numeric(Weight);
    numeric(Diff);

    Options_MC = named(new QGroupBox(QStringLiteral("Question Options - Multiple Choice"), this),
                       "Options_MC", qm::twipsRect(5160, 3660, 4920, 2520));
    Label8 = label(Options_MC, "Label8", "Options:", qm::twipsRect(120, 240, 1200, 255));
    const char* const buttonNames[] = {"Option1", "Option2", "Option3", "Option4", "Option5"};
    const char* const textNames[] = {"Option1Text", "Option2Text", "Option3Text", "Option4Text",
                                     "Option5Text"};
    // One row per option, 390 twips apart: the first at a top of 480, the fifth at 480 + 4 × 390 =
    // 2040.
    for (int i = 0; i < int(m_optionButtons.size()); ++i) {
        const int top = 480 + i * 390;
        m_optionButtons[i] =
            named(new QRadioButton(Options_MC), buttonNames[i], qm::twipsRect(120, top, 300, 315));
        m_optionTexts[i] = lineEdit(Options_MC, textNames[i], qm::twipsRect(480, top, 4320, 315));
    }
    // The numbered members and the arrays point to the same widgets, so loops over the arrays and
    // code that names Option1 reach the same buttons.
    std::tie(Option1, Option2, Option3, Option4, Option5) = std::tuple(
        m_optionButtons[0], m_optionButtons[1], m_optionButtons[2], m_optionButtons[3], m_optionButtons[4]);
    std::tie(Option1Text, Option2Text, Option3Text, Option4Text, Option5Text) =
        std::tuple(m_optionTexts[0], m_optionTexts[1], m_optionTexts[2], m_optionTexts[3], m_optionTexts[4]);

    Options_Fill = named(new QGroupBox(this), "Options_Fill", qm::twipsRect(5160, 3660, 4920, 2520));
    Label11 = label(Options_Fill, "Label11", "Correct Answer(s):", qm::twipsRect(120, 240, 2880, 255));
    // No root decoration, since the entries form a flat list.
    Fill_Opts = named(new QTreeWidget(Options_Fill), "Fill_Opts", qm::twipsRect(120, 480, 2880, 1920));
    Fill_Opts->setHeaderLabels({QStringLiteral("Option"), QStringLiteral("Weight")});
    Fill_Opts->setRootIsDecorated(false);
    Fill_Opts->setColumnWidth(ColOption, qm::twipsToPixels(2000));
    Label12 = label(Options_Fill, "Label12", "Add Correct Answer", qm::twipsRect(3120, 240, 1680, 255));
    Fill_AddTxt = lineEdit(Options_Fill, "Fill_AddTxt", qm::twipsRect(3120, 480, 1680, 315));
    Label13 = label(Options_Fill, "Label13", "Weight:", qm::twipsRect(3120, 840, 1680, 255));
    Fill_Weight = lineEdit(Options_Fill, "Fill_Weight", qm::twipsRect(3120, 1080, 735, 315));
    numeric(Fill_Weight);
    Fill_Add = named(new QPushButton(QStringLiteral("&Add"), Options_Fill), "Fill_Add",
                     qm::twipsRect(3120, 1560, 1680, 375));
    Fill_Delete = named(new QPushButton(QStringLiteral("&Delete"), Options_Fill), "Fill_Delete",
                        qm::twipsRect(3120, 2010, 1680, 375));

    // Made last so that, expanded, it lies over the fields below it.
    QuestionFrame = named(new QGroupBox(QStringLiteral("Question Type && Question"), this), "QuestionFrame",
                          qm::twipsRect(5160, 1560, 4920, CollapsedFrameTwips));
    QuestionType = named(new QComboBox(QuestionFrame), "QuestionType", qm::twipsRect(120, 240, 2880, 315));
    QuestionType->setEditable(true);
    // Typed text is never added as an item, and with no completer it is not completed into a
    // listed type, so QuestionTypeCode sees exactly what was typed.
    QuestionType->setInsertPolicy(QComboBox::NoInsert);
    QuestionType->setCompleter(nullptr);
    InHTML = checkBox(QuestionFrame, "InHTML", "Display in HTML", qm::twipsRect(3120, 255, 1680, 285));
    Label6 = label(QuestionFrame, "Label6", "Question:", qm::twipsRect(120, 600, 1200, 255));
    PreviewHTML = named(new QPushButton(QStringLiteral("&Preview HTML"), QuestionFrame), "PreviewHTML",
                        qm::twipsRect(3120, 570, 1680, 270));
    QuestionText = named(new QPlainTextEdit(QuestionFrame), "QuestionText",
                         qm::twipsRect(120, 870, 4380, CollapsedTextTwips));
    QuestionText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QuestionText->setToolTip(QStringLiteral("This is the question text."));
    ExpandQuestion =
        named(new QToolButton(QuestionFrame), "ExpandQuestion", qm::twipsRect(4530, 870, 270, 270));
    ExpandQuestion->setArrowType(Qt::DownArrow);
    ExpandQuestion->setToolTip(QStringLiteral("Expand Question Textbox"));
    // The total is written into the frame's title before fitCaptions runs.
    UpdateQuestionTotal();
    // This is the vertical stretch that fitting applied; it scales the extra height of an expanded
    // question frame.
    m_stretchDown = qm::fitCaptions(*this).down;
    // These are the heights after fitting, which a collapsing toggle returns to exactly.
    m_collapsedFrameHeight = QuestionFrame->height();
    m_collapsedTextHeight = QuestionText->height();
}

void TestEdit::connectEvents()
{
    // A question is shown when the current row changes, not on a click, so keyboard moves show it
    // too. Callers that change rows with signals blocked show the question themselves.
    connect(QuestionView, &QTreeWidget::currentItemChanged, this, &TestEdit::QuestionView_ItemClick);
    connect(AddQuestion, &QPushButton::clicked, this, &TestEdit::AddQuestion_Click);
    connect(DeleteQuestion, &QPushButton::clicked, this, &TestEdit::DeleteQuestion_Click);
    connect(SelectUsers, &QToolButton::clicked, this, &TestEdit::SelectUsers_Click);
    connect(Triggers, &QToolButton::clicked, this, &TestEdit::Triggers_Click);
    connect(SaveTest, &QPushButton::clicked, this, &TestEdit::SaveTest_Click);
    connect(ExpandQuestion, &QToolButton::clicked, this, &TestEdit::ToggleQuestionTextSize);
    connect(PreviewHTML, &QPushButton::clicked, this, &TestEdit::PreviewHTML_Click);

    // Every edit of a question field is written back at once. StoreQuestionFields ignores the
    // signals raised by ShowQuestion's own loading.
    connect(QuestionText, &QPlainTextEdit::textChanged, this, &TestEdit::StoreQuestionFields);
    for (QLineEdit* box : {Weight, Diff, Custom1})
        connect(box, &QLineEdit::textChanged, this, &TestEdit::StoreQuestionFields);
    // clicked fires only for a user's choice, so a setChecked call made while loading or in
    // SurveyRule stores nothing by itself.
    for (QRadioButton* button : m_optionButtons)
        connect(button, &QRadioButton::clicked, this, &TestEdit::StoreQuestionFields);
    for (QLineEdit* box : m_optionTexts)
        connect(box, &QLineEdit::textChanged, this, &TestEdit::optionTextChanged);
    // toggled also fires for ShowQuestion's setChecked; the store it triggers then returns early
    // under m_loading.
    connect(InHTML, &QCheckBox::toggled, this, &TestEdit::inHtmlToggled);
    // Survey reacts only to a user's click; ShowQuestion reaches SurveyRule through TypeRule
    // instead.
    connect(Survey, &QCheckBox::clicked, this, &TestEdit::SurveyRule);
    // editTextChanged follows typing, and activated follows a choice from the list, even a choice
    // of the type already shown.
    connect(QuestionType, &QComboBox::editTextChanged, this, &TestEdit::TypeRule);
    connect(QuestionType, &QComboBox::activated, this, &TestEdit::TypeRule);

    connect(Fill_Add, &QPushButton::clicked, this, &TestEdit::Fill_Add_Click);
    connect(Fill_Delete, &QPushButton::clicked, this, &TestEdit::Fill_Delete_Click);
    // This fires for every change to an answer row, including the check states that addAnswerRow
    // sets; answerTicked filters those out.
    connect(Fill_Opts, &QTreeWidget::itemChanged, this, &TestEdit::answerTicked);
}

// Matching is exact and case-sensitive. Unmatched text, typed text included, falls back to
// Multiple Choice.
int TestEdit::QuestionTypeCode(const QString& typeText)
{
    for (const TypeRow& row : TypeRows) {
        if (row.text == typeText)
            return row.code;
    }
    return Question::MultipleChoice;
}

// A code that is in no row, Multiple Choice's own code included, shows as Multiple Choice.
QString TestEdit::QuestionTypeText(int qtype)
{
    for (const TypeRow& row : TypeRows) {
        if (row.code == qtype)
            return row.text;
    }
    return MultipleChoiceText;
}

bool TestEdit::LoadTest(const QString& theTest, ReportList* tParent)
{
    // These are set before the read, so they hold even when the read fails and false is returned.
    m_testKey = theTest;
    m_testsList = tParent;
    QString reason;
    const std::optional<QString> text =
        TestFile::ReadTestFile(TestFile::PathOf(m_console.ServerRootFolder(), theTest), &reason);
    if (!text) {
        qm::MsgBox(QStringLiteral("Error: Unable to read the test file for test ") + theTest +
                       QStringLiteral(": ") + reason +
                       QStringLiteral(". The test is not opened, so the file is left as it is."),
                   qm::MsgButtons::Ok, qm::MsgIcon::Exclamation);
        return false;
    }
    Tests& registry = Tests::Instance();
    // The registry gets this window under the test only when it holds no variables for that test
    // yet. The variables then come from the registry, and a fresh set is used when it still has
    // none.
    if (!registry.Variables(theTest))
        registry.Add2(this, theTest);
    m_variables = registry.Variables(theTest);
    if (!m_variables)
        m_variables = std::make_shared<TestVariables>();
    // Cleared before parsing, so variables from an earlier load do not mix with the file's.
    m_variables->Clear();

    // The parser starts from what the header controls hold, and its result is written back to
    // them.
    TestHeader header = headerFromControls();
    // The count the parser returns numbers the next added question: with 7, the next key is q8.
    m_questionCounter = TestFile::ParseTestFile(*text, header, m_triggerData, *m_variables, *m_questions);
    applyHeader(header);
    for (const Questions::QuestionPtr& question : m_questions->NewEnum())
        addQuestionRow(*question);
    registry.SetQuizObj(m_questions, theTest);
    UpdateQuestionTotal();
    // The first question is shown directly as well as through the row change. An empty test
    // therefore shows no question, and a loaded one shows its first.
    if (QTreeWidgetItem* first = QuestionView->topLevelItem(0)) {
        QuestionView->setCurrentItem(first);
        ShowQuestion(QuestionView->key(first));
    }
    return true;
}

// Starts from the controls' values and writes the parsed header back to them, as LoadTest does.
void TestEdit::PhraseHeader(const QString& headers)
{
    TestHeader header = headerFromControls();
    TestFile::PhraseHeader(headers, header, *m_questions);
    applyHeader(header);
}

void TestEdit::PhraseVariables(const QString& Vars)
{
    // Does nothing until LoadTest has set the variables.
    if (m_variables)
        TestFile::PhraseVariables(Vars, *m_variables);
}

// Reads the header controls into a TestHeader. applyHeader does the reverse, so a header that is
// read and applied unchanged leaves the controls as they were.
TestHeader TestEdit::headerFromControls() const
{
    TestHeader header;
    header.TestName = TestName->text();
    header.TimeLimit = TimeLimit->text();
    header.AllowPrevious = AllowPrevious->isChecked();
    header.DisplayCorrectAnswer = DisplayCorrectAnswer->isChecked();
    header.MustAnswer = MustAnswer->text();
    header.AllowOnceOnly = AllowOnceOnly->isChecked();
    return header;
}

void TestEdit::applyHeader(const TestHeader& header)
{
    TestName->setText(header.TestName);
    TimeLimit->setText(header.TimeLimit);
    AllowPrevious->setChecked(header.AllowPrevious);
    DisplayCorrectAnswer->setChecked(header.DisplayCorrectAnswer);
    MustAnswer->setText(header.MustAnswer);
    AllowOnceOnly->setChecked(header.AllowOnceOnly);
}

void TestEdit::BringToFront()
{
    show();
    raise();
    activateWindow();
}

trigMain* TestEdit::TriggerEditor() const
{
    // Returns null whenever the trigger editor is not marked as loaded.
    return m_trigFormLoaded ? m_trigForm.data() : nullptr;
}

void TestEdit::addQuestionRow(const Question& question)
{
    // The question key fills both the row key and the ID column.
    QuestionView->addRow(question.Key, question.Key);
    QTreeWidgetItem* row = QuestionView->row(question.Key);
    row->setText(ColQuestion, question.Statement);
    row->setText(ColWeight, QString::number(question.Weight()));
}

Questions::QuestionPtr TestEdit::questionOf(const QString& key) const
{
    // The set also finds questions by UniqID; a row stands for the question of its own key.
    const Questions::QuestionPtr question = m_questions->Item(key);
    return question && question->Key.compare(key, Qt::CaseInsensitive) == 0 ? question : nullptr;
}

void TestEdit::QuestionView_ItemClick(QTreeWidgetItem* row)
{
    if (row)
        ShowQuestion(QuestionView->key(row));
}

void TestEdit::ShowQuestion(const QString& key)
{
    const Questions::QuestionPtr q = questionOf(key);
    if (!q)
        return;
    // While m_loading holds, the stores raised by setting each box return early, so the question
    // is not rewritten from half-filled controls. The rollback restores the flag on every exit.
    const QScopedValueRollback<bool> loading(m_loading, true);
    // Clearing first leaves no option ticked when CorrectAnswer lies outside the option range; 0
    // means none.
    clearOptionButtons();
    QuestionText->setPlainText(q->Statement);
    for (int i = 0; i < int(m_optionTexts.size()); ++i)
        m_optionTexts[i]->setText(q->OptionByNumber(i + 1));
    if (q->CorrectAnswer >= 1 && q->CorrectAnswer <= int(m_optionButtons.size()))
        m_optionButtons[q->CorrectAnswer - 1]->setChecked(true);
    Weight->setText(QString::number(q->Weight()));
    Diff->setText(QString::number(q->Difficulty()));
    Custom1->setText(q->Custom1);
    Survey->setChecked(q->SurveyQuestion == 1);
    InHTML->setChecked(q->DispInHTML == 1);
    PreviewHTML->setVisible(q->DispInHTML == 1);
    {
        // Blocked so that the type text does not run TypeRule midway; TypeRule runs once below,
        // after every field is set.
        const QSignalBlocker quiet(QuestionType);
        QuestionType->setEditText(QuestionTypeText(q->Qtype));
    }
    // This still runs under m_loading, so SurveyRule neither ticks option 1 nor overwrites the
    // weight; it only shows the frame for the type.
    TypeRule();
    // SurveyRule enabled every option button for a scored question; this then disables the buttons
    // whose text is empty.
    if (!Survey->isChecked())
        EnableFilledOptions();
}

void TestEdit::StoreQuestionFields()
{
    if (m_loading)
        return;
    QTreeWidgetItem* row = QuestionView->selectedRow();
    if (!row)
        return;
    // The row shows the box text as typed, even a weight that is not a whole number.
    row->setText(ColQuestion, QuestionText->toPlainText());
    row->setText(ColWeight, Weight->text());
    const Questions::QuestionPtr q = questionOf(QuestionView->key(row));
    if (!q)
        return;
    // The raw text keeps what toPlainText would turn into spaces (U+00A0), and each line break
    // the statement had stays the one it had, since the box shows them all alike.
    q->Statement = LineEnds::fromBox(QuestionText->document()->toRawText(), q->Statement);
    for (int i = 0; i < int(m_optionTexts.size()); ++i)
        q->SetOption(i + 1, m_optionTexts[i]->text());
    // Stores 0 when no option is ticked.
    q->CorrectAnswer = qint16(selectedOption());
    // A box that holds no whole number keeps the question's earlier value.
    q->SetWeight(Weight->text());
    q->SetDifficulty(Diff->text());
    q->Custom1 = Custom1->text();
    // Stored from the visible text, so a typed type name outside the table stores Multiple Choice.
    q->Qtype = QuestionTypeCode(QuestionType->currentText());
    q->SurveyQuestion = Survey->isChecked() ? 1 : 0;
    q->DispInHTML = InHTML->isChecked() ? 1 : 0;
}

void TestEdit::optionTextChanged()
{
    // An option's button is usable only while its text is non-empty, and this is checked on every
    // keystroke.
    EnableFilledOptions();
    StoreQuestionFields();
}

void TestEdit::inHtmlToggled(bool ticked)
{
    PreviewHTML->setVisible(ticked);
    StoreQuestionFields();
}

// An auto-exclusive radio button refuses to be unchecked while it is the checked one, so
// exclusivity is lifted around each setChecked(false).
void TestEdit::clearOptionButtons()
{
    for (QRadioButton* button : m_optionButtons) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
}

int TestEdit::selectedOption() const
{
    // Returns the ticked option counted from 1, or 0 when none is ticked.
    for (int i = 0; i < int(m_optionButtons.size()); ++i) {
        if (m_optionButtons[i]->isChecked())
            return i + 1;
    }
    return 0;
}

bool TestEdit::isCheckboxes() const
{
    // Decided by the type text shown, not by the stored code.
    return QuestionType->currentText() == CheckboxesText;
}

void TestEdit::TypeRule()
{
    // Exactly one frame ends up visible: the list frame for a listed type, with that type's
    // caption and add label, or the multiple-choice frame otherwise.
    Options_MC->hide();
    Options_Fill->hide();
    const QString text = QuestionType->currentText();
    const TypeRow* listRow = nullptr;
    for (const TypeRow& row : TypeRows) {
        if (row.listFrame && row.text == text)
            listRow = &row;
    }
    if (listRow) {
        Options_Fill->setTitle(QLatin1String(listRow->frameCaption));
        Label12->setText(QLatin1String(listRow->addLabel));
        Options_Fill->show();
        // The list frame reads its entries from Option1Text, where they are packed.
        UnpackAnswerList();
    } else {
        Options_MC->show();
    }
    SurveyRule();
}

void TestEdit::SurveyRule()
{
    // A question is scored when it is neither Checkboxes nor a survey. Only then can its weight be
    // typed and an option be ticked.
    const bool scored = !isCheckboxes() && !Survey->isChecked();
    Weight->setEnabled(scored);
    WeightLabel->setEnabled(scored);
    for (QRadioButton* button : m_optionButtons)
        button->setEnabled(scored);
    // Under m_loading, the question's stored weight and correct option are shown as they are, not
    // reset.
    if (!m_loading) {
        if (scored) {
            // A question that had no correct option starts with option 1; one that had keeps it.
            if (selectedOption() == 0)
                Option1->setChecked(true);
        } else {
            clearOptionButtons();
            // A Checkboxes question is worth what its entries together can earn.
            Weight->setText(Survey->isChecked() ? QStringLiteral("0") : QString::number(SumAnswerWeights()));
        }
    }
    // Stores the changed option and weight. The Weight setText above has already stored once
    // through textChanged.
    StoreQuestionFields();
}

void TestEdit::EnableFilledOptions()
{
    // A survey question keeps every button disabled, as SurveyRule left it.
    if (Survey->isChecked())
        return;
    for (int i = 0; i < int(m_optionButtons.size()); ++i)
        m_optionButtons[i]->setEnabled(!m_optionTexts[i]->text().isEmpty());
}

void TestEdit::AddQuestion_Click()
{
    const QString id = m_questions->GenerateUniqID();
    // An empty ID means the set has no ID left to give, so nothing is added.
    if (id.isEmpty()) {
        qm::MsgBox(QStringLiteral("Error: Test ") + m_testKey +
                       QStringLiteral(" has given out every question ID its file can hold, so no question "
                                      "can be added."),
                   qm::MsgButtons::Ok, qm::MsgIcon::Exclamation, {}, this);
        return;
    }
    // A new question takes the type of the one shown, or Multiple Choice when no row is selected.
    int type = Question::MultipleChoice;
    if (const QTreeWidgetItem* selected = QuestionView->selectedRow()) {
        if (const Questions::QuestionPtr shown = questionOf(QuestionView->key(selected)))
            type = shown->Qtype;
    }
    // Keys grow from the counter and never reuse a deleted key: with a counter of 3, deleting q3
    // does not lower it, so the next key is q4.
    const QString key = QLatin1Char('q') + QString::number(m_questionCounter + 1);
    {
        // The row is selected before its question exists; it is shown once it does.
        const QSignalBlocker quiet(QuestionView);
        QuestionView->addRow(key, key);
        QTreeWidgetItem* row = QuestionView->row(key);
        row->setText(ColQuestion, NewQuestionText);
        QuestionView->setCurrentItem(row);
        QuestionView->scrollToItem(row);
    }
    // Add may return null. The ID and type are set only on a question it returns, and the row
    // stays either way.
    const Questions::QuestionPtr q = m_questions->Add({}, {}, {}, {}, {}, {}, 1, 0, key);
    if (q) {
        q->Key = key;
        q->UniqID = id;
        q->Qtype = type;
    }
    // Shown directly, because the row changed with signals blocked.
    ShowQuestion(key);
    QuestionText->setFocus();
    // The counter counts keys given out, so it moves up even when Add returned null.
    ++m_questionCounter;
    UpdateQuestionTotal();
}

void TestEdit::DeleteQuestion_Click()
{
    QTreeWidgetItem* row = QuestionView->selectedRow();
    if (!row)
        return;
    const QString key = QuestionView->key(row);
    const int position = QuestionView->indexOfTopLevelItem(row);
    m_questions->Remove(key);
    QTreeWidgetItem* next = nullptr;
    {
        // Blocked so that the row change does not show a question before the choice below is made.
        const QSignalBlocker quiet(QuestionView);
        QuestionView->removeRow(key);
        // The row that took the deleted one's place is shown next, or the previous row when the
        // last one was deleted. For example, deleting position 2 of 3 rows leaves positions 0 and
        // 1, so position 1 is shown.
        next = QuestionView->topLevelItem(position);
        if (!next)
            next = QuestionView->topLevelItem(position - 1);
        if (next)
            QuestionView->setCurrentItem(next);
    }
    // When no rows are left, nothing is shown.
    if (next)
        ShowQuestion(QuestionView->key(next));
    UpdateQuestionTotal();
}

void TestEdit::UpdateQuestionTotal()
{
    QuestionsFrame->setTitle(QStringLiteral("Questions (Total = ") + QString::number(m_questions->Count()) +
                             QLatin1Char(')'));
}

void TestEdit::ToggleQuestionTextSize()
{
    m_expanded = !m_expanded;
    const QRect frame = QuestionFrame->geometry();
    // Collapsed, the sizes are the fitted heights recorded in buildWindow. Expanded, the 2520-twip
    // difference is scaled by the fitted stretch: if twipsToPixels gives 168 for it and the
    // stretch is 1.25, the frame grows by 210 pixels.
    const auto grown = [this](int twips) {
        return m_expanded ? int(std::lround(qm::twipsToPixels(twips) * m_stretchDown)) : 0;
    };
    QuestionFrame->resize(frame.width(),
                          m_collapsedFrameHeight + grown(ExpandedFrameTwips - CollapsedFrameTwips));
    QuestionText->resize(QuestionText->width(),
                         m_collapsedTextHeight + grown(ExpandedTextTwips - CollapsedTextTwips));
    ExpandQuestion->setArrowType(m_expanded ? Qt::UpArrow : Qt::DownArrow);
    ExpandQuestion->setToolTip(m_expanded ? QStringLiteral("Collapse Question Textbox")
                                          : QStringLiteral("Expand Question Textbox"));
    // Raised so the taller frame covers the weight and option fields beneath it.
    QuestionFrame->raise();
    QuestionText->setFocus();
    QuestionText->moveCursor(QTextCursor::End);
}

void TestEdit::PreviewHTML_Click()
{
    // Each click makes a new top-level preview, not parented to this window; the preview deletes
    // itself when closed.
    auto* preview = new HTMLPreview;
    preview->DisplayHTML(QuestionText->toPlainText());
}

void TestEdit::SelectUsers_Click()
{
    // Each click makes a new selection window for this test's key.
    auto* dialog = new UserSelect(m_groups);
    dialog->SelectUsers(m_testKey);
    dialog->setWindowTitle(QStringLiteral("Select Users: ") + m_testKey);
}

void TestEdit::Triggers_Click()
{
    // An open trigger editor is brought forward instead of opening a second one.
    if (trigMain* editor = TriggerEditor()) {
        editor->show();
        editor->raise();
        editor->activateWindow();
        return;
    }
    m_trigForm = trigMain::Open(this, m_dialogs);
}

void TestEdit::SaveTest_Click()
{
    // What an open trigger editor holds would be lost once this window has closed.
    if (const trigMain* editor = TriggerEditor())
        m_triggerData = editor->CollectTriggerData();
    const QString path = TestFile::PathOf(m_console.ServerRootFolder(), m_testKey);
    // The whole file is rebuilt from the header controls, the trigger data, the variables and
    // every question.
    const QString text = TestFile::Compose(headerFromControls(), m_triggerData, *m_variables, *m_questions);
    // A failed write keeps the window open with its edits.
    if (!TestFile::WriteTestFile(path, text)) {
        qm::MsgBox(QStringLiteral("Error: Unable to save the test file for test ") + m_testKey,
                   qm::MsgButtons::Ok, qm::MsgIcon::Exclamation);
        return;
    }
    // A test deleted in the console meanwhile has neither a row nor a database row to update.
    if (m_testsList && m_testsList->hasRow(m_testKey)) {
        // The console row shows the saved name, and the database row for this test is updated.
        m_testsList->setCell(m_testKey, ConsoleColumns::ColTestName, TestName->text());
        TestDBFunctions::UpdateTest(m_console.StorageLink(), m_testKey);
    }
    // Closing runs closeEvent, which unloads the window.
    close();
}

void TestEdit::closeEvent(QCloseEvent* event)
{
    unload();
    QWidget::closeEvent(event);
}

void TestEdit::unload()
{
    // Runs only once, although both closeEvent and the destructor call it.
    if (m_unloaded)
        return;
    m_unloaded = true;
    // The trigger editor's records went into the save or are dropped with this window: it closes
    // with it and hands nothing back, so no edit is made there that nothing keeps.
    if (trigMain* editor = TriggerEditor()) {
        // The editor's link to this window is cleared before the editor closes.
        editor->tParent = nullptr;
        editor->close();
    }
    Tests& registry = Tests::Instance();
    // Only the registry's entry for this window is removed; if the test key's entry belongs to
    // another window, that entry stays.
    if (!m_testKey.isEmpty() && registry.TestForm(m_testKey) == static_cast<TestEditorWindow*>(this))
        registry.Remove(m_testKey);
}

QList<AnswerList::Entry> TestEdit::answerEntries() const
{
    QList<AnswerList::Entry> entries;
    // Builds one entry per row, in view order: the text, the weight, and whether the option column
    // is ticked. Rows without a check state count as unticked.
    for (int i = 0; i < Fill_Opts->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = Fill_Opts->topLevelItem(i);
        entries.append(
            {row->text(ColOption), row->text(ColOptionWeight), row->checkState(ColOption) == Qt::Checked});
    }
    return entries;
}

void TestEdit::addAnswerRow(const AnswerList::Entry& entry)
{
    // Set so that the itemChanged raised while building the row is not stored as a tick.
    const QScopedValueRollback<bool> filling(m_fillingAnswers, true);
    auto* row = new QTreeWidgetItem(Fill_Opts, {entry.text, entry.weight});
    row->setData(ColOption, AnswerKeyRole, QString(AnswerKeyPrefix + entry.text));
    // Without a check state a row shows no check box at all.
    if (isCheckboxes())
        row->setCheckState(ColOption, entry.ticked ? Qt::Checked : Qt::Unchecked);
}

void TestEdit::UnpackAnswerList()
{
    // Rebuilds the view from the packed text in Option1Text, dropping any rows shown before.
    Fill_Opts->clear();
    for (const AnswerList::Entry& entry : AnswerList::Unpack(Option1Text->text()))
        addAnswerRow(entry);
}

void TestEdit::storeAnswerList()
{
    // Packs the view into Option1Text, the field the question keeps its list in, and then stores
    // the question.
    Option1Text->setText(AnswerList::Pack(answerEntries()));
    StoreQuestionFields();
}

void TestEdit::PackAnswerList()
{
    // A round trip through the packed text, so the view shows exactly what was stored.
    storeAnswerList();
    UnpackAnswerList();
}

qint16 TestEdit::SumAnswerWeights() const
{
    return AnswerList::SumWeights(answerEntries());
}

void TestEdit::Fill_Add_Click()
{
    const QString text = Fill_AddTxt->text();
    // Entry texts are unique within a list; a second entry of the same text is not added.
    for (int i = 0; i < Fill_Opts->topLevelItemCount(); ++i) {
        // The comparison is exact and case-sensitive, so "a" and "A" are different entries.
        if (Fill_Opts->topLevelItem(i)->text(ColOption) == text)
            return;
    }
    // New entries start unticked, and the weight box then goes back to 1.
    addAnswerRow({text, Fill_Weight->text(), false});
    Fill_AddTxt->clear();
    Fill_Weight->setText(QStringLiteral("1"));
    PackAnswerList();
    // For Checkboxes, the question's weight follows the total of its entries.
    if (isCheckboxes())
        Weight->setText(QString::number(SumAnswerWeights()));
}

void TestEdit::Fill_Delete_Click()
{
    const QList<QTreeWidgetItem*> selected = Fill_Opts->selectedItems();
    if (selected.isEmpty())
        return;
    // Only the first selected row is deleted.
    delete selected.first();
    PackAnswerList();
    if (isCheckboxes())
        Weight->setText(QString::number(SumAnswerWeights()));
}

// A tick is stored at once, so a test saved right after ticking keeps it; the view already
// shows what is stored, so it is not rebuilt.
void TestEdit::answerTicked(QTreeWidgetItem*, int column)
{
    // Only user ticks in the option column of a Checkboxes list are stored; rows being built and
    // changes in the weight column are ignored.
    if (!m_fillingAnswers && column == ColOption && isCheckboxes())
        storeAnswerList();
}
