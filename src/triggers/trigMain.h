#pragma once

#include "model/WindowRef.h"
#include "triggers/TriggerEntryDialog.h"
#include "triggers/TriggerOwner.h"
#include "triggers/TriggerTreeWidget.h"
#include "triggers/Triggers.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The trigger editor of one test editor: the trigger tree with its folders on the left, the
// current trigger's comments, flags and entries on the right. It keeps its edits to itself and
// hands the records back to its owner when it closes.
class trigMain : public QWidget {
    Q_OBJECT

public:
    // Without a factory the window opens the real dialogs.
    explicit trigMain(std::shared_ptr<TriggerDialogFactory> dialogs = {});

    // Builds a window from the owner's records and shows it (the test editor's Triggers button
    // once it has no trigger editor): the last trigger read is displayed; without records the
    // folder "General" is current.
    static trigMain* Open(const qm::WindowRef<TriggerOwner>& owner,
                          std::shared_ptr<TriggerDialogFactory> dialogs = {});

    void AddTrigger(const QString& tName, const QString& tComments, const QString& tFlags,
                    const QString& tKey, const QString& tEvents, const QString& tConditions,
                    const QString& tActions);
    int NextTriggerID() { return ++m_triggerCounter; }
    // True when a folder node of the trigger tree has the key fName.
    bool IsTriggerFolderExist(const QString& fName) const { return folderNode(fName) != nullptr; }
    static bool IsNodeTrigger(const QTreeWidgetItem* tNode);
    void TriggersList_NodeClick(QTreeWidgetItem* node);
    // The records as the window would hand them back now, in collection order.
    QStringList CollectTriggerData() const;

    void InitFunctionTree();
    void DisplayTrigger(const QString& tKey);
    static int GetEventImage(const QString& iKey);
    static int GetConditionImage(const QString& iKey);
    static int GetActionImage(const QString& iKey);
    static int GetNodeImage(const QString& eType);

    // The openers of the entry dialogs: eMode 1 edits the selected entry, 2 adds one, 3 builds a
    // nested value for tField. Each returns the new dialog, or null when the factory made none.
    TriggerEntryDialog* OpenCondition(const QString& eEvent, const QString& eOptions, int eMode,
                                      ParamLink* tField);
    TriggerEntryDialog* OpenEvent2(const QString& eOptions, int eMode, ParamLink* tField);
    TriggerEntryDialog* OpenAction2(const QString& eOptions, int eMode, ParamLink* tField);
    TriggerEntryDialog* OpenAction(const QString& eEvent, const QString& eOptions, int eMode,
                                   ParamLink* tField);

    const QString& CurrentTriggerKey() const { return m_currentKey; }
    Triggers::TriggerPtr CurrentTrigger() const { return Trig.Item(m_currentKey); }

    Triggers Trig;
    qm::WindowRef<TriggerOwner> tParent;
    QString TestKey;
    QString CurrentFolder;
    QString CopyTrigger;
    QString CopyFunction;
    QString CopyFunctionType;

    QToolButton* NewFolder;
    QToolButton* NewTrigger;
    QToolButton* DeleteTrigger;
    QToolButton* Cut;
    QToolButton* Copy;
    QToolButton* Paste;
    QToolButton* NewEvent;
    QToolButton* NewCondition;
    QToolButton* NewAction;
    QToolButton* Variables;
    QLabel* Label3;
    TriggerTreeWidget* TriggersList;
    QLabel* Label1;
    QCheckBox* trigEnabled;
    QCheckBox* trigInitOn;
    QPlainTextEdit* trigComments;
    QLabel* Label2;
    QPushButton* DeleteFunc;
    QPushButton* MoveUp;
    QPushButton* MoveDown;
    TriggerTreeWidget* trigFunctions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QTreeWidgetItem* rootNode() const { return TriggersList->topLevelItem(0); }
    QTreeWidgetItem* folderNode(const QString& name) const;
    QTreeWidgetItem* triggerNode(const QString& key) const;
    QTreeWidgetItem* addTriggerNode(QTreeWidgetItem* folder, const Trigger& trigger);
    QTreeWidgetItem* selectedEntryNode() const;
    std::shared_ptr<TriggerEntries> entriesOf(const Trigger& trigger, const QString& entryKey) const;
    TriggerEntryDialog* makeDialog(EntryKind kind, int eMode, ParamLink* tField);
    TriggerEntryDialog* OpenEventByNumber(const QString& eNumber, const QString& eParam, int eMode);
    void RebuildTriggerTree();
    void RemoveFunctionEntry();
    void SwapFunctionEntry(int offset);
    void UpdateTriggerFlags();

    void newFolderClick();
    void newTriggerClick();
    void deleteTriggerClick();
    void cutClick();
    void copyClick();
    void pasteClick();
    void variablesClick();
    void newEventClick();
    void newConditionClick();
    void newActionClick();
    void triggerNodeActivated(QTreeWidgetItem* node);
    void triggerLabelEdited(QTreeWidgetItem* node);
    // Puts the name back and says why the new one was refused.
    void refuseLabelEdit(QTreeWidgetItem* node, const QString& name, const QString& why);
    void entrySelected(QTreeWidgetItem* node);
    void entryDoubleClicked(QTreeWidgetItem* node);
    void commentsChanged();
    void formUnload();

    std::shared_ptr<TriggerDialogFactory> m_dialogs;
    QString m_currentKey;
    bool m_displayReady = true;
    // Set while the window itself changes the trees, so their signals are not taken as the user's.
    bool m_quiet = false;
    int m_focusMarker = 1;
    int m_triggerCounter = 0;
    int m_triggerTreeMarginHeight = 0;
    int m_entryTreeMarginHeight = 0;
    int m_entryTreeMarginWidth = 0;
    int m_commentsMarginWidth = 0;
    bool m_unloaded = false;
};
