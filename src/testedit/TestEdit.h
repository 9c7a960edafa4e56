#pragma once

#include "model/TestEditorWindow.h"
#include "model/Tests.h"
#include "testedit/AnswerList.h"
#include "testedit/TestFile.h"
#include "triggers/TriggerOwner.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>

class EditorConsole;
class Groups;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class ReportList;
class TriggerDialogFactory;
class trigMain;

// The editor of one test: its name and test-wide options, its questions with their answer
// lists, and the hand-off of its trigger lines to the trigger editor. Saving writes the test
// file, the test's name into the console's Tests row and table Tests, and closes the window.
class TestEdit : public QWidget, public TestEditorWindow, public TriggerOwner {
    Q_OBJECT
public:
    // Columns of the question list and of the answer list.
    enum QuestionColumn { ColID = 0, ColQuestion = 1, ColWeight = 2 };
    enum AnswerColumn { ColOption = 0, ColOptionWeight = 1 };

    TestEdit(EditorConsole& console, Groups& groups, std::shared_ptr<TriggerDialogFactory> dialogs = {},
             QWidget* parent = nullptr);
    ~TestEdit() override;

    // Reads the test's file into the window. tParent is the console's Tests list; the test's
    // row there is found by the test ID when the test is saved. A file that is there but cannot
    // be read is told in a box and loads nothing (false): the window must not open on it.
    bool LoadTest(const QString& theTest, ReportList* tParent);
    void PhraseHeader(const QString& headers);
    void PhraseVariables(const QString& Vars);

    // The question type code of a type box text.
    static int QuestionTypeCode(const QString& typeText);
    static QString QuestionTypeText(int qtype);

    // TestEditorWindow.
    void BringToFront() override;
    // TriggerOwner.
    QStringList TriggerData() const override { return m_triggerData; }
    void setTriggerData(const QStringList& records) override { m_triggerData = records; }
    void setTrigFormLoaded(bool loaded) override { m_trigFormLoaded = loaded; }
    QString TestKey() const override { return m_testKey; }
    bool TrigFormLoaded() const { return m_trigFormLoaded; }

    // The question set being edited.
    const Tests::QuestionsPtr& QuizObj() const { return m_questions; }
    // The trigger editor opened from this window, null when there is none.
    trigMain* TriggerEditor() const;
    bool IsQuestionExpanded() const { return m_expanded; }

    QLabel* Label1 = nullptr;
    QLineEdit* TestName = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* TimeLimit = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* MustAnswer = nullptr;
    QLabel* Label5 = nullptr;
    QCheckBox* AllowPrevious = nullptr;
    QCheckBox* DisplayCorrectAnswer = nullptr;
    QCheckBox* AllowOnceOnly = nullptr;
    QToolButton* SelectUsers = nullptr;
    QToolButton* Triggers = nullptr;
    QPushButton* SaveTest = nullptr;

    QGroupBox* QuestionsFrame = nullptr;
    ReportList* QuestionView = nullptr;
    QPushButton* AddQuestion = nullptr;
    QPushButton* DeleteQuestion = nullptr;

    QGroupBox* QuestionFrame = nullptr;
    QComboBox* QuestionType = nullptr;
    QCheckBox* InHTML = nullptr;
    QPushButton* PreviewHTML = nullptr;
    QLabel* Label6 = nullptr;
    QPlainTextEdit* QuestionText = nullptr;
    QToolButton* ExpandQuestion = nullptr;

    QLabel* WeightLabel = nullptr;
    QLineEdit* Weight = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* Diff = nullptr;

    QGroupBox* Options_MC = nullptr;
    QLabel* Label8 = nullptr;
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QRadioButton* Option3 = nullptr;
    QRadioButton* Option4 = nullptr;
    QRadioButton* Option5 = nullptr;
    QLineEdit* Option1Text = nullptr;
    QLineEdit* Option2Text = nullptr;
    QLineEdit* Option3Text = nullptr;
    QLineEdit* Option4Text = nullptr;
    QLineEdit* Option5Text = nullptr;

    QGroupBox* Options_Fill = nullptr;
    QLabel* Label11 = nullptr;
    QTreeWidget* Fill_Opts = nullptr;
    QLabel* Label12 = nullptr;
    QLineEdit* Fill_AddTxt = nullptr;
    QLabel* Label13 = nullptr;
    QLineEdit* Fill_Weight = nullptr;
    QPushButton* Fill_Add = nullptr;
    QPushButton* Fill_Delete = nullptr;

    QGroupBox* OtherFrame = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* Custom1 = nullptr;
    QCheckBox* Survey = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void connectEvents();
    void addQuestionRow(const Question& question);

    // Showing and storing the fields of the question of a list row.
    void QuestionView_ItemClick(QTreeWidgetItem* row);
    void ShowQuestion(const QString& key);
    void StoreQuestionFields();
    void optionTextChanged();
    void inHtmlToggled(bool ticked);
    void clearOptionButtons();
    int selectedOption() const;

    // The rules that keep the fields in step with the question's type and survey flag.
    void TypeRule();
    void SurveyRule();
    void EnableFilledOptions();

    void AddQuestion_Click();
    void DeleteQuestion_Click();
    void UpdateQuestionTotal();
    void ToggleQuestionTextSize();
    void PreviewHTML_Click();
    void SelectUsers_Click();
    void Triggers_Click();
    void SaveTest_Click();

    // The answer list of Fill in the Blank and Checkboxes questions, packed in Option1Text.
    void UnpackAnswerList();
    void PackAnswerList();
    qint16 SumAnswerWeights() const;
    void Fill_Add_Click();
    void Fill_Delete_Click();
    void answerTicked(QTreeWidgetItem* row, int column);
    bool isCheckboxes() const;

    TestHeader headerFromControls() const;
    void applyHeader(const TestHeader& header);
    void unload();

    Questions::QuestionPtr questionOf(const QString& key) const;
    // The list's entries as the view shows them, and the packed form of them into the question.
    QList<AnswerList::Entry> answerEntries() const;
    void storeAnswerList();
    void addAnswerRow(const AnswerList::Entry& entry);

    EditorConsole& m_console;
    Groups& m_groups;
    std::shared_ptr<TriggerDialogFactory> m_dialogs;
    QString m_testKey;
    QPointer<ReportList> m_testsList;
    Tests::QuestionsPtr m_questions;
    Tests::VariablesPtr m_variables;
    QStringList m_triggerData;
    // The five option buttons and their texts, by option number less one.
    std::array<QRadioButton*, 5> m_optionButtons{};
    std::array<QLineEdit*, 5> m_optionTexts{};
    bool m_trigFormLoaded = false;
    QPointer<trigMain> m_trigForm;
    bool m_loading = false;
    // Set while the window itself fills the answer list, so its ticks are not taken as the operator's.
    bool m_fillingAnswers = false;
    int m_questionCounter = 0;
    bool m_expanded = false;
    // The question frame's and its text box's collapsed heights as fitted to the font, and how
    // far the window was stretched down, which the expanded heights follow.
    int m_collapsedFrameHeight = 0;
    int m_collapsedTextHeight = 0;
    double m_stretchDown = 1;
    bool m_unloaded = false;
};
