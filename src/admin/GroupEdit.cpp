/*
 * Writes each add, rename, update and delete of a user group to the list box, table Groups and the
 * in-memory Groups collection. The Add button's caption is the dialog's mode: Reset sets it to
 * Add, clicking a row sets it to Update and remembers that group's name, and addOrUpdate picks its
 * path by comparing the caption. Both paths check the name through nameIsFree first. Admins is
 * listed, but its fields are disabled when its row is clicked, and Delete is disabled while it is
 * selected.
 */
#include "admin/GroupEdit.h"

#include "model/Groups.h"
#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"
#include "server/console/ReportList.h"
#include "storage/QlmDB.h"
#include "storage/TestDBFunctions.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString AdminsGroup = QStringLiteral("Admins");
const QString AddCaption = QStringLiteral("&Add");
const QString UpdateCaption = QStringLiteral("&Update");
// Converted to pixels when the dialog is placed this far below the console's position.
constexpr int PlacementOffsetTwips = 300;

QString yesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

} // namespace

GroupEdit::GroupEdit(QWidget& console, Groups& groups, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_groups(groups)
{
    setObjectName(QStringLiteral("GroupEdit"));
    // Deletes itself when closed, so the factory's guarded pointer becomes null and the next
    // opening builds a fresh dialog that reads the groups again.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Group Manager"));

    GroupSel = new ReportList({QStringLiteral("Group Name"), QStringLiteral("Can Monitor")}, this);
    Frame1 = new QGroupBox(QStringLiteral("Group Info"), this);
    GName = new QLineEdit(Frame1);
    GDescription = new QPlainTextEdit(Frame1);
    GDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    GDescription->setFixedHeight(70);
    GCanMonitor = new QCheckBox(QStringLiteral("Can Monitor?"), Frame1);
    Add = new QPushButton(AddCaption, Frame1);
    Undo = new QPushButton(QStringLiteral("&Undo"), Frame1);
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Group Name:"), GName);
    fields->addRow(QStringLiteral("Description:"), GDescription);
    fields->addRow(GCanMonitor);
    auto* frameButtons = new QHBoxLayout;
    frameButtons->addStretch();
    frameButtons->addWidget(Add);
    frameButtons->addWidget(Undo);
    auto* frame = new QVBoxLayout(Frame1);
    frame->addLayout(fields);
    frame->addLayout(frameButtons);

    Delete = new QPushButton(QStringLiteral("De&lete Group"), this);
    Done = new QPushButton(QStringLiteral("&Done"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Delete);
    buttons->addStretch();
    buttons->addWidget(Done);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupSel);
    layout->addWidget(Frame1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(GroupSel, &QTreeWidget::itemClicked, this, &GroupEdit::rowClicked);
    connect(GroupSel, &QTreeWidget::itemSelectionChanged, this, &GroupEdit::followSelection);
    connect(Add, &QPushButton::clicked, this, &GroupEdit::addOrUpdate);
    connect(Undo, &QPushButton::clicked, this, &GroupEdit::Reset);
    connect(Delete, &QPushButton::clicked, this, &GroupEdit::deleteSelected);
    connect(Done, &QPushButton::clicked, this, &QDialog::close);

    if (!console.isMinimized())
        move(console.pos() + QPoint(0, qm::twipsToPixels(PlacementOffsetTwips)));
    for (const Groups::GroupPtr& group : m_groups.NewEnum())
        setRow(group->GroupName, group->CanMonitor);
    Reset();
}

void GroupEdit::Reset()
{
    Add->setText(AddCaption);
    GName->clear();
    GDescription->clear();
    GCanMonitor->setChecked(false);
}

void GroupEdit::rowClicked(QTreeWidgetItem* row)
{
    if (!row)
        return;
    // When the group is not found, the fields keep what they held, and the remembered name below
    // becomes that text.
    if (const Groups::GroupPtr group = m_groups.Item(GroupSel->key(row))) {
        GName->setText(group->GroupName);
        GDescription->setPlainText(group->Description);
        GCanMonitor->setChecked(group->CanMonitor);
    }
    Add->setText(UpdateCaption);
    m_rememberedName = GName->text();
    // Admins can be viewed, but its fields, Add and Undo included, are disabled; the comparison is
    // case-sensitive.
    Frame1->setEnabled(row->text(ColName) != AdminsGroup);
}

void GroupEdit::addOrUpdate()
{
    const QString name = GName->text();
    const QString description = GDescription->toPlainText();
    const bool canMonitor = GCanMonitor->isChecked();
    if (Add->text() == AddCaption)
        addGroup(name, description, canMonitor);
    else
        updateGroup(name, description, canMonitor);
}

void GroupEdit::addGroup(const QString& name, const QString& description, bool canMonitor)
{
    // An empty own name means that no existing group may already hold the new name.
    if (!nameIsFree(name, QString()))
        return;
    TestDBFunctions::InsertGroup(name, description, canMonitor);
    setRow(name, canMonitor);
    m_groups.Add(name, description, canMonitor, name);
    Reset();
}

void GroupEdit::updateGroup(const QString& name, const QString& description, bool canMonitor)
{
    // Deleted since its row was clicked: there is nothing left to update.
    if (!m_groups.Item(m_rememberedName)) {
        qm::MsgBox(QStringLiteral("The group no longer exists."), qm::MsgButtons::Ok,
                   qm::MsgIcon::Exclamation);
        Reset();
        return;
    }
    if (!nameIsFree(name, m_rememberedName))
        return;
    // Renaming "Staff" to "Tutors" inserts Tutors and deletes Staff, while "Staff" to "staff"
    // skips both and leaves the change of case to UpdateGroup; either way, the list row is
    // replaced under the new name.
    if (name != m_rememberedName) {
        // A change of letter case only is done by the update below, which finds the record
        // whatever its case; a delete would take both.
        if (name.compare(m_rememberedName, Qt::CaseInsensitive) != 0) {
            // The new record first: should it fail, the old one still stands.
            QlmDB::TakeErrorFlag();
            TestDBFunctions::InsertGroup(name, description, canMonitor);
            if (QlmDB::TakeErrorFlag())
                return;
            TestDBFunctions::DeleteGroup(m_rememberedName);
        }
        GroupSel->removeRow(m_rememberedName);
        setRow(name, canMonitor);
    }
    // Also the only write for a plain update, where the name and the remembered name are the same.
    TestDBFunctions::UpdateGroup(name, description, canMonitor);
    setRow(name, canMonitor);
    // The collection entry is replaced under the new name even when the name is unchanged.
    m_groups.Remove(m_rememberedName);
    m_groups.Add(name, description, canMonitor, name);
    Reset();
}

void GroupEdit::deleteSelected()
{
    const QString name = GroupSel->selectedKey();
    // Nothing selected gives an empty key; Admins is never deleted.
    if (name.isEmpty() || name == AdminsGroup)
        return;
    TestDBFunctions::DeleteGroup(name);
    m_groups.Remove(name);
    GroupSel->removeRow(name);
    // After the removal the list may keep a current row without a selection; selecting that row
    // lets followSelection set the Delete button for it.
    if (GroupSel->selectedItems().isEmpty() && GroupSel->currentItem())
        GroupSel->currentItem()->setSelected(true);
    followSelection();
}

void GroupEdit::followSelection()
{
    const QTreeWidgetItem* row = GroupSel->selectedRow();
    // With no row selected the button stays enabled; deleteSelected then does nothing.
    Delete->setEnabled(!row || row->text(ColName) != AdminsGroup);
}

void GroupEdit::setRow(const QString& name, bool canMonitor)
{
    // The key is the name itself, which is how removeRow and Item find the group later.
    GroupSel->addRow(name, name);
    GroupSel->setCell(name, ColName, name);
    GroupSel->setCell(name, ColCanMonitor, yesNo(canMonitor));
}

bool GroupEdit::nameIsFree(const QString& name, const QString& ownName)
{
    if (name.trimmed().isEmpty()) {
        qm::MsgBox(QStringLiteral("Please enter a group name."), qm::MsgButtons::Ok,
                   qm::MsgIcon::Exclamation);
        return false;
    }
    // The logon reply of the any-user mode joins the group, the user name and the monitor flag
    // with "|": a group name that holds one would shift the client's fields.
    if (name.contains(u'|')) {
        qm::MsgBox(QStringLiteral("Invalid group name"), qm::MsgButtons::Ok, qm::MsgIcon::Information,
                   QStringLiteral("Error"));
        return false;
    }
    // Comparing with ownName case-insensitively lets an updated group keep its own name or change
    // only its letter case. On add, ownName is empty, so any existing group with the name blocks
    // it.
    if (m_groups.Item(name) && name.compare(ownName, Qt::CaseInsensitive) != 0) {
        qm::MsgBox(QStringLiteral("Group already exists"), qm::MsgButtons::Ok, qm::MsgIcon::Exclamation);
        return false;
    }
    return true;
}
