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

    QLabel* Label1 = nullptr;
    QLineEdit* newID = nullptr;
    QPushButton* Create = nullptr;

private:
    void createClick();

    TestCatalogue& m_catalogue;
    UsersClass& m_users;
};
