/*
 * Builds the window that decides which groups may take one test, and keeps table TestPermissions
 * in step with each move. The constructor lays out two lists and fills the left one with every
 * group from Groups except Admins. SelectUsers then records the test ID, moves each group already
 * granted into the right list and shows the window. Each arrow press moves the selected row to the
 * other list and at once inserts or deletes that group's row for m_testId, so SelectUsers must run
 * before any move or the rows carry an empty test ID.
 */
#include "testedit/UserSelect.h"

#include "model/Groups.h"
#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"
#include "server/console/ReportList.h"
#include "storage/QlmDB.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

// Only removed from the available list; SelectUsers still lists it on the right if a permission
// row names it.
const QString AdminsGroup = QStringLiteral("Admins");
const QString DesignCaption = QStringLiteral("Select Authorized Groups");

} // namespace

UserSelect::UserSelect(Groups& groups, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("UserSelect"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(DesignCaption);
    setFixedSize(qm::twipsToPixels(6000), qm::twipsToPixels(4320));

    Frame1 = new QGroupBox(DesignCaption, this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(qm::twipsRect(120, 60, 5760, 3600));
    // Each helper creates, names and places one widget; labels and lists always go inside Frame1,
    // while buttons take the parent they are given.
    const auto label = [this](QLabel*& widget, const char* name, const char* text, QRect place) {
        widget = new QLabel(QLatin1String(text), Frame1);
        widget->setObjectName(QLatin1String(name));
        widget->setGeometry(place);
    };
    label(Label1, "Label1", "Available Groups:", qm::twipsRect(120, 240, 2280, 255));
    label(Label2, "Label2", "Authorized Groups:", qm::twipsRect(3240, 240, 2280, 255));
    label(Label3, "Label3", "(Admins group always has permissions)", qm::twipsRect(120, 3060, 5400, 255));
    const auto list = [this](ReportList*& widget, const char* name, QRect place) {
        // Each list has one column captioned "Test"; rows are found by key, so removeRow(name)
        // works with the group name.
        widget = new ReportList({QStringLiteral("Test")}, Frame1);
        widget->setObjectName(QLatin1String(name));
        widget->setGeometry(place);
    };
    list(AvailableGroups, "AvailableGroups", qm::twipsRect(120, 480, 2280, 2520));
    list(SelectedGroups, "SelectedGroups", qm::twipsRect(3240, 480, 2280, 2520));
    const auto button = [](QPushButton*& widget, QWidget* parent, const char* name, const char* text,
                           QRect place) {
        widget = new QPushButton(QLatin1String(text), parent);
        widget->setObjectName(QLatin1String(name));
        widget->setGeometry(place);
    };
    button(MoveRight, Frame1, "MoveRight", ">>", qm::twipsRect(2520, 1200, 600, 375));
    button(MoveLeft, Frame1, "MoveLeft", "<<", qm::twipsRect(2520, 1740, 600, 375));
    button(Ok, this, "Ok", "&Ok", qm::twipsRect(4560, 3780, 1320, 420));

    qm::fitCaptions(*this);

    connect(MoveRight, &QPushButton::clicked, this, &UserSelect::moveRightClick);
    connect(MoveLeft, &QPushButton::clicked, this, &UserSelect::moveLeftClick);
    // Ok only closes the window, since every move was already written; WA_DeleteOnClose then frees
    // it.
    connect(Ok, &QPushButton::clicked, this, &QWidget::close);

    // Key and caption are both the group name, so the key read back in the move handlers is the
    // name written to the table.
    for (const Groups::GroupPtr& group : groups.NewEnum())
        AvailableGroups->addRow(group->GroupName, group->GroupName);
    AvailableGroups->removeRow(AdminsGroup);
}

void UserSelect::SelectUsers(const QString& testId)
{
    m_testId = testId;
    // When the query fails, nothing moves and the window still opens with every group available.
    if (const auto rows = QlmDB::OpenQuery(
            QStringLiteral("SELECT TestID, [Group] FROM TestPermissions WHERE TestID = ?"), {testId})) {
        // The result set is copied so its cursor can advance; column 1 is [Group], column 0 being
        // TestID.
        for (auto permissions = *rows; !permissions.IsEOF(); permissions.MoveNext()) {
            const QString group = permissions.Text(1);
            SelectedGroups->addRow(group, group);
            // A granted group shows on the right even if it was never in the available list.
            AvailableGroups->removeRow(group);
        }
    }
    setWindowTitle(QStringLiteral("Test Authorizations: ") + testId);
    show();
}

// Another dialog on the same test may have granted the group since this one opened, and a
// second row would list the test twice to the group's users.
void UserSelect::AddPermission(const QString& group)
{
    // The test ID and group are bound twice, first for the inserted row and then for the existence
    // check, in that order.
    QlmDB::ExecuteSQL(
        QStringLiteral("INSERT INTO TestPermissions (TestID, [Group]) SELECT ?, ? WHERE NOT EXISTS "
                       "(SELECT 1 FROM TestPermissions WHERE TestID = ? AND [Group] = ?)"),
        {m_testId, group, m_testId, group});
}

void UserSelect::RemovePermission(const QString& group)
{
    // Deletes every matching row, so duplicate rows go as well.
    QlmDB::RunSQL(QStringLiteral("DELETE FROM TestPermissions WHERE TestID = ? AND [Group] = ?"),
                  {m_testId, group});
}

void UserSelect::moveRightClick()
{
    // With nothing selected, the press does nothing.
    const QTreeWidgetItem* row = AvailableGroups->selectedRow();
    if (!row)
        return;
    // The key and caption are read from row before removeRow drops it from the list.
    const QString group = AvailableGroups->key(row);
    SelectedGroups->addRow(group, row->text(0));
    // Nothing here learns whether the insert succeeded; the row moves either way.
    AddPermission(group);
    AvailableGroups->removeRow(group);
}

void UserSelect::moveLeftClick()
{
    const QTreeWidgetItem* row = SelectedGroups->selectedRow();
    if (!row)
        return;
    const QString group = SelectedGroups->key(row);
    AvailableGroups->addRow(group, row->text(0));
    // Mirror of moveRightClick: the row returns to the available list and every permission row for
    // this test and group is deleted.
    RemovePermission(group);
    SelectedGroups->removeRow(group);
}
