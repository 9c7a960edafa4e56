#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class TestCatalogue;
class UsersClass;

// Asks for the ID of a new test, refuses an ID that exists or cannot name a test, and
// otherwise creates the test and grants it to the user "Admin".
class NewTest : public QWidget {
    Q_OBJECT
public:
    NewTest(TestCatalogue& catalogue, UsersClass& users, QWidget* parent = nullptr);

    // A test ID becomes a file name and a field of several records; an ID that could leave the
    // Tests folder, name the test list file or break one of those records is refused.
    static bool IsUsableTestID(const QString& testId);

    QLabel* Label1 = nullptr;
    QLineEdit* newID = nullptr;
    QPushButton* Create = nullptr;

private:
    void createClick();

    TestCatalogue& m_catalogue;
    UsersClass& m_users;
};
