/*
 * Drives the trigger editor window through its public widgets, with fakes around it. FakeOwner
 * supplies the record list and receives it back, FakeFactory creates FakeDialog entry dialogs that
 * log how the editor sets them up, and MsgBoxScript scripts the message boxes a test expects. Each
 * test opens the window through open() and acts by clicks, keys, signals or direct calls. It then
 * checks the trigger tree, the entry tree, the in-memory Trig store or the records handed back on
 * close. init() builds fresh fakes before every test, and cleanup() deletes what is left and runs
 * the message-box check.
 */
#include "platform/TwipsLayout.h"
#include "support/MsgBoxScript.h"
#include "support/WindowChecks.h"
#include "triggers/TriggerRecord.h"
#include "triggers/trigMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace {

// Stands in for the editor's owner. data is both what the editor reads on opening and what it
// writes back, handBacks counts the writes, and loaded mirrors the form-loaded flag the editor
// sets and clears.
class FakeOwner : public QObject, public TriggerOwner {
public:
    QStringList TriggerData() const override { return data; }
    void setTriggerData(const QStringList& records) override
    {
        data = records;
        ++handBacks;
    }
    void setTrigFormLoaded(bool value) override { loaded = value; }
    QString TestKey() const override { return QStringLiteral("Quiz1"); }

    QStringList data;
    bool loaded = false;
    int handBacks = 0;
};

// Logs each set-up call as "type:", "show:" or "phrase:" plus its argument, and keeps the binding
// it was given. WA_DeleteOnClose means closing the dialog deletes it.
class FakeDialog : public QWidget, public TriggerEntryDialog {
public:
    explicit FakeDialog(EntryKind kind) : kind(kind) { setAttribute(Qt::WA_DeleteOnClose); }
    QWidget* Window() override { return this; }
    void Bind(const EntryBinding& b) override { binding = b; }
    void SetTypeText(const QString& text) override { calls << QStringLiteral("type:") + text; }
    void ShowType(const QString& type, const QString&) override { calls << QStringLiteral("show:") + type; }
    void PhraseFunction(const QString& f) override { calls << QStringLiteral("phrase:") + f; }

    EntryKind kind;
    EntryBinding binding;
    QStringList calls;
};

// Keeps every dialog it makes so tests can read them by creation order, and notes which window
// asked for the variables editor.
class FakeFactory : public TriggerDialogFactory {
public:
    TriggerEntryDialog* CreateEntryDialog(EntryKind kind) override
    {
        auto* dialog = new FakeDialog(kind);
        dialogs.append(dialog);
        return dialog;
    }
    QWidget* CreateVariablesEditor(trigMain* tParent) override
    {
        variablesParent = tParent;
        auto* editor = new QWidget;
        editor->setAttribute(Qt::WA_DeleteOnClose);
        return editor;
    }
    // QPointer entries turn null once a dialog deletes itself on close, so cleanup deletes only
    // those still alive.
    QList<QPointer<FakeDialog>> dialogs;
    QPointer<trigMain> variablesParent;
};

// Builds a well-formed record with the comment note; flags default to enabled and on, and the
// entry lists to empty.
QString record(const QString& name, const QString& flags = QStringLiteral("1,1"), const QString& events = {},
               const QString& conditions = {}, const QString& actions = {})
{
    return TriggerRecord::Prefix() + name + QStringLiteral("|:|note|:|") + flags + QStringLiteral("|:|") +
           events + QStringLiteral("|:|") + conditions + QStringLiteral("|:|") + actions +
           QStringLiteral("|:|");
}

// A null node gives an empty list, so a missing tree item fails the comparison instead of
// crashing.
QStringList keysUnder(const QTreeWidgetItem* node)
{
    QStringList keys;
    for (int i = 0; node && i < node->childCount(); ++i)
        keys << TriggerTreeWidget::KeyOf(node->child(i));
    return keys;
}

QStringList textsUnder(const QTreeWidgetItem* node)
{
    QStringList texts;
    for (int i = 0; node && i < node->childCount(); ++i)
        texts << node->child(i)->text(0);
    return texts;
}

// Scrolls first, because an item out of view has no usable visual rect and a click at its centre
// would miss it.
void click(QTreeWidget* tree, QTreeWidgetItem* node)
{
    tree->scrollToItem(node);
    const QRect place = tree->visualItemRect(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, place.center());
}

// Sends FocusIn straight to the widget without activating the window, ahead of tests whose outcome
// depends on which tree has focus.
void focus(QWidget* tree)
{
    QFocusEvent event(QEvent::FocusIn);
    QApplication::sendEvent(tree, &event);
}

} // namespace

class tst_trigmain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void opensWithoutRecords();
    void opensOnRecordsAndHandsThemBack();
    void handBackWhenTheOwnerIsGone();
    void newTriggersAndDelete();
    void deletingTheLastTriggerEmptiesTheEntryTree();
    void copyAndPasteATrigger();
    void folderRenameMovesItsTriggers();
    void refusedLabelEdits_data();
    void refusedLabelEdits();
    void refusedNameIsExplainedAfterTheEdit_data();
    void refusedNameIsExplainedAfterTheEdit();
    void rootClickAndFolderFromFileNamedLikeAKey();
    void flagsAndImages();
    void commentsStayOneLine();
    void entryDisplayAndImages();
    void entryDeleteMoveAndPaste();
    void openersBindTheDialogs();
    void damagedRecordOpens();
    void namesShowWhole();
    void controlsDoNotOverlap();
    void opensOnTheScreenAtLargerFonts_data();
    void opensOnTheScreenAtLargerFonts();

private:
    trigMain* open(const QStringList& records);

    // m_owner belongs to the test so one test can destroy it early. The factory is shared with the
    // window, and m_window is a QPointer, so it reads null once the window has deleted itself.
    std::unique_ptr<FakeOwner> m_owner;
    std::shared_ptr<FakeFactory> m_factory;
    QPointer<trigMain> m_window;
    MsgBoxScript m_boxes;
};

void tst_trigmain::init()
{
    m_owner = std::make_unique<FakeOwner>();
    m_factory = std::make_shared<FakeFactory>();
}

void tst_trigmain::cleanup()
{
    // Deleting through a null QPointer does nothing, which covers windows that were already closed
    // and deleted.
    delete m_window.data();
    for (const auto& dialog : m_factory->dialogs)
        delete dialog.data();
    QUILL_VERIFY_BOXES(m_boxes);
}

trigMain* tst_trigmain::open(const QStringList& records)
{
    m_owner->data = records;
    // The records are set on the owner first because they are what the window loads.
    m_window = trigMain::Open(qm::WindowRef<TriggerOwner>(m_owner.get()), m_factory);
    return m_window;
}

void tst_trigmain::opensWithoutRecords()
{
    // With no records the tree still has the TrigList root and a General folder. The entry tree
    // shows a placeholder Trigger 1 with its three group nodes.
    trigMain* w = open({});
    QVERIFY(m_owner->loaded);
    QCOMPARE(w->objectName(), QStringLiteral("trigMain"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Trigger Editor"));
    QCOMPARE(w->TestKey, QStringLiteral("Quiz1"));
    QCOMPARE(w->CurrentFolder, QStringLiteral("General"));
    QTreeWidgetItem* root = w->TriggersList->topLevelItem(0);
    QCOMPARE(TriggerTreeWidget::KeyOf(root), QStringLiteral("TrigList"));
    QCOMPARE(keysUnder(root), QStringList{"General"});
    QCOMPARE(w->trigFunctions->topLevelItem(0)->text(0), QStringLiteral("Trigger 1"));
    QCOMPARE(keysUnder(w->trigFunctions->topLevelItem(0)), (QStringList{"Events", "Conditions", "Actions"}));
    QVERIFY(!w->Paste->isEnabled());
    QVERIFY(!w->DeleteFunc->isEnabled());
    // With no trigger to add to, the event button opens no dialog.
    w->NewEvent->click();
    QVERIFY(m_factory->dialogs.isEmpty());
    // Closing clears loaded and hands back the list exactly once, empty here.
    w->close();
    QVERIFY(!m_owner->loaded);
    QCOMPARE(m_owner->handBacks, 1);
    QCOMPARE(m_owner->data, QStringList{});
}

void tst_trigmain::opensOnRecordsAndHandsThemBack()
{
    const QStringList records = {record(QStringLiteral("B/one")), record(QStringLiteral("A/two")),
                                 record(QStringLiteral("B/three"), QStringLiteral("1,0"))};
    trigMain* w = open(records);
    QTreeWidgetItem* root = w->TriggersList->topLevelItem(0);
    // Folders appear in the order they are first met, B before A, and triggers are keyed t1 to t3
    // in record order. The last record read ends up current with its folder.
    QCOMPARE(keysUnder(root), (QStringList{"B", "A"}));
    QCOMPARE(keysUnder(root->child(0)), (QStringList{"t1", "t3"}));
    QCOMPARE(w->CurrentTriggerKey(), QStringLiteral("t3"));
    QCOMPARE(TriggerTreeWidget::KeyOf(w->TriggersList->currentItem()), QStringLiteral("t3"));
    QCOMPARE(w->CurrentFolder, QStringLiteral("B"));
    QCOMPARE(w->trigFunctions->topLevelItem(0)->text(0), QStringLiteral("three"));
    // t3 has flags 1,0, so its on box is unchecked.
    QVERIFY(!w->trigInitOn->isChecked());
    // Edits stay in the window until it closes.
    w->NewTrigger->click();
    // The owner's list is untouched until close. Then the new trigger follows the originals, in
    // folder B with an empty comment.
    QCOMPARE(m_owner->data, records);
    w->close();
    QCOMPARE(m_owner->data.mid(0, 3), records);
    QCOMPARE(m_owner->data.value(3), record(QStringLiteral("B/*NEW TRIGGER*")).replace("note", ""));
}

void tst_trigmain::handBackWhenTheOwnerIsGone()
{
    trigMain* w = open({record(QStringLiteral("A/x"))});
    // The owner is destroyed while the window is open; closing still has to end with the window
    // deleted.
    m_owner.reset();
    w->close();
    QTRY_VERIFY(!m_window);
}

void tst_trigmain::newTriggersAndDelete()
{
    trigMain* w = open({record(QStringLiteral("A/one")), record(QStringLiteral("B/two")),
                        record(QStringLiteral("C/three"))});
    // New triggers go into the current folder C, take keys t4 and t5, and start with flags 1,1.
    w->NewTrigger->click();
    w->NewTrigger->click();
    QTreeWidgetItem* folderC = w->TriggersList->topLevelItem(0)->child(2);
    QCOMPARE(keysUnder(folderC), (QStringList{"t3", "t4", "t5"}));
    QCOMPARE(textsUnder(folderC), (QStringList{"three", "*NEW TRIGGER*", "*NEW TRIGGER*"}));
    QCOMPARE(w->Trig.Item(QStringLiteral("t5"))->flags, QStringLiteral("1,1"));

    const auto two = w->Trig.Item(QStringLiteral("t2"));
    w->TriggersList->setCurrentItem(w->TriggersList->topLevelItem(0)->child(0)->child(0));
    // Deleting t1 removes folder A, which held only that trigger, and leaves B and C. The
    // remaining triggers are rekeyed t.1 to t.4 in order, and the object for two keeps its
    // identity under t.1 and becomes current.
    w->DeleteTrigger->click();
    // B lost its only trigger and is gone; the rest are renumbered in order.
    QTreeWidgetItem* root = w->TriggersList->topLevelItem(0);
    QCOMPARE(keysUnder(root), (QStringList{"B", "C"}));
    QCOMPARE(keysUnder(root->child(1)), (QStringList{"t.2", "t.3", "t.4"}));
    QCOMPARE(w->Trig.Item(QStringLiteral("t.1")), two);
    QCOMPARE(two->Key, QStringLiteral("t.1"));
    QCOMPARE(w->CurrentTriggerKey(), QStringLiteral("t.1"));
    QCOMPARE(w->trigFunctions->topLevelItem(0)->text(0), QStringLiteral("two"));
    w->NewTrigger->click();
    // The next key is t6, not t5: new keys count on past every number issued before the rekeying.
    QCOMPARE(w->CurrentTriggerKey(), QStringLiteral("t6"));

    // With a folder selected nothing goes, but the keys are renumbered.
    w->TriggersList->setCurrentItem(w->TriggersList->topLevelItem(0)->child(0));
    // With a folder current Delete removes nothing but still rekeys, so t6 becomes t.5.
    w->DeleteTrigger->click();
    QCOMPARE(w->Trig.Count(), 5);
    QCOMPARE(w->Trig.Item(5)->Key, QStringLiteral("t.5"));
}

void tst_trigmain::deletingTheLastTriggerEmptiesTheEntryTree()
{
    // Removing the only trigger empties the entry tree, clears the current key and removes folder
    // A.
    trigMain* w =
        open({record(QStringLiteral("A/only"), QStringLiteral("1,1"), QStringLiteral("Init;0;Init()"))});
    w->DeleteTrigger->click();
    QCOMPARE(w->trigFunctions->topLevelItemCount(), 0);
    QCOMPARE(w->CurrentTriggerKey(), QString());
    QCOMPARE(keysUnder(w->TriggersList->topLevelItem(0)), QStringList{});
    // With no trigger left, neither the action button nor the enabled box opens a dialog or
    // changes anything, and close hands back an empty list.
    w->NewAction->click();
    w->trigEnabled->click();
    QVERIFY(m_factory->dialogs.isEmpty());
    w->close();
    QCOMPARE(m_owner->data, QStringList{});
}

void tst_trigmain::copyAndPasteATrigger()
{
    const QString source =
        record(QStringLiteral("A/Bonus"), QStringLiteral("0,1"), QStringLiteral("Init;0;Init()"), {},
               QStringLiteral("%62Do Nothing%63;0;DoNothing()"));
    trigMain* w = open({source, record(QStringLiteral("B/other"))});
    focus(w->TriggersList);
    w->TriggersList->setCurrentItem(w->TriggersList->topLevelItem(0)->child(0)->child(0));
    // Ctrl+C on a trigger node copies the whole record text under type T and enables Paste.
    QTest::keyClick(w->TriggersList, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(w->Paste->isEnabled());
    QCOMPARE(w->CopyFunctionType, QStringLiteral("T"));
    QCOMPARE(w->CopyTrigger, source);
    // Clicking folder B makes it current, so the paste goes there.
    click(w->TriggersList, w->TriggersList->topLevelItem(0)->child(1));
    QCOMPARE(w->CurrentFolder, QStringLiteral("B"));
    w->Paste->click();
    // The pasted trigger takes the next key, t3, keeps its caption Bonus under the current folder,
    // and keeps the source's flags and entries.
    QCOMPARE(w->CurrentTriggerKey(), QStringLiteral("t3"));
    const auto copy = w->Trig.Item(QStringLiteral("t3"));
    QCOMPARE(copy->FullName(), QStringLiteral("B/Bonus"));
    // Adding an action to the copy leaves t1 with one, so the paste gets entry lists of its own.
    copy->actions->Add(QStringLiteral("x;;X()"));
    QCOMPARE(w->Trig.Item(QStringLiteral("t1"))->actions->Count(), 1);
    w->close();
    QCOMPARE(m_owner->data.value(0), source);
    // The records come back in key order: the source, then other, then the copy with its extra
    // action.
    QCOMPARE(m_owner->data.value(2),
             record(QStringLiteral("B/Bonus"), QStringLiteral("0,1"), QStringLiteral("Init;0;Init()"), {},
                    QStringLiteral("%62Do Nothing%63;0;DoNothing()|x;;X()")));
}

void tst_trigmain::folderRenameMovesItsTriggers()
{
    trigMain* w = open({record(QStringLiteral("Old/one")), record(QStringLiteral("Old/two"))});
    QTreeWidgetItem* folder = w->TriggersList->topLevelItem(0)->child(0);
    // editItem opens the tree's line editor; typing and Return commit the edit. The commit is
    // checked with QTRY because it may be applied after the key event returns.
    w->TriggersList->editItem(folder);
    auto* editor = w->TriggersList->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Renamed"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(TriggerTreeWidget::KeyOf(folder), QStringLiteral("Renamed"));
    QCOMPARE(w->CurrentFolder, QStringLiteral("Renamed"));
    w->close();
    // Renaming the folder rewrites the folder part of every trigger it holds.
    QCOMPARE(m_owner->data,
             (QStringList{record(QStringLiteral("Renamed/one")), record(QStringLiteral("Renamed/two"))}));
}

void tst_trigmain::refusedLabelEdits_data()
{
    // folderIndex 0 edits folder A and -1 edits trigger A/one. shown is the label after the edit,
    // and an empty message means the edit is taken with no box.
    QTest::addColumn<int>("folderIndex");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("message");
    const QString name =
        QStringLiteral("A trigger name must not contain any of , ; : | ( ) or a line break.");
    const QString slash = QStringLiteral("A folder name must not contain / or |.");
    QTest::newRow("folder to another folder's name") << 0 << "B"
                                                     << "A"
                                                     << "A folder of that name already exists.";
    QTest::newRow("folder to empty") << 0 << ""
                                     << "A"
                                     << "A folder name must not be empty.";
    QTest::newRow("folder with slash") << 0 << "x/y"
                                       << "A" << slash;
    QTest::newRow("folder with bar") << 0 << "x|y"
                                     << "A" << slash;
    // The name is written bare where an action names the trigger as its target.
    QTest::newRow("trigger with bar") << -1 << "a|:|b"
                                      << "one" << name;
    QTest::newRow("trigger with comma") << -1 << "Intro, part 2"
                                        << "one" << name;
    QTest::newRow("trigger with colon") << -1 << "Phase 1: start"
                                        << "one" << name;
    QTest::newRow("trigger with parenthesis") << -1 << "Intro (2)"
                                              << "one" << name;
    QTest::newRow("trigger with semicolon") << -1 << "a;b"
                                            << "one" << name;
    // A link shows a trigger's name decoded.
    QTest::newRow("trigger with escape code") << -1 << "Save 50%25"
                                              << "one"
                                              << "A trigger name must not contain \"%25\".";
    // A slash stays in the caption: the record comes back as A/a/b, where only the first slash
    // splits the folder off.
    QTest::newRow("trigger caption with slash is kept") << -1 << "a/b"
                                                        << "a/b"
                                                        << "";
    QTest::newRow("trigger caption with apostrophe is kept") << -1 << "Bob's turn"
                                                             << "Bob's turn"
                                                             << "";
    QTest::newRow("trigger caption with percent sign is kept") << -1 << "100% sure"
                                                               << "100% sure"
                                                               << "";
}

void tst_trigmain::refusedLabelEdits()
{
    QFETCH(int, folderIndex);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, message);
    trigMain* w = open({record(QStringLiteral("A/one")), record(QStringLiteral("B/two"))});
    QTreeWidgetItem* root = w->TriggersList->topLevelItem(0);
    QTreeWidgetItem* node = folderIndex >= 0 ? root->child(folderIndex) : root->child(0)->child(0);
    if (!message.isEmpty())
        m_boxes.expect(message);
    // setText goes through the same check as a typed edit, and a refused text is put back to the
    // old label at once.
    node->setText(0, text);
    QCOMPARE(node->text(0), shown);
    // The box is due once the edit is over.
    QCoreApplication::processEvents();
    QCOMPARE(m_boxes.shown().size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(m_boxes.shown().at(0).title, QLatin1String(qm::ApplicationTitle));
        QCOMPARE(int(m_boxes.shown().at(0).icon), int(qm::MsgIcon::Exclamation));
    }
    w->close();
    // A folder edit leaves A/one as it was; a trigger edit hands back A/ plus whichever label was
    // kept.
    QCOMPARE(m_owner->data.value(0), record(QLatin1String(folderIndex >= 0 ? "A/one" : "A/") +
                                            (folderIndex >= 0 ? QString() : shown)));
}

void tst_trigmain::refusedNameIsExplainedAfterTheEdit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("clickAway");
    // Each refused name ends its edit two ways: by Enter, and by clicking into the comments box so
    // the editor loses focus.
    for (const char* name : {"Intro, part 2", "Intro; part 2", "Intro (2)"}) {
        QTest::addRow("%s, Enter", name) << QString::fromLatin1(name) << false;
        QTest::addRow("%s, clicking away", name) << QString::fromLatin1(name) << true;
    }
}

void tst_trigmain::refusedNameIsExplainedAfterTheEdit()
{
    QFETCH(QString, name);
    QFETCH(bool, clickAway);
    trigMain* w = open({record(QStringLiteral("A/one"))});
    // The window has to be active so the click away really takes focus from the line editor.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w, qm::test::EventWaitMs));
    // A new trigger starts with its label open for editing, as the operator meets it.
    w->NewTrigger->click();
    QTreeWidgetItem* node = w->TriggersList->currentItem();
    QPointer<QLineEdit> editor = w->TriggersList->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, name);
    bool editOver = false;
    QString shownMeanwhile;
    // The callback runs while the box is up. It records whether the line editor had already closed
    // and what label the node showed at that moment.
    m_boxes.expect(QStringLiteral("A trigger name must not contain any of , ; : | ( ) or a line break."),
                   qm::MsgResult::Ok, [&] {
                       editOver = !editor || !editor->isVisible();
                       shownMeanwhile = node->text(0);
                   });
    if (clickAway)
        QTest::mouseClick(w->trigComments->viewport(), Qt::LeftButton);
    else
        QTest::keyClick(editor, Qt::Key_Return);
    // The box stays up until the operator answers it, and comes once the edit is over.
    QTRY_COMPARE(m_boxes.shown().size(), 1);
    QVERIFY(editOver);
    QCOMPARE(shownMeanwhile, QStringLiteral("*NEW TRIGGER*"));
    QCOMPARE(node->text(0), QStringLiteral("*NEW TRIGGER*"));
    w->close();
    // The refused name never reaches the record: the new trigger comes back with the placeholder
    // caption, an empty comment and flags 1,1.
    QCOMPARE(m_owner->data.value(1),
             TriggerRecord::Prefix() + QStringLiteral("A/*NEW TRIGGER*|:||:|1,1|:||:||:||:|"));
}

void tst_trigmain::rootClickAndFolderFromFileNamedLikeAKey()
{
    // A folder named t1 gets its own folder node, separate from trigger key t1, and the trigger
    // two inside it is t2.
    trigMain* w = open({record(QStringLiteral("A/one")), record(QStringLiteral("t1/two"))});
    QTreeWidgetItem* root = w->TriggersList->topLevelItem(0);
    QCOMPARE(keysUnder(root), (QStringList{"A", "t1"}));
    QCOMPARE(keysUnder(root->child(1)), QStringList{"t2"});
    // Clicking the root sets the current folder to Triggers and leaves t2 current.
    click(w->TriggersList, root);
    QCOMPARE(w->CurrentFolder, QStringLiteral("Triggers"));
    QCOMPARE(w->CurrentTriggerKey(), QStringLiteral("t2"));
    // The next new trigger goes into a Triggers folder, added after A and t1.
    w->NewTrigger->click();
    QCOMPARE(keysUnder(root).last(), QStringLiteral("Triggers"));
}

void tst_trigmain::flagsAndImages()
{
    trigMain* w =
        open({record(QStringLiteral("A/on")), record(QStringLiteral("A/off"), QStringLiteral("1,0")),
              record(QStringLiteral("A/disabled"), QStringLiteral("0,0"))});
    QTreeWidgetItem* folder = w->TriggersList->topLevelItem(0)->child(0);
    // The test expects images 4, 9 and 6 for flags 1,1, 1,0 and 0,0.
    QCOMPARE(TriggerTreeWidget::ImageOf(folder->child(0)), 4);
    QCOMPARE(TriggerTreeWidget::ImageOf(folder->child(1)), 9);
    QCOMPARE(TriggerTreeWidget::ImageOf(folder->child(2)), 6);
    click(w->TriggersList, folder->child(0));
    QCOMPARE(w->CurrentTriggerKey(), QStringLiteral("t1"));
    // Each click rewrites only the first flag, and the node's image follows at once.
    w->trigEnabled->click();
    QCOMPARE(w->Trig.Item(QStringLiteral("t1"))->flags, QStringLiteral("0,1"));
    QCOMPARE(TriggerTreeWidget::ImageOf(folder->child(0)), 6);
    w->trigEnabled->click();
    QCOMPARE(w->Trig.Item(QStringLiteral("t1"))->flags, QStringLiteral("1,1"));
    QCOMPARE(TriggerTreeWidget::ImageOf(folder->child(0)), 4);
    w->trigInitOn->click();
    // Unchecking on for the enabled t1 gives the same image as A/off.
    QCOMPARE(TriggerTreeWidget::ImageOf(folder->child(0)), 9);
    // Displaying another trigger sets the boxes without writing into it.
    click(w->TriggersList, folder->child(2));
    QCOMPARE(w->Trig.Item(QStringLiteral("t3"))->flags, QStringLiteral("0,0"));
    QVERIFY(!w->trigEnabled->isChecked());
}

void tst_trigmain::commentsStayOneLine()
{
    trigMain* w = open({record(QStringLiteral("A/one"))});
    QCOMPARE(w->trigComments->toPlainText(), QStringLiteral("note"));
    w->trigComments->setFocus();
    w->trigComments->selectAll();
    QTest::keyClicks(w->trigComments, QStringLiteral("first"));
    QTest::keyClick(w->trigComments, Qt::Key_Return);
    QTest::keyClicks(w->trigComments, QStringLiteral("second |:| third"));
    w->close();
    // Part 2 of the record is the comment. The Return became a space and the separator its colon,
    // the same as Clean does.
    QCOMPARE(m_owner->data.value(0).split(QStringLiteral("|:|")).value(2),
             QStringLiteral("first second : third"));
}

void tst_trigmain::entryDisplayAndImages()
{
    // Labels show an entry's first part with its escape codes decoded, and an entry with no
    // semicolon shows whole, as Odd does.
    trigMain* w = open({record(
        QStringLiteral("A/one"), QStringLiteral("1,1"),
        QStringLiteral("Init;0;Init()|Time - Every 30 Seconds of time;1;TimePeriodic(30)|Odd"),
        QStringLiteral("If %25Score%25 Greater Than 10;4;CompInt(%Score%,Greater Than,10)"),
        QStringLiteral("Timer;10;T()|Msg %67a%70 b%67;11;DispMessage('a%70 b')|Plain;;Loop()|Bad;01;X()"))});
    QTreeWidgetItem* root = w->trigFunctions->topLevelItem(0);
    QCOMPARE(root->text(0), QStringLiteral("one"));
    QCOMPARE(keysUnder(root->child(0)), (QStringList{"E.0", "E.1", "E.2"}));
    QCOMPARE(textsUnder(root->child(2)), (QStringList{"Timer", "Msg 'a, b'", "Plain", "Bad"}));
    QCOMPARE(textsUnder(root->child(1)), QStringList{"If %Score% Greater Than 10"});
    // The images come from the middle part. Among events, Init and Odd give 17 and 1 gives 8.
    // Among actions, 10, 11, an empty part and 01 give 8, 13, 4 and 4.
    const QList<int> eventImages = {17, 8, 17};
    const QList<int> actionImages = {8, 13, 4, 4};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(TriggerTreeWidget::ImageOf(root->child(0)->child(i)), eventImages[i]);
    QCOMPARE(TriggerTreeWidget::ImageOf(root->child(1)->child(0)), 15);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(TriggerTreeWidget::ImageOf(root->child(2)->child(i)), actionImages[i]);
    // GetActionImage maps 23 to 14 and 25 to 4.
    QCOMPARE(trigMain::GetActionImage(QStringLiteral("23")), 14);
    QCOMPARE(trigMain::GetActionImage(QStringLiteral("25")), 4);
}

void tst_trigmain::entryDeleteMoveAndPaste()
{
    trigMain* w = open({record(QStringLiteral("A/one"), QStringLiteral("1,1"), QStringLiteral("e0|e1|e2"), {},
                               QStringLiteral("a0|a1|a2")),
                        record(QStringLiteral("A/two"))});
    click(w->TriggersList, w->TriggersList->topLevelItem(0)->child(0)->child(0));
    const auto one = w->Trig.Item(QStringLiteral("t1"));
    // Node finds a tree item by its key.
    QTreeWidgetItem* events = w->trigFunctions->Node(QStringLiteral("Events"));
    click(w->trigFunctions, events);
    // MoveUp is off on a group node and on for an entry. After each move the entry stays selected
    // under its new key, so repeated clicks keep moving the same entry.
    QVERIFY(!w->MoveUp->isEnabled());
    click(w->trigFunctions, events->child(2));
    QVERIFY(w->MoveUp->isEnabled());
    w->MoveUp->click();
    QCOMPARE(one->Events->Texts(), (QStringList{"e0", "e2", "e1"}));
    QCOMPARE(TriggerTreeWidget::KeyOf(w->trigFunctions->currentItem()), QStringLiteral("E.1"));
    w->MoveUp->click();
    // This third click finds e2 already first and changes nothing.
    w->MoveUp->click();
    QCOMPARE(one->Events->Texts(), (QStringList{"e2", "e0", "e1"}));
    w->MoveDown->click();
    QCOMPARE(one->Events->Texts(), (QStringList{"e0", "e2", "e1"}));

    QTreeWidgetItem* actions = w->trigFunctions->Node(QStringLiteral("Actions"));
    click(w->trigFunctions, actions->child(1));
    w->DeleteFunc->click();
    QCOMPARE(one->actions->Texts(), (QStringList{"a0", "a2"}));
    QCOMPARE(textsUnder(w->trigFunctions->Node(QStringLiteral("Actions"))), (QStringList{"a0", "a2"}));

    // Copy of a group node copies nothing; an entry is pasted at the end of the other trigger.
    focus(w->trigFunctions);
    w->trigFunctions->setCurrentItem(w->trigFunctions->Node(QStringLiteral("Actions")));
    // Copy on a group node leaves the clipboard type empty.
    w->Copy->click();
    QCOMPARE(w->CopyFunctionType, QString());
    w->trigFunctions->setCurrentItem(w->trigFunctions->Node(QStringLiteral("A.1")));
    // A.1 now holds a2, since a1 was deleted. Ctrl+X copies it under type A and removes it from
    // one.
    QTest::keyClick(w->trigFunctions, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(w->CopyFunctionType, QStringLiteral("A"));
    QCOMPARE(one->actions->Texts(), QStringList{"a0"});
    click(w->TriggersList, w->TriggersList->topLevelItem(0)->child(0)->child(1));
    // Each paste appends the copied action at the end of t2's actions, giving keys A.0 and A.1.
    w->Paste->click();
    w->Paste->click();
    QCOMPARE(w->Trig.Item(QStringLiteral("t2"))->actions->Texts(), (QStringList{"a2", "a2"}));
    QCOMPARE(keysUnder(w->trigFunctions->Node(QStringLiteral("Actions"))), (QStringList{"A.0", "A.1"}));
}

void tst_trigmain::openersBindTheDialogs()
{
    trigMain* w = open(
        {record(QStringLiteral("A/one"), QStringLiteral("1,1"),
                QStringLiteral("Init;0;Init()|Time - Every 30 Seconds of time;1;TimePeriodic(30)"),
                QStringLiteral("c;4;CompInt(%x%,Equals,5)"), QStringLiteral("d;12;If(A(1;2),B(),C())"))});
    QTreeWidgetItem* events = w->trigFunctions->Node(QStringLiteral("Events"));
    click(w->trigFunctions, events->child(1));
    // The double-click opens an Event dialog bound to the entry's key, id and trigger in edit mode
    // 1, and shows it.
    QTest::mouseDClick(w->trigFunctions->viewport(), Qt::LeftButton, {},
                       w->trigFunctions->visualItemRect(events->child(1)).center());
    QCOMPARE(m_factory->dialogs.size(), 1);
    FakeDialog* event = m_factory->dialogs[0];
    QCOMPARE(event->kind, EntryKind::Event);
    QCOMPARE(event->calls, QStringList{"phrase:TimePeriodic(30)"});
    QCOMPARE(event->binding.editMode, 1);
    QCOMPARE(event->binding.entryKey, QStringLiteral("E.1"));
    QCOMPARE(event->binding.entryId, w->Trig.Item(QStringLiteral("t1"))->Events->IdAt(1));
    QCOMPARE(event->binding.trigKey, QStringLiteral("t1"));
    QCOMPARE(event->binding.trigger.lock(), w->Trig.Item(QStringLiteral("t1")));
    QCOMPARE(event->binding.tParent.data(), w);
    QCOMPARE(event->binding.TestKey, QStringLiteral("Quiz1"));
    QVERIFY(event->isVisible());

    w->trigFunctions->setCurrentItem(w->trigFunctions->Node(QStringLiteral("A.0")));
    Q_EMIT w->trigFunctions->itemDoubleClicked(w->trigFunctions->Node(QStringLiteral("A.0")), 0);
    // An action dialog gets its type text first. The phrase is the whole third part, its nested
    // parentheses and inner semicolon included.
    QCOMPARE(m_factory->dialogs[1]->calls, (QStringList{"type:[Do Nothing]", "phrase:If(A(1;2),B(),C())"}));
    Q_EMIT w->trigFunctions->itemDoubleClicked(w->trigFunctions->Node(QStringLiteral("C.0")), 0);
    QCOMPARE(m_factory->dialogs[2]->kind, EntryKind::Condition);
    QCOMPARE(m_factory->dialogs[2]->calls, QStringList{"phrase:CompInt(%x%,Equals,5)"});
    // A double-click on a group node opens nothing.
    Q_EMIT w->trigFunctions->itemDoubleClicked(w->trigFunctions->Node(QStringLiteral("Events")), 0);
    QCOMPARE(m_factory->dialogs.size(), 3);

    // New buttons open dialogs in edit mode 2. Events and actions start with an empty type text
    // and a show call, the action's with *NEW*, while a condition gets only an empty phrase.
    w->NewEvent->click();
    QCOMPARE(m_factory->dialogs[3]->calls, (QStringList{"type:", "show:"}));
    QCOMPARE(m_factory->dialogs[3]->binding.editMode, 2);
    w->NewAction->click();
    QCOMPARE(m_factory->dialogs[4]->calls, (QStringList{"type:", "show:*NEW*"}));
    w->NewCondition->click();
    QCOMPARE(m_factory->dialogs[5]->calls, QStringList{"phrase:"});

    // Nested openings from a link of another dialog.
    QWidget holder;
    holder.move(200, 100);
    auto* link = new ParamLink(QStringLiteral("Action"), &holder);
    link->setTag(QStringLiteral("Action"));
    // OpenAction2 from a link records the link as nParent. It places the dialog at the holder's
    // position offset by 8 across and 24 down.
    TriggerEntryDialog* nested = w->OpenAction2(link->Tag(), 3, link);
    auto* nestedFake = static_cast<FakeDialog*>(nested);
    QCOMPARE(nestedFake->calls, QStringList{"type:[Do Nothing]"});
    QCOMPARE(nestedFake->binding.nParent.data(), link);
    QCOMPARE(nestedFake->pos(), QPoint(200 + 8, 100 + 24));
    w->OpenCondition(QStringLiteral("4"), QStringLiteral("CompInt(%x%,Equals,5)"), 3, link);
    QCOMPARE(m_factory->dialogs.last()->binding.editMode, 3);

    // The variables editor is built with this window as its parent.
    w->Variables->click();
    QCOMPARE(m_factory->variablesParent.data(), w);

    // Deleting the trigger leaves the open dialog's handle expired, not pointing at another.
    w->DeleteTrigger->click();
    QVERIFY(event->binding.trigger.expired());
    w->close();
    // tParent clears once the window has been deleted after close.
    QTRY_VERIFY(!event->binding.tParent);
}

void tst_trigmain::damagedRecordOpens()
{
    // A record cut off after its name gets folder General, and its empty flags read as enabled. It
    // is handed back padded to all fields.
    trigMain* w = open(
        {QStringLiteral("{TRIGGER}|:|Only a name"), record(QStringLiteral("A/ok"), QStringLiteral("x"))});
    QCOMPARE(w->Trig.Count(), 2);
    QCOMPARE(w->Trig.Item(QStringLiteral("t1"))->FullName(), QStringLiteral("General/Only a name"));
    QVERIFY(w->trigEnabled->isChecked());
    w->close();
    QCOMPARE(m_owner->data.value(0), QStringLiteral("{TRIGGER}|:|General/Only a name|:||:||:||:||:||:|"));
}

void tst_trigmain::namesShowWhole()
{
    trigMain* w = open({record(QStringLiteral("General/Welcome the candidate")),
                        record(QStringLiteral("Scoring rules/*NEW TRIGGER*"))});
    TriggerTreeWidget* tree = w->TriggersList;
    tree->expandAll();
    // Each name has the room it needs: names of a usual length without scrolling, a longer one
    // by scrolling rather than being cut short.
    const auto shownWhole = [tree](const QString& key, bool scrolls) {
        QTreeWidgetItem* node = tree->Node(key);
        const QRect row = tree->visualItemRect(node);
        return row.width() >= tree->sizeHintForIndex(tree->indexFromItem(node)).width() &&
               (row.right() < tree->viewport()->width()) != scrolls;
    };
    QTRY_VERIFY(shownWhole(QStringLiteral("t1"), false));
    QVERIFY(shownWhole(QStringLiteral("t2"), false));
    QCOMPARE(tree->horizontalScrollBar()->maximum(), 0);
    // Adds a trigger with a long caption and key t9.
    w->AddTrigger(QStringLiteral("General/Ask the candidate whether the test may start now"), QString(),
                  QStringLiteral("1,1"), QStringLiteral("t9"), QString(), QString(), QString());
    QTRY_VERIFY(shownWhole(QStringLiteral("t9"), true));
    QVERIFY(tree->horizontalScrollBar()->maximum() > 0);
}

void tst_trigmain::controlsDoNotOverlap()
{
    trigMain* w = open({record(QStringLiteral("A/one"))});
    // Checked at the opening size and again 200 by 120 larger, so the layout has to hold once
    // stretched.
    for (const QSize size : {w->size(), w->size() + QSize(200, 120)}) {
        w->resize(size);
        QList<QWidget*> controls;
        for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible())
                controls.append(child);
        }
        // At least 20 visible direct children, so the check cannot pass on a window whose controls
        // never showed.
        QVERIFY(controls.size() >= 20);
        for (qsizetype i = 0; i < controls.size(); ++i) {
            QVERIFY2(w->rect().contains(controls[i]->geometry()), qPrintable(controls[i]->objectName()));
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                QVERIFY2(
                    !controls[i]->geometry().intersects(controls[j]->geometry()),
                    qPrintable(controls[i]->objectName() + QLatin1Char('/') + controls[j]->objectName()));
        }
    }
}

void tst_trigmain::opensOnTheScreenAtLargerFonts_data()
{
    QTest::addColumn<double>("points");
    QTest::newRow("platform font") << 0.0;
    QTest::newRow("16 pt") << 16.0;
}

// However large the font, the editor opens with its whole frame, title bar included, on the
// screen's free area.
void tst_trigmain::opensOnTheScreenAtLargerFonts()
{
    QFETCH(double, points);
    // ScopedFontSize applies the row's point size for this test; the row with 0 points is the one
    // labelled platform font.
    const ScopedFontSize font(points);
    qm::keepWindowsOnScreen();
    trigMain* w = open({record(QStringLiteral("A/one"))});
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w, qm::test::EventWaitMs));
    // frameOffScreen describes any part of the frame that lies outside the free area, and is empty
    // when the whole frame fits.
    const QString offScreen = frameOffScreen(*w);
    QVERIFY2(offScreen.isEmpty(), qPrintable(offScreen));
}

QTEST_MAIN(tst_trigmain)
#include "tst_trigmain.moc"
