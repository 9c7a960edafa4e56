#pragma once

#include "triggers/DialogCatalogue.h"
#include "triggers/FunctionStrings.h"
#include "triggers/LinkHost.h"
#include "triggers/VariableListHost.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <span>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// How a value dialog gives a value of its own, if it has one.
enum class ValueForm { IntegerLiteral, StringLiteral, Preset, QuestionStatement, None };

// What sets the six value dialogs apart.
struct ValuePolicy {
    const char* objectName;
    const char* caption;
    int typeCode;
    const CatalogueDef& (*catalogue)();
    ValueForm form;
    TriggerFunctions::ArgumentCut cut;
    std::span<const char* const> presets;
    // Function Ok shows the function string decoded in the link's Caption.
    bool decodeFunctionCaption;
    // A change of the value or a variable pick also re-shows the function frame.
    bool valueEventsShowFunction;
};

// A value dialog edits one parameter link: a value of its own, a call of one of its catalogue
// functions (whose links open further dialogs), or a test variable. Ok writes the link's
// Caption and Tag and asks the link's window to re-check its Ok.
class ValueDialogBase : public QDialog, public LinkHost, public VariableListHost {
    Q_OBJECT

public:
    enum class Option { None, Variable, Function, Value };

    void ShowFunctionType();
    void PhraseFunction(const QString& tFunction);
    void ValidateParameters() override;
    QString TestKey() const override { return m_testKey; }
    // Also lists the test's variables of the dialog's type.
    void setTestKey(const QString& key);
    void RefillVariableList(int typeCode) override;

    const ValuePolicy& Policy() const { return m_policy; }
    DialogCatalogue& Catalogue() { return *m_catalogue; }
    Option SelectedOption() const;
    void SelectOption(Option option);
    QString ValueText() const;
    void setValueText(const QString& text);
    QString VariableText() const;
    void setVariableText(const QString& text);
    QString FunctionText() const;

    // Question dialog: lists the statements of the test's questions, in the order of its set.
    void PopulateQuestionValues();
    // Question dialog: shows the question with this UniqID in the value box; false when the
    // test has no such question.
    bool PresetQuestion(const QString& uniqId);

    QPointer<ParamLink> fParent;
    QPointer<ParamLink> captionParent;

    QRadioButton* Variable;
    QRadioButton* FunctionOpt;
    QRadioButton* ValueOpt = nullptr;
    QComboBox* VariableData;
    QPushButton* EditVar;
    QComboBox* FunctionData;
    QWidget* ValueData = nullptr;
    QPushButton* Ok;
    QPushButton* Cancel;

protected:
    explicit ValueDialogBase(const ValuePolicy& policy);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ValueChanged();
    void VariableChosen();
    void FunctionChosen();
    void LinkClicked(ParamLink* link);
    void OkClicked();
    enum class Outcome { Refused, NothingToWrite, Write };
    // The Caption and Tag the selected option writes, or why Ok is refused.
    Outcome Result(QString& caption, QString& tag, QString& refusal) const;
    QString QuestionIdFor(const QString& statement) const;

    const ValuePolicy& m_policy;
    std::unique_ptr<DialogCatalogue> m_catalogue;
    QString m_testKey;
    QButtonGroup* m_options;
    QLineEdit* m_valueLine = nullptr;
    QPlainTextEdit* m_valueText = nullptr;
    QComboBox* m_valueList = nullptr;
    // UniqIDs of the listed questions, item by item.
    QStringList m_questionIds;
};
