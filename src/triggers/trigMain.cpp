/*
 * Runs the trigger editor: a tree of folders and triggers on the left, and on the right the
 * selected trigger's flags, comments and a tree of its event, condition and action entries. Open
 * fills Trig from the owner's records, and formUnload writes Trig back on close. Handlers change
 * Trig, then redraw through DisplayTrigger or RebuildTriggerTree; entry dialogs come from the
 * dialog factory through makeDialog. Two flags are shared throughout: m_quiet mutes tree signals
 * while code edits the trees, and m_displayReady stops controls filled during a display from
 * writing back into the trigger.
 */
#include "triggers/trigMain.h"

#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"
#include "triggers/FunctionStrings.h"
#include "triggers/TriggerDialogs.h"
#include "triggers/TriggerEntry.h"
#include "triggers/TriggerImages.h"
#include "triggers/TriggerRecord.h"
#include "triggers/UnescapedText.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QToolButton>

namespace {

// Image numbers of the action entries, by function number.
constexpr int ActionImages[] = {4,  10, 18, 10, 18, 10, 4,  4,  16, 16, 8,  13, 15,
                                10, 4,  4,  18, 10, 8,  12, 12, 12, 12, 14, 18};

// Places in twips. The trigger tree is wider than first drawn, so that names such as "Welcome the
// candidate" show whole; the right side moves over by as much. Labels end where the box below them
// starts, and the entry buttons keep a gap to the entry tree.
constexpr int TreeWidth = 3615;
// Right comes to 120 + 3615 + 105 = 3840 twips. The comments label, the flag boxes' offsets and
// the entry tree all start there.
constexpr int Right = 120 + TreeWidth + 105;
// This makes the window 10305 twips wide, so the 6375-twip comments box and entry tree end 90
// twips short of its edge.
constexpr int WindowWidth = Right + 6465;
// Both trees and the comments box start here; the trigger tree runs 6615 - 855 = 5760 twips down
// to Bottom.
constexpr int BoxTop = 855;
// The entry tree sits below the Delete and Move buttons and is 6615 - 2220 = 4395 twips tall.
constexpr int EntryTreeTop = 2220;
constexpr int Bottom = 6615;

// Key of the single top node of the trigger tree. RebuildTriggerTree adds it again after every
// clear.
constexpr auto RootKey = "TrigList";
// Node tags. folderNode and IsNodeTrigger tell folders from triggers by these, not by the node
// image.
constexpr auto FolderTag = "Folder";
constexpr auto TriggerTag = "Trigger";

// Entry nodes carry keys that begin with "E.", "C." or "A.". The root and the Events, Conditions
// and Actions group nodes do not, so they never count as entries to delete, move or copy.
bool isEntryKey(const QString& key)
{
    return key.startsWith(QLatin1String("E.")) || key.startsWith(QLatin1String("C.")) ||
           key.startsWith(QLatin1String("A."));
}

} // namespace

// A null factory is replaced by TriggerDialogs. Widgets are placed in twips and fitted to the
// font, and the margins that resizeEvent keeps are measured only after that fitting.
trigMain::trigMain(std::shared_ptr<TriggerDialogFactory> dialogs)
    : m_dialogs(dialogs ? std::move(dialogs) : std::make_shared<TriggerDialogs>())
{
    setObjectName(QStringLiteral("trigMain"));
    setWindowTitle(QStringLiteral("Trigger Editor"));
    setAttribute(Qt::WA_DeleteOnClose);

    const auto toolButton = [this](QToolButton*& button, const char* name, const char* tip, int left,
                                   const QIcon& image) {
        button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(QLatin1String(tip));
        button->setIcon(image);
        button->setFocusPolicy(Qt::NoFocus);
        // Buttons of a group meet without overlapping.
        button->setGeometry(qm::twipsRect(left, 120, 360, 375));
    };
    using TriggerImages::AddIcon;
    using TriggerImages::Icon;
    toolButton(NewFolder, "NewFolder", "Add Folder", 120, AddIcon(TriggerImages::Folder));
    toolButton(NewTrigger, "NewTrigger", "Add Trigger", 600, AddIcon(TriggerImages::Page));
    toolButton(DeleteTrigger, "DeleteTrigger", "Delete Trigger", 960, Icon(TriggerImages::Page3));
    toolButton(Cut, "Cut", "Cut", 1440, Icon(11));
    toolButton(Copy, "Copy", "Copy", 1800, Icon(19));
    toolButton(Paste, "Paste", "Paste", 2160, Icon(20));
    toolButton(NewEvent, "NewEvent", "Add Event", 2640, AddIcon(TriggerImages::Event));
    toolButton(NewCondition, "NewCondition", "Add Condition", 3000, AddIcon(TriggerImages::Condition));
    toolButton(NewAction, "NewAction", "Add Action", 3360, AddIcon(TriggerImages::Action));
    toolButton(Variables, "Variables", "Variables...", 3840, Icon(TriggerImages::Variables));
    // Paste stays off until copyClick has run once with a current node.
    Paste->setEnabled(false);

    const auto label = [this](QLabel*& widget, const char* name, const char* text, QRect place) {
        widget = new QLabel(QLatin1String(text), this);
        widget->setObjectName(QLatin1String(name));
        widget->setGeometry(place);
    };
    label(Label3, "Label3", "Triggers:", qm::twipsRect(120, 600, TreeWidth, 255));
    label(Label1, "Label1", "Trigger Comments:", qm::twipsRect(Right, 600, 1935, 255));
    label(Label2, "Label2", "Trigger Functions", qm::twipsRect(Right, 1920, 1575, 255));

    TriggersList = new TriggerTreeWidget(this);
    TriggersList->setObjectName(QStringLiteral("TriggersList"));
    TriggersList->setGeometry(qm::twipsRect(120, BoxTop, TreeWidth, Bottom - BoxTop));
    // Trigger and folder labels can be renamed in place. Each finished edit comes back through
    // itemChanged to triggerLabelEdited.
    TriggersList->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);

    trigEnabled = new QCheckBox(QStringLiteral("Enabled"), this);
    trigEnabled->setObjectName(QStringLiteral("trigEnabled"));
    trigEnabled->setGeometry(qm::twipsRect(Right + 2040, 600, 1575, 255));
    trigInitOn = new QCheckBox(QStringLiteral("Initially On"), this);
    trigInitOn->setObjectName(QStringLiteral("trigInitOn"));
    trigInitOn->setGeometry(qm::twipsRect(Right + 3840, 600, 1935, 255));

    trigComments = new QPlainTextEdit(this);
    trigComments->setObjectName(QStringLiteral("trigComments"));
    trigComments->setGeometry(qm::twipsRect(Right, BoxTop, 6375, 960));
    trigComments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    const auto button = [this](QPushButton*& widget, const char* name, const char* text, QRect place) {
        widget = new QPushButton(QLatin1String(text), this);
        widget->setObjectName(QLatin1String(name));
        widget->setGeometry(place);
        // Delete, MoveUp and MoveDown start off; entrySelected turns them on only while an entry
        // node is current.
        widget->setEnabled(false);
    };
    button(DeleteFunc, "DeleteFunc", "Delete", qm::twipsRect(Right + 2280, 1890, 1215, 285));
    button(MoveUp, "MoveUp", "MoveUp", qm::twipsRect(Right + 3600, 1890, 1335, 285));
    button(MoveDown, "MoveDown", "Move Down", qm::twipsRect(Right + 5040, 1890, 1335, 285));

    trigFunctions = new TriggerTreeWidget(this);
    trigFunctions->setObjectName(QStringLiteral("trigFunctions"));
    trigFunctions->setGeometry(qm::twipsRect(Right, EntryTreeTop, 6375, Bottom - EntryTreeTop));
    trigFunctions->setEditTriggers(QAbstractItemView::NoEditTriggers);

    const QRect window = qm::twipsRect(480, 1050, WindowWidth, 6720);
    move(window.topLeft());
    resize(window.size());
    // Laid out whole for the font first: the resize margins are those of that layout, also on a
    // screen too small for it.
    qm::fitCaptions(*this, QSize());

    connect(NewFolder, &QToolButton::clicked, this, &trigMain::newFolderClick);
    connect(NewTrigger, &QToolButton::clicked, this, &trigMain::newTriggerClick);
    connect(DeleteTrigger, &QToolButton::clicked, this, &trigMain::deleteTriggerClick);
    connect(Cut, &QToolButton::clicked, this, &trigMain::cutClick);
    connect(Copy, &QToolButton::clicked, this, &trigMain::copyClick);
    connect(Paste, &QToolButton::clicked, this, &trigMain::pasteClick);
    connect(NewEvent, &QToolButton::clicked, this, &trigMain::newEventClick);
    connect(NewCondition, &QToolButton::clicked, this, &trigMain::newConditionClick);
    connect(NewAction, &QToolButton::clicked, this, &trigMain::newActionClick);
    connect(Variables, &QToolButton::clicked, this, &trigMain::variablesClick);
    connect(DeleteFunc, &QPushButton::clicked, this, &trigMain::RemoveFunctionEntry);
    // Both move buttons share SwapFunctionEntry, with -1 for up and 1 for down.
    connect(MoveUp, &QPushButton::clicked, this, [this] { SwapFunctionEntry(-1); });
    connect(MoveDown, &QPushButton::clicked, this, [this] { SwapFunctionEntry(1); });
    connect(trigEnabled, &QCheckBox::clicked, this, &trigMain::UpdateTriggerFlags);
    connect(trigInitOn, &QCheckBox::clicked, this, &trigMain::UpdateTriggerFlags);
    connect(trigComments, &QPlainTextEdit::textChanged, this, &trigMain::commentsChanged);
    // Clicks and keyboard moves both reach triggerNodeActivated, which ignores them while m_quiet
    // is set.
    connect(TriggersList, &QTreeWidget::itemClicked, this, &trigMain::triggerNodeActivated);
    connect(TriggersList, &QTreeWidget::currentItemChanged, this, &trigMain::triggerNodeActivated);
    // itemChanged also fires for text, flag or data changes made by code, which is why every such
    // change here runs under m_quiet.
    connect(TriggersList, &QTreeWidget::itemChanged, this, &trigMain::triggerLabelEdited);
    connect(trigFunctions, &QTreeWidget::itemClicked, this, &trigMain::entrySelected);
    connect(trigFunctions, &QTreeWidget::currentItemChanged, this, &trigMain::entrySelected);
    connect(trigFunctions, &QTreeWidget::itemDoubleClicked, this, &trigMain::entryDoubleClicked);
    // The filter records which tree has focus, and turns Ctrl+X, Ctrl+C and Ctrl+V into cut, copy
    // and paste.
    TriggersList->installEventFilter(this);
    trigFunctions->installEventFilter(this);

    // Form_Load
    m_displayReady = true;
    // Draws the empty entry skeleton before any trigger is shown.
    InitFunctionTree();
    // The trigger tree counts as focused until a FocusIn says otherwise, so copy and cut act on
    // triggers first.
    m_focusMarker = 1;
    // Each margin is the window size minus the control's size; resizeEvent subtracts it again so
    // the control stretches with the window.
    m_triggerTreeMarginHeight = height() - TriggersList->height();
    m_entryTreeMarginHeight = height() - trigFunctions->height();
    m_entryTreeMarginWidth = width() - trigFunctions->width();
    m_commentsMarginWidth = width() - trigComments->width();
    qm::keepOnScreen(*this);
    // The root node is added muted, and m_quiet returns to its old value when the constructor
    // ends.
    const QScopedValueRollback<bool> quiet(m_quiet, true);
    TriggersList->AddNode(nullptr, QLatin1String(RootKey), QStringLiteral("Triggers"), TriggerImages::Folder)
        ->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
}

// No window opens without an owner. Fields 1 to 6 of each record go to AddTrigger as name,
// comments, flags, events, conditions and actions, with a new key made of "t" and NextTriggerID()
// in place of any stored one. The last trigger added stays current and shown.
trigMain* trigMain::Open(const qm::WindowRef<TriggerOwner>& owner,
                         std::shared_ptr<TriggerDialogFactory> dialogs)
{
    if (!owner)
        return nullptr;
    auto* window = new trigMain(std::move(dialogs));
    const QStringList records = owner->TriggerData();
    for (const QString& line : records) {
        const QStringList f = TriggerRecord::Fields(line);
        window->AddTrigger(f[1], f[2], f[3], QLatin1Char('t') + QString::number(window->NextTriggerID()),
                           f[4], f[5], f[6]);
    }
    // With no records, one expanded General folder is made current, so the first new trigger lands
    // in it.
    if (records.isEmpty()) {
        const QScopedValueRollback<bool> quiet(window->m_quiet, true);
        window->TriggersList
            ->AddNode(window->rootNode(), QStringLiteral("General"), QStringLiteral("General"),
                      TriggerImages::Folder, QLatin1String(FolderTag))
            ->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        window->rootNode()->setExpanded(true);
        window->CurrentFolder = QStringLiteral("General");
    }
    // The owner is bound only after loading, so loading never reaches it; setTrigFormLoaded(true)
    // comes after show().
    window->tParent = owner;
    window->TestKey = owner->TestKey();
    window->show();
    owner->setTrigFormLoaded(true);
    return window;
}

// m_displayReady is off for the whole call, so showing the new trigger writes nothing back. When
// Trig.AddRecord returns null, no node is added.
void trigMain::AddTrigger(const QString& tName, const QString& tComments, const QString& tFlags,
                          const QString& tKey, const QString& tEvents, const QString& tConditions,
                          const QString& tActions)
{
    m_displayReady = false;
    const Triggers::TriggerPtr trigger =
        Trig.AddRecord(tName, tComments, tFlags, tKey, tEvents, tConditions, tActions);
    if (trigger) {
        QTreeWidgetItem* node = nullptr;
        {
            const QScopedValueRollback<bool> quiet(m_quiet, true);
            // The folder comes from the trigger's Folder. A name not yet in the tree gets a new
            // editable folder under the root.
            QTreeWidgetItem* folder = folderNode(trigger->Folder);
            if (!folder) {
                folder = TriggersList->AddNode(rootNode(), trigger->Folder, trigger->Folder,
                                               TriggerImages::Folder, QLatin1String(FolderTag));
                folder->setFlags(folder->flags() | Qt::ItemIsEditable);
            }
            node = addTriggerNode(folder, *trigger);
            TriggersList->setCurrentItem(node);
        }
        // Selecting the node under m_quiet raised no handler, so the trigger is shown by a direct
        // call once the muting has ended.
        TriggersList_NodeClick(node);
    }
    m_displayReady = true;
}

bool trigMain::IsNodeTrigger(const QTreeWidgetItem* tNode)
{
    return TriggerTreeWidget::TagOf(tNode) == QLatin1String(TriggerTag);
}

// Any node with the folder image, the root included, only makes its text the CurrentFolder. A key
// that Trig does not hold changes nothing; any other node becomes the current trigger and is
// displayed.
void trigMain::TriggersList_NodeClick(QTreeWidgetItem* node)
{
    if (!node)
        return;
    if (TriggerTreeWidget::ImageOf(node) == TriggerImages::Folder) {
        CurrentFolder = node->text(0);
        return;
    }
    const QString key = TriggerTreeWidget::KeyOf(node);
    if (!Trig.Item(key))
        return;
    m_displayReady = false;
    m_currentKey = key;
    DisplayTrigger(key);
    m_displayReady = true;
}

// Builds one record per trigger, in Trig's order, the same way copyClick builds CopyTrigger, which
// pasteClick splits with TriggerRecord::Fields.
QStringList trigMain::CollectTriggerData() const
{
    QStringList records;
    for (const auto& entry : Trig)
        records.append(TriggerRecord::Prefix() +
                       Trig.TriggerStr(entry.item->Key, QLatin1String(TriggerRecord::Separator)));
    return records;
}

// Rebuilds the skeleton muted: root Trig1 and the group nodes keyed Events, Conditions and
// Actions, which DisplayTrigger looks up by key.
void trigMain::InitFunctionTree()
{
    const QScopedValueRollback<bool> quiet(m_quiet, true);
    trigFunctions->clear();
    QTreeWidgetItem* root = trigFunctions->AddNode(nullptr, QStringLiteral("Trig1"),
                                                   QStringLiteral("Trigger 1"), TriggerImages::Page);
    trigFunctions->AddNode(root, QStringLiteral("Events"), QStringLiteral("Events"), TriggerImages::Event);
    trigFunctions->AddNode(root, QStringLiteral("Conditions"), QStringLiteral("Conditions"),
                           TriggerImages::Condition);
    trigFunctions->AddNode(root, QStringLiteral("Actions"), QStringLiteral("Actions"), TriggerImages::Action);
    trigFunctions->expandAll();
}

// An unknown key shows nothing. Otherwise the entry tree is rebuilt from scratch and refilled from
// the trigger's three entry lists.
void trigMain::DisplayTrigger(const QString& tKey)
{
    const Triggers::TriggerPtr trigger = Trig.Item(tKey);
    if (!trigger)
        return;
    m_displayReady = false;
    InitFunctionTree();
    {
        const QScopedValueRollback<bool> quiet(m_quiet, true);
        trigFunctions->topLevelItem(0)->setText(0, trigger->Caption);
        trigEnabled->setChecked(trigger->tEnabled());
        trigInitOn->setChecked(trigger->tOn());
        trigComments->setPlainText(trigger->Comments);
        // Ties each group node to its entry list and to the image rule for its entries.
        struct Group {
            const char* key;
            const TriggerEntries& entries;
            int (*image)(const QString&);
        };
        const Group groups[] = {{"Events", *trigger->Events, &trigMain::GetEventImage},
                                {"Conditions", *trigger->Conditions, &trigMain::GetConditionImage},
                                {"Actions", *trigger->actions, &trigMain::GetActionImage}};
        for (const Group& group : groups) {
            QTreeWidgetItem* groupNode = trigFunctions->Node(QLatin1String(group.key));
            for (int n = 0; n < group.entries.Count(); ++n) {
                const QString entry = group.entries.At(n);
                // A ';' is added before splitting so that every entry has a field 1. "abc" becomes
                // "abc;" and gives ["abc", ""]; "x;2" gives ["x", "2", ""], and the "2" is what
                // the image rule reads.
                const QStringList fields = QString(entry + QLatin1Char(';')).split(QLatin1Char(';'));
                QTreeWidgetItem* node = trigFunctions->AddNode(
                    groupNode, group.entries.KeyAt(n), TriggerEntry::DisplayText(entry), GetNodeImage({}));
                // Each entry node is added with the page image, then gets its group's image for
                // field 1.
                TriggerTreeWidget::SetImage(node, group.image(fields.at(1)));
            }
        }
        trigFunctions->expandAll();
    }
    m_displayReady = true;
    // New and pasted triggers go into the folder of the trigger shown.
    CurrentFolder = trigger->Folder;
}

// Keys "1" and "2" get the timer image; every other key gets image 17.
int trigMain::GetEventImage(const QString& iKey)
{
    return iKey == QLatin1String("1") || iKey == QLatin1String("2") ? TriggerImages::Timer : 17;
}

int trigMain::GetConditionImage(const QString&)
{
    return 15;
}

// Only a plain decimal inside the table counts. "3" gives ActionImages[3] = 10, while "03", "-1",
// "25" and "x" fall back to the page image.
int trigMain::GetActionImage(const QString& iKey)
{
    bool ok = false;
    const int number = iKey.toInt(&ok);
    if (!ok || QString::number(number) != iKey || number < 0 || number >= int(std::size(ActionImages)))
        return TriggerImages::Page;
    return ActionImages[number];
}

int trigMain::GetNodeImage(const QString&)
{
    return TriggerImages::Page;
}

// Returns null when there is no factory or it makes no dialog. The binding carries the current
// trigger and its key, the mode, this window and the test key. Mode 1 also binds the selected
// entry's key and the id at its place in its list. A given field becomes nParent, and with mode 3
// the dialog is moved 120 by 360 twips from the field's window.
TriggerEntryDialog* trigMain::makeDialog(EntryKind kind, int eMode, ParamLink* tField)
{
    TriggerEntryDialog* dialog = m_dialogs ? m_dialogs->CreateEntryDialog(kind) : nullptr;
    if (!dialog)
        return nullptr;
    EntryBinding binding;
    binding.trigKey = m_currentKey;
    binding.trigger = CurrentTrigger();
    binding.editMode = eMode;
    if (eMode == 1) {
        binding.entryKey = TriggerTreeWidget::KeyOf(trigFunctions->currentItem());
        if (const Triggers::TriggerPtr trigger = CurrentTrigger()) {
            if (const auto entries = entriesOf(*trigger, binding.entryKey))
                binding.entryId = entries->IdAt(entries->PositionOf(binding.entryKey));
        }
    }
    if (tField) {
        binding.nParent = tField;
        if (eMode == 3) {
            const QWidget* holder = tField->window();
            dialog->Window()->move(holder->pos() + QPoint(qm::twipsToPixels(120), qm::twipsToPixels(360)));
        }
    }
    binding.tParent = this;
    binding.TestKey = TestKey;
    dialog->Bind(binding);
    return dialog;
}

// The first argument is not used; eOptions is phrased into the dialog before it shows.
TriggerEntryDialog* trigMain::OpenCondition(const QString&, const QString& eOptions, int eMode,
                                            ParamLink* tField)
{
    TriggerEntryDialog* dialog = makeDialog(EntryKind::Condition, eMode, tField);
    if (!dialog)
        return nullptr;
    dialog->PhraseFunction(eOptions);
    dialog->Window()->show();
    return dialog;
}

// Only the first top-level piece of eOptions is phrased.
TriggerEntryDialog* trigMain::OpenEvent2(const QString& eOptions, int eMode, ParamLink* tField)
{
    const QString functionString = TriggerFunctions::FirstTopLevelPiece(eOptions);
    TriggerEntryDialog* dialog = makeDialog(EntryKind::Event, eMode, tField);
    if (!dialog)
        return nullptr;
    dialog->PhraseFunction(functionString);
    dialog->Window()->show();
    return dialog;
}

// Works like OpenEvent2 for actions, but the type box is set to "[Do Nothing]" before any
// phrasing.
TriggerEntryDialog* trigMain::OpenAction2(const QString& eOptions, int eMode, ParamLink* tField)
{
    const QString functionString = TriggerFunctions::FirstTopLevelPiece(eOptions);
    TriggerEntryDialog* dialog = makeDialog(EntryKind::Action, eMode, tField);
    if (!dialog)
        return nullptr;
    dialog->SetTypeText(QStringLiteral("[Do Nothing]"));
    // "Action" is the caption of a nested action parameter that has not been set yet.
    if (functionString != QLatin1String("Action"))
        dialog->PhraseFunction(functionString);
    dialog->Window()->show();
    return dialog;
}

// A toolbar action dialog: no field is bound, the type text is cleared and eEvent goes to
// ShowType. The second and fourth arguments are not used.
TriggerEntryDialog* trigMain::OpenAction(const QString& eEvent, const QString&, int eMode, ParamLink*)
{
    TriggerEntryDialog* dialog = makeDialog(EntryKind::Action, eMode, nullptr);
    if (!dialog)
        return nullptr;
    dialog->SetTypeText(QString());
    dialog->ShowType(eEvent, QString());
    dialog->Window()->show();
    return dialog;
}

// Opens an empty event dialog; neither string argument is used.
TriggerEntryDialog* trigMain::OpenEventByNumber(const QString&, const QString&, int eMode)
{
    TriggerEntryDialog* dialog = makeDialog(EntryKind::Event, eMode, nullptr);
    if (!dialog)
        return nullptr;
    dialog->SetTypeText(QString());
    dialog->ShowType(QString(), QString());
    dialog->Window()->show();
    return dialog;
}

// FocusIn sets m_focusMarker to 1 for the trigger tree or 2 for the entry tree. Only Control alone
// with X, C or V is handled and stopped here; Ctrl+Shift+C and plain keys go on to the tree.
bool trigMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TriggersList || watched == trigFunctions) {
        if (event->type() == QEvent::FocusIn) {
            m_focusMarker = watched == TriggersList ? 1 : 2;
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->modifiers() == Qt::ControlModifier) {
                switch (key->key()) {
                case Qt::Key_X: cutClick(); return true;
                case Qt::Key_C: copyClick(); return true;
                case Qt::Key_V: pasteClick(); return true;
                default: break;
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Sizes follow the margins measured at construction. For example, with a 64-pixel margin, a window
// 600 pixels tall gives a tree 536 pixels tall. A minimized window, or one smaller than any
// margin, leaves every control as it is. The trigger tree keeps its width and the comments box
// keeps its height.
void trigMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int triggerTreeHeight = height() - m_triggerTreeMarginHeight;
    const int entryTreeHeight = height() - m_entryTreeMarginHeight;
    const int entryTreeWidth = width() - m_entryTreeMarginWidth;
    const int commentsWidth = width() - m_commentsMarginWidth;
    if (isMinimized() || triggerTreeHeight < 0 || entryTreeHeight < 0 || entryTreeWidth < 0 ||
        commentsWidth < 0)
        return;
    TriggersList->resize(TriggersList->width(), triggerTreeHeight);
    trigFunctions->resize(entryTreeWidth, entryTreeHeight);
    trigComments->resize(commentsWidth, trigComments->height());
}

// The unload runs before the base close handling.
void trigMain::closeEvent(QCloseEvent* event)
{
    formUnload();
    QWidget::closeEvent(event);
}

// m_unloaded makes the write-back happen at most once. The owner is told the window is gone before
// it gets the records.
void trigMain::formUnload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    // An owner that closed first gets nothing back.
    if (TriggerOwner* owner = tParent.get()) {
        owner->setTrigFormLoaded(false);
        owner->setTriggerData(CollectTriggerData());
    }
}

// Only direct children of the root that are tagged as folders and keyed by the name count; an
// empty name or a missing root gives null.
QTreeWidgetItem* trigMain::folderNode(const QString& name) const
{
    QTreeWidgetItem* root = rootNode();
    for (int i = 0; root && !name.isEmpty() && i < root->childCount(); ++i) {
        QTreeWidgetItem* child = root->child(i);
        if (TriggerTreeWidget::TagOf(child) == QLatin1String(FolderTag) &&
            TriggerTreeWidget::KeyOf(child) == name)
            return child;
    }
    return nullptr;
}

// Searches every node of the tree, at any depth, for a trigger node with this key.
QTreeWidgetItem* trigMain::triggerNode(const QString& key) const
{
    for (QTreeWidgetItem* node : TriggersList->AllNodes()) {
        if (IsNodeTrigger(node) && TriggerTreeWidget::KeyOf(node) == key)
            return node;
    }
    return nullptr;
}

// A trigger that is on gets the page image and one that is off gets the page-off image. A disabled
// trigger gets Page3 either way, the same rule UpdateTriggerFlags applies. The root and the folder
// are expanded so the node can be seen.
QTreeWidgetItem* trigMain::addTriggerNode(QTreeWidgetItem* folder, const Trigger& trigger)
{
    const QScopedValueRollback<bool> quiet(m_quiet, true);
    QTreeWidgetItem* node = TriggersList->AddNode(
        folder, trigger.Key, trigger.Caption, trigger.tOn() ? TriggerImages::Page : TriggerImages::PageOff,
        QLatin1String(TriggerTag));
    if (!trigger.tEnabled())
        TriggerTreeWidget::SetImage(node, TriggerImages::Page3);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    rootNode()->setExpanded(true);
    folder->setExpanded(true);
    return node;
}

// Null unless the current entry-tree node is an entry.
QTreeWidgetItem* trigMain::selectedEntryNode() const
{
    QTreeWidgetItem* node = trigFunctions->currentItem();
    return node && isEntryKey(TriggerTreeWidget::KeyOf(node)) ? node : nullptr;
}

// Picks the list whose prefix starts the key, checking events, then conditions, then actions, and
// gives null when none matches. pasteClick passes only the copied letter and a dot, so a prefix
// test is enough.
std::shared_ptr<TriggerEntries> trigMain::entriesOf(const Trigger& trigger, const QString& entryKey) const
{
    if (entryKey.startsWith(trigger.Events->Prefix()))
        return trigger.Events;
    if (entryKey.startsWith(trigger.Conditions->Prefix()))
        return trigger.Conditions;
    if (entryKey.startsWith(trigger.actions->Prefix()))
        return trigger.actions;
    return nullptr;
}

// Folders come only from the triggers' Folder fields, in the order the triggers first name them,
// so a folder that holds no trigger is not drawn again.
void trigMain::RebuildTriggerTree()
{
    const QScopedValueRollback<bool> quiet(m_quiet, true);
    TriggersList->clear();
    TriggersList->AddNode(nullptr, QLatin1String(RootKey), QStringLiteral("Triggers"), TriggerImages::Folder)
        ->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    for (const auto& entry : Trig) {
        const Trigger& trigger = *entry.item;
        QTreeWidgetItem* folder = folderNode(trigger.Folder);
        if (!folder) {
            folder = TriggersList->AddNode(rootNode(), trigger.Folder, trigger.Folder, TriggerImages::Folder,
                                           QLatin1String(FolderTag));
            folder->setFlags(folder->flags() | Qt::ItemIsEditable);
        }
        addTriggerNode(folder, trigger);
    }
}

// Needs a current trigger and a selected entry. The trigger is redrawn only when its list removed
// the key.
void trigMain::RemoveFunctionEntry()
{
    const Triggers::TriggerPtr trigger = CurrentTrigger();
    QTreeWidgetItem* node = selectedEntryNode();
    if (!trigger || !node)
        return;
    const QString key = TriggerTreeWidget::KeyOf(node);
    if (const auto entries = entriesOf(*trigger, key); entries && entries->Remove(key))
        DisplayTrigger(m_currentKey);
}

// offset is -1 or 1. Nothing is redrawn unless the list swapped; afterwards the entry tree takes
// focus so the selection shows.
void trigMain::SwapFunctionEntry(int offset)
{
    const Triggers::TriggerPtr trigger = CurrentTrigger();
    QTreeWidgetItem* node = selectedEntryNode();
    if (!trigger || !node)
        return;
    const QString key = TriggerTreeWidget::KeyOf(node);
    const auto entries = entriesOf(*trigger, key);
    if (!entries || !entries->Swap(key, offset))
        return;
    DisplayTrigger(m_currentKey);
    trigFunctions->setCurrentItem(trigFunctions->Node(entries->KeyAt(entries->PositionOf(key) + offset)));
    trigFunctions->setFocus();
}

// Ignored while a trigger is being displayed. Flags are written as "enabled,on", so Enabled
// checked with Initially On clear gives "1,0".
void trigMain::UpdateTriggerFlags()
{
    const Triggers::TriggerPtr trigger = CurrentTrigger();
    if (!m_displayReady || !trigger)
        return;
    trigger->flags = QLatin1String(trigEnabled->isChecked() ? "1" : "0") + QLatin1Char(',') +
                     QLatin1String(trigInitOn->isChecked() ? "1" : "0");
    if (QTreeWidgetItem* node = triggerNode(m_currentKey)) {
        const QScopedValueRollback<bool> quiet(m_quiet, true);
        TriggerTreeWidget::SetImage(node, !trigger->tEnabled() ? TriggerImages::Page3
                                          : trigger->tOn()     ? TriggerImages::Page
                                                               : TriggerImages::PageOff);
    }
    DisplayTrigger(m_currentKey);
}

// The new folder has an empty key until a rename is accepted. Label editing opens at once, and a
// refused name falls back to "New Folder".
void trigMain::newFolderClick()
{
    QTreeWidgetItem* node = nullptr;
    {
        const QScopedValueRollback<bool> quiet(m_quiet, true);
        node = TriggersList->AddNode(rootNode(), QString(), QStringLiteral("New Folder"),
                                     TriggerImages::Folder, QLatin1String(FolderTag));
        node->setFlags(node->flags() | Qt::ItemIsEditable);
        rootNode()->setExpanded(true);
        TriggersList->setCurrentItem(node);
    }
    TriggersList->editItem(node);
}

// The new trigger is named inside CurrentFolder and starts enabled and on ("1,1"). Its label opens
// for editing once AddTrigger has made it current.
void trigMain::newTriggerClick()
{
    AddTrigger(CurrentFolder + QStringLiteral("/*NEW TRIGGER*"), QString(), QStringLiteral("1,1"),
               QLatin1Char('t') + QString::number(NextTriggerID()), QString(), QString(), QString());
    if (QTreeWidgetItem* node = TriggersList->currentItem())
        TriggersList->editItem(node);
}

// Rebuilds Trig without the selected trigger. With a folder selected the key is empty, so the
// triggers are only renumbered.
void trigMain::deleteTriggerClick()
{
    QTreeWidgetItem* selected = TriggersList->currentItem();
    if (!selected)
        return;
    const QString removedKey = IsNodeTrigger(selected) ? TriggerTreeWidget::KeyOf(selected) : QString();
    // The remaining triggers keep their objects, so open dialogs still reach them; only the
    // keys are renumbered.
    Triggers remaining;
    // Keys run t.1, t.2 and so on, in order. Of three triggers, deleting the second leaves the
    // other two as t.1 and t.2.
    int position = 0;
    for (const auto& entry : Trig) {
        if (entry.item->Key != removedKey)
            remaining.AddExisting(entry.item, QStringLiteral("t.") + QString::number(++position));
    }
    Trig = remaining;
    RebuildTriggerTree();
    // With no trigger left, the entry tree is emptied and no trigger is current.
    if (Trig.Count() == 0) {
        const QScopedValueRollback<bool> quiet(m_quiet, true);
        trigFunctions->clear();
        m_currentKey.clear();
        return;
    }
    // Otherwise the first trigger is selected muted, then displayed by a direct call.
    QTreeWidgetItem* first = triggerNode(QStringLiteral("t.1"));
    {
        const QScopedValueRollback<bool> quiet(m_quiet, true);
        TriggersList->setCurrentItem(first);
    }
    TriggersList_NodeClick(first);
}

// With the trigger tree focused, any current node turns Paste on, but only a trigger node replaces
// CopyTrigger and sets the type to "T"; a folder keeps the earlier copy. With the entry tree
// focused, an entry of the current trigger is copied as its string, with the first letter of its
// key (E, C or A) as the type.
void trigMain::copyClick()
{
    if (m_focusMarker == 1) {
        QTreeWidgetItem* node = TriggersList->currentItem();
        if (!node)
            return;
        Paste->setEnabled(true);
        if (IsNodeTrigger(node)) {
            CopyFunctionType = QStringLiteral("T");
            CopyTrigger = TriggerRecord::Prefix() + Trig.TriggerStr(TriggerTreeWidget::KeyOf(node),
                                                                    QLatin1String(TriggerRecord::Separator));
        }
        return;
    }
    QTreeWidgetItem* node = trigFunctions->currentItem();
    if (!node)
        return;
    Paste->setEnabled(true);
    const Triggers::TriggerPtr trigger = CurrentTrigger();
    const QString key = TriggerTreeWidget::KeyOf(node);
    if (!trigger || !isEntryKey(key))
        return;
    if (const auto entries = entriesOf(*trigger, key); entries && entries->Contains(key)) {
        CopyFunctionType = key.left(1);
        CopyFunction = entries->Item(key);
    }
}

// Copies first, then removes. From the trigger tree only a trigger node is deleted; from the entry
// tree the selected entry is.
void trigMain::cutClick()
{
    copyClick();
    if (m_focusMarker == 1) {
        if (IsNodeTrigger(TriggersList->currentItem()))
            deleteTriggerClick();
    } else {
        RemoveFunctionEntry();
    }
}

// A copied trigger is added as a new trigger with a new key. Its name keeps the text after its
// first '/' and goes into CurrentFolder, so "General/Start" pasted while "Work" is current becomes
// "Work/Start"; a name with no '/' is kept whole.
void trigMain::pasteClick()
{
    if (CopyFunctionType == QLatin1String("T")) {
        const QStringList f = TriggerRecord::Fields(CopyTrigger);
        const QString caption = f[1].mid(f[1].indexOf(QLatin1Char('/')) + 1);
        AddTrigger(CurrentFolder + QLatin1Char('/') + caption, f[2], f[3],
                   QLatin1Char('t') + QString::number(NextTriggerID()), f[4], f[5], f[6]);
        TriggersList->setFocus();
        TriggersList_NodeClick(TriggersList->currentItem());
        return;
    }
    // A copied entry is added to the current trigger's list for the same letter, and the trigger
    // is redrawn.
    const Triggers::TriggerPtr trigger = CurrentTrigger();
    if (!trigger || CopyFunctionType.isEmpty())
        return;
    if (const auto entries = entriesOf(*trigger, CopyFunctionType + QLatin1Char('.'))) {
        entries->Add(CopyFunction);
        trigFunctions->setFocus();
        DisplayTrigger(m_currentKey);
    }
}

// The factory builds the editor for this window; with no factory or no editor, nothing opens.
void trigMain::variablesClick()
{
    if (QWidget* editor = m_dialogs ? m_dialogs->CreateVariablesEditor(this) : nullptr)
        editor->show();
}

// Each add button needs a current trigger and opens a mode 2 dialog for the *NEW* entry.
void trigMain::newEventClick()
{
    if (CurrentTrigger())
        OpenEventByNumber(QStringLiteral("*NEW*"), QString(), 2);
}

void trigMain::newConditionClick()
{
    if (CurrentTrigger())
        OpenCondition(QStringLiteral("*NEW*"), QString(), 2, nullptr);
}

void trigMain::newActionClick()
{
    if (CurrentTrigger())
        OpenAction(QStringLiteral("*NEW*"), QString(), 2, nullptr);
}

void trigMain::triggerNodeActivated(QTreeWidgetItem* node)
{
    if (!m_quiet)
        TriggersList_NodeClick(node);
}

// Muted edits and null nodes are ignored. m_quiet stays set for the rest of the call, so label
// changes made here do not loop back.
void trigMain::triggerLabelEdited(QTreeWidgetItem* node)
{
    if (m_quiet || !node)
        return;
    const QString text = node->text(0);
    const QString key = TriggerTreeWidget::KeyOf(node);
    const QScopedValueRollback<bool> quiet(m_quiet, true);
    if (IsNodeTrigger(node)) {
        const Triggers::TriggerPtr trigger = Trig.Item(key);
        if (!trigger)
            return;
        // The name is written bare where an action names the trigger as its target.
        if (const std::optional<QString> refusal =
                UnescapedText::Refusal(text, UnescapedText::Kind::TriggerName)) {
            refuseLabelEdit(node, trigger->Caption, *refusal);
            return;
        }
        // An accepted trigger name also retitles the entry tree's root while that trigger is
        // shown.
        trigger->Caption = text;
        if (key == m_currentKey && trigFunctions->topLevelItemCount() > 0)
            trigFunctions->topLevelItem(0)->setText(0, text);
        return;
    }
    if (TriggerTreeWidget::TagOf(node) != QLatin1String(FolderTag))
        return;
    // A folder name becomes the part of every record name before its first "/": it must be a
    // name of its own that survives being read back.
    std::optional<QString> refusal;
    // The name is refused when empty, when it holds / or |, or when another folder already has it.
    // Keeping the folder's own name is allowed.
    const QTreeWidgetItem* other = folderNode(text);
    if (text.isEmpty())
        refusal = QStringLiteral("A folder name must not be empty.");
    else if (text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('|')))
        refusal = QStringLiteral("A folder name must not contain / or |.");
    else if (other && other != node)
        refusal = QStringLiteral("A folder of that name already exists.");
    if (refusal) {
        // A refused name restores the folder's key, or "New Folder" when it never had one.
        refuseLabelEdit(node, key.isEmpty() ? QStringLiteral("New Folder") : key, *refusal);
        return;
    }
    // The accepted name becomes the folder's key and the CurrentFolder, and each trigger directly
    // under the folder moves with it. Renaming General to Main sets their Folder to Main.
    CurrentFolder = text;
    TriggerTreeWidget::SetKey(node, text);
    for (int i = 0; i < node->childCount(); ++i) {
        if (const Triggers::TriggerPtr trigger = Trig.Item(TriggerTreeWidget::KeyOf(node->child(i))))
            trigger->Folder = text;
    }
}

// Puts the old name back at once. why is captured by value because the message box runs after this
// call has returned.
void trigMain::refuseLabelEdit(QTreeWidgetItem* node, const QString& name, const QString& why)
{
    node->setText(0, name);
    // A tip would go with the label editor's last key or focus change. The box comes once the
    // editor has closed, so that the edit is over before the box takes the focus.
    QMetaObject::invokeMethod(
        this, [why] { qm::MsgBox(why, qm::MsgButtons::Ok, qm::MsgIcon::Exclamation); }, Qt::QueuedConnection);
}

// Delete, MoveUp and MoveDown are on only while an entry node is current; group and root nodes
// turn them off.
void trigMain::entrySelected(QTreeWidgetItem* node)
{
    if (m_quiet)
        return;
    const bool entry = node && isEntryKey(TriggerTreeWidget::KeyOf(node));
    DeleteFunc->setEnabled(entry);
    MoveUp->setEnabled(entry);
    MoveDown->setEnabled(entry);
}

// Opens the double-clicked entry in mode 1, with its field 2 as the options. An entry of fewer
// than three fields opens nothing. Events and actions take field 2 alone; conditions also get
// field 1.
void trigMain::entryDoubleClicked(QTreeWidgetItem* node)
{
    const Triggers::TriggerPtr trigger = CurrentTrigger();
    const QString key = TriggerTreeWidget::KeyOf(node);
    const auto entries = trigger ? entriesOf(*trigger, key) : nullptr;
    if (!entries || !entries->Contains(key))
        return;
    const QStringList fields = TriggerEntry::Fields(entries->Item(key));
    if (fields.size() < 3)
        return;
    if (entries == trigger->Events)
        OpenEvent2(fields[2], 1, nullptr);
    else if (entries == trigger->actions)
        OpenAction2(fields[2], 1, nullptr);
    else
        OpenCondition(fields[1], fields[2], 1, nullptr);
}

// Skipped while displaying, so setPlainText in DisplayTrigger writes nothing back. Typed text is
// stored after TriggerRecord::Clean.
void trigMain::commentsChanged()
{
    const Triggers::TriggerPtr trigger = CurrentTrigger();
    if (m_displayReady && trigger)
        trigger->Comments = TriggerRecord::Clean(trigComments->toPlainText());
}
