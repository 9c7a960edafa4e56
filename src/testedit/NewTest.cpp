/*
 * Creates a test from the ID typed into one small window. The Create button and the Return key
 * both run createClick, which checks the ID against the catalogue, asks the catalogue to create
 * the test, and grants the test to the user "Admin" when such a user exists. The window deletes
 * itself when it closes, and it closes only after a test has been created.
 */
#include "testedit/NewTest.h"

#include "model/UsersClass.h"
#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"
#include "server/console/TestCatalogueFiles.h"
#include "testedit/TestCatalogue.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

NewTest::NewTest(TestCatalogue& catalogue, UsersClass& users, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_catalogue(catalogue), m_users(users)
{
    setObjectName(QStringLiteral("NewTest"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Create Test"));
    setFixedSize(qm::twipsToPixels(4080), qm::twipsToPixels(1140));

    Label1 = new QLabel(QStringLiteral("Test ID:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(qm::twipsRect(120, 180, 840, 255));
    newID = new QLineEdit(this);
    newID->setObjectName(QStringLiteral("newID"));
    newID->setGeometry(qm::twipsRect(960, 120, 1800, 315));
    Label1->setBuddy(newID);
    Create = new QPushButton(QStringLiteral("Create"), this);
    Create->setObjectName(QStringLiteral("Create"));
    Create->setGeometry(qm::twipsRect(2880, 120, 1080, 375));
    Create->setDefault(true);
    qm::fitCaptions(*this);

    connect(Create, &QPushButton::clicked, this, &NewTest::createClick);
    connect(newID, &QLineEdit::returnPressed, this, &NewTest::createClick);
}

void NewTest::createClick()
{
    const QString testId = newID->text();
    // An existing ID gets its own message, apart from an invalid one, and nothing is created.
    if (m_catalogue.TestExists(testId)) {
        qm::MsgBox(QStringLiteral("Error: TestID already exists"));
        return;
    }
    // The ID becomes a file name and a field of several records; the console also refuses an
    // ID that differs from one of its tests only in letter case.
    if (!TestCatalogueFiles::CanNameTestFile(testId) || !m_catalogue.CreateTest(testId)) {
        qm::MsgBox(QStringLiteral("Error: Invalid TestID"));
        return;
    }
    // When there is no user named Admin, the new test is left ungranted and the window still
    // closes.
    if (const UsersClass::UserPtr admin = m_users.Item(QStringLiteral("Admin")))
        admin->AddTest(testId);
    close();
}
