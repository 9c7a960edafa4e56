/*
 * Checks that a user properties window, opened while its user is offline, follows a loopback
 * client's login, question, logout and disconnect. init builds a console fixture and a window
 * factory over that console, then adds user Ann and opens her window through the factory. shown()
 * reads six widgets in a fixed order, so that each step compares the whole window at once. cleanup
 * destroys the factory before the fixture and then checks the scripted message boxes.
 */
#include "admin/AdminWindowFactory.h"
#include "admin/UserEdit.h"
#include "model/Groups.h"
#include "server/console/ServerConsole.h"
#include "storage/TestDBFunctions.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

// The open user properties window follows its user's connection through the protocol.
class tst_userwindowrefresh : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void protocolRefreshesOpenWindow();

private:
    // The window's connection and session fields: address, computer, question, option,
    // correct, weight.
    QStringList shown() const;

    std::unique_ptr<ConsoleFixture> m_f;
    std::unique_ptr<AdminWindowFactory> m_windows;
    QPointer<UserEdit> m_window;
    MsgBoxScript m_boxes;
};

void tst_userwindowrefresh::init()
{
    m_f = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_f->error().isEmpty(), qPrintable(m_f->error()));
    m_windows = std::make_unique<AdminWindowFactory>(m_f->console(), Groups::Instance(), OptionHooks{});
    m_f->console().UserGroups = {QStringLiteral("Students")};
    m_f->addUser(QStringLiteral("Ann"), TestDBFunctions::HashPassword(QStringLiteral("secret")),
                 QStringLiteral("Students"));
    const UsersClass::UserPtr ann = m_f->console().UserData().Item(QStringLiteral("Ann"));
    m_windows->EditUser(ann);
    // qobject_cast gives null unless the opened window is a UserEdit, so the QVERIFY below also
    // checks the window's type.
    m_window = qobject_cast<UserEdit*>(ann->UserWnd.object());
    QVERIFY(m_window);
}

void tst_userwindowrefresh::cleanup()
{
    // The factory was built on the fixture's console, so it is destroyed first.
    m_windows.reset();
    m_f.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

QStringList tst_userwindowrefresh::shown() const
{
    return {m_window->CurIP->text(), m_window->CurComp->text(),    m_window->CurQ->toPlainText(),
            m_window->CurO->text(),  m_window->CurCorrect->text(), m_window->CurCorrectWeight->text()};
}

// "Login" shows the address and the computer, "Question#" the question, "LogOut" clears the
// answer, and the close shows "Not Connected!" with the session fields emptied.
void tst_userwindowrefresh::protocolRefreshesOpenWindow()
{
    QCOMPARE(shown(), QStringList({"Not Connected!", "", "", "", "No", ""}));
    auto client = m_f->guest();
    QVERIFY(client);
    // The expected address is loopback plus the client's local port, the same endpoint the server
    // sees.
    const QString address = QStringLiteral("127.0.0.1:") + QString::number(client->socket().localPort());

    client->send("Login", "LAB-7/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    QCOMPARE(shown(), QStringList({address, "LAB-7", "", "", "No", ""}));

    // The payload's first four fields fill the question, option, correct and weight fields, so
    // "True" shows as "Yes" and the weight shows as "2".
    client->send("Question#", "3", "Two and two?|Four|True|2|Q#1|0|False");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    QCOMPARE(shown(), QStringList({address, "LAB-7", "Two and two?", "Four", "Yes", "2"}));

    client->send("LogOut", "LAB-7/ann");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    // LogOut keeps the address and computer but empties the question fields and resets the answer
    // to "No".
    QCOMPARE(shown(), QStringList({address, "LAB-7", "", "", "No", ""}));

    client->send("Login", "LAB-8/ann", "secret");
    QCOMPARE(client->nextRequest(), QString("Status->LoginSuccess"));
    client->send("Question#", "4", "Three and three?|Six|False|1|Q#2|0|False");
    QCOMPARE(client->nextRequest(), QString("Status->OK"));
    // The same socket logs in again, so only the computer changes, from LAB-7 to LAB-8.
    QCOMPARE(shown(), QStringList({address, "LAB-8", "Three and three?", "Six", "No", "1"}));
    client->close();
    // The close reaches the server asynchronously, so the comparison polls until the window
    // resets.
    QTRY_COMPARE(shown(), QStringList({"Not Connected!", "", "", "", "No", ""}));
}

QTEST_MAIN(tst_userwindowrefresh)
#include "tst_userwindowrefresh.moc"
