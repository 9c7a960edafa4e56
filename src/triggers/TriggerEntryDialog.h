#pragma once

#include "triggers/ParamLink.h"
#include "triggers/Trigger.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class trigMain;

enum class EntryKind { Event, Condition, Action };

// What an opener gives a new entry dialog before showing it.
struct EntryBinding {
    // The trigger on display when the dialog was opened. Trigger keys are renumbered when a
    // trigger is deleted, so Ok finds the trigger through the handle; an expired handle means
    // the trigger is gone and nothing is stored.
    QString trigKey;
    std::weak_ptr<Trigger> trigger;
    // 1 edits the entry opened, 2 adds a new entry, 3 builds a nested value for nParent.
    int editMode = 2;
    // Mode 1: the key of the entry opened (eventKey, condKey or actionKey) and its id, by which
    // Ok finds the entry wherever it stands by then.
    QString entryKey;
    TriggerEntries::EntryId entryId = 0;
    // Mode 3: the link of another dialog that receives the result; null once that dialog closed.
    QPointer<ParamLink> nParent;
    // The editor; null once it closed.
    QPointer<trigMain> tParent;
    QString TestKey;
};

// An event, condition or action dialog as the trigger editor's openers drive it. The dialog is
// a top-level modeless window that deletes itself when it closes.
class TriggerEntryDialog {
public:
    virtual ~TriggerEntryDialog() = default;

    virtual QWidget* Window() = 0;
    virtual void Bind(const EntryBinding& binding) = 0;
    // Sets the text of the type box (EventType, ConditionType or ActionType).
    virtual void SetTypeText(const QString& text) = 0;
    // ShowEventType / ShowConditionType / ShowActionType.
    virtual void ShowType(const QString& type, const QString& param1) = 0;
    virtual void PhraseFunction(const QString& tFunction) = 0;
};

// Makes the dialogs the trigger editor opens.
class TriggerDialogFactory {
public:
    virtual ~TriggerDialogFactory() = default;

    // A new entry dialog of that kind, not yet shown.
    virtual TriggerEntryDialog* CreateEntryDialog(EntryKind kind) = 0;
    // A new variables editor for the editor and its test editor, not yet shown.
    virtual QWidget* CreateVariablesEditor(trigMain* tParent) = 0;
};
