/*
 * Qt Test cases that drive a ServerConsole built by a fresh ConsoleFixture and check its user and
 * test lists, status panels, Send and Boot button enabling, and tab frames. Each test first checks
 * that the fixture reported no setup error. It then changes the console through its lists, its
 * handlers or real mouse and key events, and compares what the widgets show. The fixture starts
 * with Default and Admin user rows. The MsgBoxScript member outlives every test and is checked
 * once each test function ends.
 */
#include "server/ServerConsole.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

class TestConsoleLists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls cleanup after every test function and every data row, so the m_boxes check
    // runs once per case.
    void cleanup() { QUILL_VERIFY_BOXES(m_boxes); }
    void activeOnlyShowsSpecialAccounts();
    void fullRefreshListsLiveGuestsOnly();
    void activeUserCount();
    void userRefreshAddsNoRow();
    void firstRowIsSelectedWhenRowsAppear();
    void sendAndBootEnabling();
    void tabsShowFramesByCaption();
    void testSelectionNamesTheTest();
    void clickOrKeyboardSelectsTheTest_data();
    void clickOrKeyboardSelectsTheTest();

private:
    MsgBoxScript m_boxes;
};

void TestConsoleLists::activeOnlyShowsSpecialAccounts()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    f.addUser("Ann", "*", "Students");
    // The fixture's Default and Admin rows plus Ann make three rows.
    QCOMPARE(f.console().Users->rowCount(), 3);
    // A real click toggles the checkbox, and the list then keeps only Default and Admin and drops
    // Ann.
    QTest::mouseClick(f.console().ShowActiveOnly, Qt::LeftButton);
    QVERIFY(f.console().ShowActiveOnly->isChecked());
    QCOMPARE(f.console().Users->keys(), QStringList({"Default", "Admin"}));
    QCOMPARE(f.row("Admin"), QStringList({"Admin", "0", "No", "", "", ""}));
}

void TestConsoleLists::fullRefreshListsLiveGuestsOnly()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    auto guest = f.guest();
    QVERIFY(guest);
    // Column 1 of a guest row reads "1" right after it connects.
    QCOMPARE(f.row("Guest1")[1], QString("1"));
    f.console().UpdateUsersList("ForceFullRefresh");
    // The refresh writes the score count where the guest row showed its index.
    QCOMPARE(f.row("Guest1"), QStringList({"Guest1", "0", "Yes", "", "", ""}));
    // Once the guest is marked disconnected, the next full refresh drops its row instead of
    // showing it as "No".
    f.console().UserData().Item("Guest1")->SetIsConnected(false);
    f.console().UpdateUsersList("ForceFullRefresh");
    QVERIFY(!f.console().Users->hasRow("Guest1"));
}

void TestConsoleLists::activeUserCount()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    // The spy counts TrayTipChanged emissions; two guest connections must raise at least two.
    QSignalSpy tip(&f.console(), &ServerConsole::TrayTipChanged);
    QCOMPARE(f.console().PanelText(2), QString("0 Active Users"));
    QCOMPARE(f.console().PanelText(3), QString("0 Chat Channels"));
    auto one = f.guest();
    QCOMPARE(f.console().PanelText(2), QString("1 Active User"));
    auto two = f.guest();
    QCOMPARE(f.console().PanelText(2), QString("2 Active Users"));
    QVERIFY(tip.size() >= 2);
    // Closing the client is handled through the event loop, so QTRY_COMPARE polls until the count
    // falls back to one.
    one->close();
    QTRY_COMPARE(f.console().PanelText(2), QString("1 Active User"));
}

void TestConsoleLists::userRefreshAddsNoRow()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    // This user is connected but has no row, so a "User=" refresh for it must not add one, yet it
    // still updates the active count and emits TaskPaneChanged.
    const auto hidden = f.console().UserData().Add("Hidden", "*", 0, "Hidden");
    hidden->SetIsConnected(true);
    QSignalSpy pane(&f.console(), &ServerConsole::TaskPaneChanged);
    f.console().UpdateUsersList("User=Hidden");
    QVERIFY(!f.console().Users->hasRow("Hidden"));
    QCOMPARE(f.console().PanelText(2), QString("1 Active User"));
    QVERIFY(!pane.isEmpty());
    // An unknown name and an empty argument also leave only the fixture's two rows.
    f.console().UpdateUsersList("User=Nobody");
    f.console().UpdateUsersList("");
    QCOMPARE(f.console().Users->rowCount(), 2);
}

void TestConsoleLists::firstRowIsSelectedWhenRowsAppear()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    QCOMPARE(f.console().Users->selectedKey(), QString("Default"));
    // With no rows there is no selection; the first row added becomes selected and later rows
    // leave the selection where it is.
    f.console().Users->clearRows();
    QVERIFY(!f.console().Users->selectedRow());
    f.console().Users->addRow("X", "X");
    QCOMPARE(f.console().Users->selectedKey(), QString("X"));
    f.console().Users->addRow("Y", "Y");
    QCOMPARE(f.console().Users->selectedKey(), QString("X"));
    // The test list follows the same rule: the first test added, T1, becomes selected.
    QVERIFY(!f.console().Tests->selectedRow());
    f.addTest("T1", "One");
    QCOMPARE(f.console().Tests->selectedKey(), QString("T1"));
}

void TestConsoleLists::sendAndBootEnabling()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    // With the list empty, typing a message must not enable Send.
    console.Users->clearRows();
    QTest::keyClicks(console.Message, "hello");
    QVERIFY(!console.SendMessage->isEnabled());
    console.UpdateUsersList("ForceFullRefresh");
    // Admin is listed but not connected, so Send stays disabled; the connected Guest1 enables it.
    console.Users->selectRow("Admin");
    QVERIFY(!console.SendMessage->isEnabled());
    auto guest = f.guest();
    QVERIFY(guest);
    console.Users->selectRow("Guest1");
    QVERIFY(console.SendMessage->isEnabled());
    QVERIFY(!console.BootFromTest->isEnabled());
    // Boot enables only after the row has a test in ColTest and the item-click handler re-checks
    // the selected row.
    console.Users->setCell("Guest1", ServerConsole::ColTest, "T1");
    console.Users_ItemClick(console.Users->row("Guest1"));
    QVERIFY(console.BootFromTest->isEnabled());
    // Emptying the message disables Send again even with a connected user selected.
    console.Message->clear();
    QVERIFY(!console.SendMessage->isEnabled());
}

void TestConsoleLists::tabsShowFramesByCaption()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    // The window must be shown for isVisible to reflect which tab's frame is on screen.
    console.show();
    // In a QGroupBox title, "&&" shows as a single ampersand.
    QCOMPARE(console.AgentsFrame->title(), QString("Agents && Computers"));
    // Hiding the agent tab leaves three tabs, and index 1 then holds Users instead of Agents.
    console.SetAgentTabShown(false);
    QCOMPARE(console.Tabs->count(), 3);
    console.Tabs->setCurrentIndex(1);
    QCOMPARE(console.Tabs->tabText(1), QString("Users"));
    QVERIFY(console.UsersFrame->isVisible());
    QVERIFY(!console.AgentsFrame->isVisible());
    QVERIFY(!console.TestsFrame->isVisible());
    // Showing the tab twice must still give four tabs, not five.
    console.SetAgentTabShown(true);
    console.SetAgentTabShown(true);
    QCOMPARE(console.Tabs->count(), 4);
    console.Tabs->setCurrentIndex(1);
    QVERIFY(console.AgentsFrame->isVisible());
    QVERIFY(!console.UsersFrame->isVisible());
}

void TestConsoleLists::testSelectionNamesTheTest()
{
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    f.addTest("T9", "Final Exam");
    f.console().Tests_ItemClick(f.console().Tests->row("T9"));
    QCOMPARE(f.console().LaunchWithTest->text(), QString("Launch With Test 'Final Exam'"));
}

void TestConsoleLists::clickOrKeyboardSelectsTheTest_data()
{
    // One row clicks T9 with the mouse; the other presses Down from the selected T1.
    QTest::addColumn<bool>("keyboard");
    QTest::newRow("clicked") << false;
    QTest::newRow("arrow key") << true;
}

void TestConsoleLists::clickOrKeyboardSelectsTheTest()
{
    QFETCH(bool, keyboard);
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    ServerConsole& console = f.console();
    f.addTest("T1", "Midterm");
    f.addTest("T9", "Final Exam");
    console.show();
    // Waiting for exposure makes the mouse click land on the item's on-screen rect and lets key
    // events reach the list.
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    QCOMPARE(console.Tests->selectedKey(), QString("T1"));
    if (keyboard) {
        console.Tests->setFocus();
        QTest::keyClick(console.Tests, Qt::Key_Down);
    } else {
        // visualItemRect is in viewport coordinates, so the click goes to the viewport rather than
        // to the list widget.
        const QRect rect = console.Tests->visualItemRect(console.Tests->row("T9"));
        QTest::mouseClick(console.Tests->viewport(), Qt::LeftButton, {}, rect.center());
    }
    QCOMPARE(console.Tests->selectedKey(), QString("T9"));
    // Both paths must update the launch caption, not only a direct call to Tests_ItemClick.
    QCOMPARE(console.LaunchWithTest->text(), QString("Launch With Test 'Final Exam'"));
}

QTEST_MAIN(TestConsoleLists)
#include "tst_consolelists.moc"
