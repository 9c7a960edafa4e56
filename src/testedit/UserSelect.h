#pragma once

#include <QString>
#include <QWidget>

class Groups;
class QGroupBox;
class QLabel;
class QPushButton;
class ReportList;

// Which groups may take one test. Each move is written to table TestPermissions at once, so
// the dialog has no cancel. "Admins" may take every test and is never offered.
class UserSelect : public QWidget {
    Q_OBJECT
public:
    explicit UserSelect(Groups& groups, QWidget* parent = nullptr);

    // Fills the dialog for the test and shows it.
    void SelectUsers(const QString& testId);
    void AddPermission(const QString& group);
    void RemovePermission(const QString& group);

    const QString& TestID() const { return m_testId; }

    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    ReportList* AvailableGroups = nullptr;
    ReportList* SelectedGroups = nullptr;
    QPushButton* MoveRight = nullptr;
    QPushButton* MoveLeft = nullptr;
    QPushButton* Ok = nullptr;

private:
    void moveRightClick();
    void moveLeftClick();

    QString m_testId;
};
