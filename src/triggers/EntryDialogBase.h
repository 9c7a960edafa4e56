#pragma once

#include "triggers/DialogCatalogue.h"
#include "triggers/FunctionStrings.h"
#include "triggers/LinkHost.h"
#include "triggers/TriggerEntryDialog.h"

#include <QDialog>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

// What sets the event, condition and action dialogs apart.
struct EntryPolicy {
    EntryKind kind;
    const char* objectName;
    const char* caption;
    const char* typeLabel;
    const char* categoryName;
    const char* typeName;
    const CatalogueDef& (*catalogue)();
    TriggerFunctions::ArgumentCut cut;
    int limit;
    // The event reader appends ",," so that three arguments always exist.
    bool padToThree;
    // Arguments missing at the end of a stored call empty their links; otherwise the links keep
    // their defaults.
    bool missingArgumentsEmpty;
    // Stored texts that load nothing (an operand not set yet).
    std::array<const char*, 2> skipTexts;
};

// The event, condition and action dialogs: the operator picks a function from the type list,
// fills its parameter links through the windows they open, and Ok stores the entry in the
// trigger (a new one, or the one opened) or, nested, writes its function string into the link
// of another dialog.
class EntryDialogBase : public QDialog, public TriggerEntryDialog, public LinkHost {
    Q_OBJECT

public:
    QWidget* Window() override { return this; }
    void Bind(const EntryBinding& binding) override { m_binding = binding; }
    void SetTypeText(const QString& text) override;
    void ShowType(const QString& type, const QString& param1) override;
    void PhraseFunction(const QString& tFunction) override;

    QString TestKey() const override { return m_binding.TestKey; }
    void ValidateParameters() override;

    const EntryBinding& Binding() const { return m_binding; }
    DialogCatalogue& Catalogue() { return *m_catalogue; }
    QString TypeText() const;

    QComboBox* CategoryBox;
    QComboBox* TypeBox;
    QPushButton* Ok;
    QPushButton* Cancel;

protected:
    explicit EntryDialogBase(const EntryPolicy& policy);

    // The frame shown for a type text that names no function of the catalogue.
    virtual QString FallbackFrame(std::optional<int>) const { return QStringLiteral("Blank"); }
    // Runs after a stored call of a catalogue function has been loaded.
    virtual void AfterPhrase(trigWndFunction&) {}

private:
    void ShowTypeFor(std::optional<int> number);
    void TypeChosen();
    void LinkClicked(ParamLink* link);
    void OkClicked();
    void StoreInTrigger(const QString& entry);

    const EntryPolicy& m_policy;
    std::unique_ptr<DialogCatalogue> m_catalogue;
    EntryBinding m_binding;
    QLabel* m_typeLabel;
};
