#pragma once

#include <QDialog>

class Groups;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidgetItem;
class ReportList;

// The group manager: adds, changes, renames and deletes the user groups in table Groups and
// in the program's group list. "Admins" can be neither changed nor deleted here.
class GroupEdit : public QDialog {
    Q_OBJECT
public:
    enum Column { ColName = 0, ColCanMonitor = 1 };

    GroupEdit(QWidget& console, Groups& groups, QWidget* parent = nullptr);

    ReportList* GroupSel = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLineEdit* GName = nullptr;
    QPlainTextEdit* GDescription = nullptr;
    QCheckBox* GCanMonitor = nullptr;
    QPushButton* Add = nullptr;
    QPushButton* Undo = nullptr;
    QPushButton* Delete = nullptr;
    QPushButton* Done = nullptr;

private:
    void Reset();
    void rowClicked(QTreeWidgetItem* row);
    void addOrUpdate();
    void addGroup(const QString& name, const QString& description, bool canMonitor);
    void updateGroup(const QString& name, const QString& description, bool canMonitor);
    void deleteSelected();
    void followSelection();
    void setRow(const QString& name, bool canMonitor);
    // Refuses an empty name, one with the replies' separator "|", and one that another group than
    // the remembered one holds.
    bool nameIsFree(const QString& name, const QString& ownName);

    Groups& m_groups;
    QString m_rememberedName;
};
