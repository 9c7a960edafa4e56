/*
 * Drives the console's task pane on a console that is actually shown. Each test builds a Pane,
 * changes the tab or row selection or stubs the agents and chat state, then compares the pane's
 * HTML with what the page helper renders from the expected task lines. Links are clicked through
 * the real browser with clickLink, or handed straight to BeforeNavigate2 and RunTaskLink. The
 * RecordingWindows hooks collect the call each link made, so a test compares that list with the
 * one it expects. Message boxes are scripted in m_boxes and checked in cleanup. Many checks wait
 * with settled or QTRY because the console rebuilds the page only after pending events are served.
 */
#include "server/console/ConsoleActions.h"
#include "server/console/ServerConsole.h"
#include "server/console/TaskPane.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"
#include "support/OperatorView.h"
#include "support/RecordingWindows.h"

#include <QAbstractTextDocumentLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

namespace {

// The page as the pane must write it, from its task lines: "Label=Code" for a link, "Label"
// for a grey line.
QString page(const QStringList& lines)
{
    // The head and the "Tasks:" heading use CRLF separators, so the comparison with CurrentPage is
    // exact to the byte. An empty list gives the heading-only page that
    // otherCaptionShowsHeadingOnly expects.
    QString html =
        "<HTML>\r\n<HEAD>\r\n</HEAD>\r\n<BODY bgcolor='buttonface' link=blue vlink=blue alink=red>\r\n"
        "Tasks:<br>\r\n";
    for (const QString& line : lines) {
        // The split is at the first '=' only. For example, "Add Test=AddTest" gives the label "Add
        // Test" and the href "code:AddTest". A line with no '=' becomes a grey font line that
        // carries no link.
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            html += "<font color=#AAAAAA>" + line + "</font><br>";
        else
            html += "<a href=code:" + line.mid(eq + 1) + ">" + line.left(eq) + "</a><br>";
    }
    // Task lines end in "<br>" with no CRLF, so the closing tags follow the last line directly.
    return html + "</BODY>\r\n</HTML>";
}

// Returns the index of the first tab whose text equals the caption exactly, or -1 when no tab
// matches.
int tabPosition(const ServerConsole& console, const QString& caption)
{
    for (int i = 0; i < console.Tabs->count(); ++i) {
        if (console.Tabs->tabText(i) == caption)
            return i;
    }
    return -1;
}

// A console with its window hooks recording, shown so that its pane can be clicked.
struct Pane {
    ConsoleFixture f;
    // Declared after the fixture and filled by the constructor's hook calls; tests compare its
    // calls list, in order, with the expected action strings.
    RecordingWindows windows;
    Pane()
    {
        // Both hooks point at the same recorder, so test-editor calls and admin-window calls land
        // in one ordered list.
        f.console().Actions().SetTestEditor(&windows);
        f.console().SetAdminWindows(&windows);
        // The fixed size gives the browser a real layout before any page is written, so link text
        // has a position on screen to click.
        f.console().resize(900, 500);
        f.console().show();
    }
    ServerConsole& console() { return f.console(); }
    TaskPane& pane() { return f.console().Pane(); }
    void selectTab(const QString& caption)
    {
        // An unknown caption makes tabPosition return -1, and that value is passed to
        // setCurrentIndex as it is.
        console().Tabs->setCurrentIndex(tabPosition(console(), caption));
    }
    // Waits until the pane shows the page of the selected tab as things stand: the console
    // rebuilds it once the events pending have been served.
    bool settled()
    {
        // Polls until the shown page equals the one TaskPage builds for the caption of the current
        // tab. It returns false if waitFor stops polling before that happens.
        return qm::test::waitFor([this] {
            return pane().CurrentPage() ==
                   pane().TaskPage(console().Tabs->tabText(console().Tabs->currentIndex()));
        });
    }
    // A new user of group Students, selected on the Users page.
    bool showNewUser(const QString& name)
    {
        // The user is added before the tab is selected, so the page built on the tab change
        // already sees the new row.
        f.addUser(name, "*", "Students");
        selectTab("Users");
        console().Users->selectRow(name);
        return settled();
    }

    // Clicks the link with that label in the real browser; false when the page shows no such text.
    bool clickLink(const QString& label) { return clickPaneLink(*console().WB, label); }
};

} // namespace

// Each slot builds its own Pane, so no console state carries from one test to the next. Only
// m_boxes is shared, and cleanup checks it with QUILL_VERIFY_BOXES after every test.
class tst_taskpane : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { QUILL_VERIFY_BOXES(m_boxes); }
    void welcomePage();
    void testsPage();
    void usersPage_data();
    void usersPage();
    void agentsPage_data();
    void agentsPage();
    void chatPage_data();
    void chatPage();
    void otherCaptionShowsHeadingOnly();
    void rebuiltOnConsoleChanges();
    void unchangedPageIsLeftAlone();
    void clicksDispatch_data();
    void clicksDispatch();
    void clickNeverLeavesThePage();
    void positionCodesSelectTabs_data();
    void positionCodesSelectTabs();
    void unknownCodes_data();
    void unknownCodes();
    void greyLinesDoNothing();
    void areaCommandsRunWhenRegistered();
    void bootUserRunsBootCommand();
    void navigationOtherThanCodeIsLetThrough();
    void everyPageShowsWholeAfterAFontChange();

private:
    MsgBoxScript m_boxes;
};

void tst_taskpane::welcomePage()
{
    Pane p;
    // A fixture setup failure is reported with its own message before any step of the test runs.
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    // The welcome page is written whatever tab is selected. Its hrefs are quoted, unlike the task
    // pages, and its plain text puts the three labels on one line.
    p.console().InitTaskPane();
    QCOMPARE(p.pane().CurrentPage(),
             QString("Welcome. <a href='code:tests'>Tests</a> <a href='code:agents'>Agents</a> "
                     "<a href='code:users'>Users</a>"));
    QCOMPARE(p.console().WB->toPlainText(), QString("Welcome. Tests Agents Users"));
}

void tst_taskpane::testsPage()
{
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    p.selectTab("Tests");
    // The refresh is called by hand, so the first comparison does not wait for the rebuild that
    // follows the tab change.
    p.console().RefreshTaskPane();
    QCOMPARE(p.pane().CurrentPage(),
             page({"Add Test=AddTest", "Edit Test", "Delete Test", "Authorizations", "Survey Results"}));
    // Before T1 exists, only Add Test links. After T1 is added and the page is refreshed, all five
    // lines link, and Authorizations uses the code SelectUsers.
    p.f.addTest("T1", "Final Exam");
    // A new test alone does not rebuild the page.
    QCOMPARE(p.pane().CurrentPage(),
             page({"Add Test=AddTest", "Edit Test", "Delete Test", "Authorizations", "Survey Results"}));
    p.console().RefreshTaskPane();
    QCOMPARE(p.pane().CurrentPage(), page({"Add Test=AddTest", "Edit Test=EditTest", "Delete Test=DeleteTest",
                                           "Authorizations=SelectUsers", "Survey Results=SurveyResults"}));
    // Each task line ends in a break, so the plain text ends with a newline after the last label.
    QCOMPARE(p.console().WB->toPlainText(),
             QString("Tasks:\nAdd Test\nEdit Test\nDelete Test\nAuthorizations\nSurvey Results\n"));
}

void tst_taskpane::usersPage_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("lines");
    // Across the rows, with no selection or a row that has no user behind it, only Add User links.
    // Edit User is grey for the guest. Delete User is grey for Admin and Default. Scores and Boot
    // User link only for Bob, who has scores and a current test.
    QTest::newRow("no selection") << ""
                                  << QStringList{"Add User=AddUser", "Edit User", "Delete User", "Scores",
                                                 "Boot User"};
    QTest::newRow("plain user") << "Ann"
                                << QStringList{"Add User=AddUser", "Edit User=EditUser",
                                               "Delete User=DeleteUser", "Scores", "Boot User"};
    QTest::newRow("scores and test") << "Bob"
                                     << QStringList{"Add User=AddUser", "Edit User=EditUser",
                                                    "Delete User=DeleteUser", "Scores=Scores",
                                                    "Boot User=BootUser"};
    QTest::newRow("guest") << "Guest1"
                           << QStringList{"Add User=AddUser", "Edit User", "Delete User=DeleteUser", "Scores",
                                          "Boot User"};
    QTest::newRow("Admin") << "Admin"
                           << QStringList{"Add User=AddUser", "Edit User=EditUser", "Delete User", "Scores",
                                          "Boot User"};
    QTest::newRow("Default") << "Default"
                             << QStringList{"Add User=AddUser", "Edit User=EditUser", "Delete User", "Scores",
                                            "Boot User"};
    QTest::newRow("row without a user")
        << "Gone" << QStringList{"Add User=AddUser", "Edit User", "Delete User", "Scores", "Boot User"};
    // No name reaches the page, whatever it holds.
    QTest::newRow("markup in the name") << "<a href=code:DeleteUser>x</a>"
                                        << QStringList{"Add User=AddUser", "Edit User=EditUser",
                                                       "Delete User=DeleteUser", "Scores", "Boot User"};
}

void tst_taskpane::usersPage()
{
    QFETCH(QString, row);
    QFETCH(QStringList, lines);
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    p.f.addUser("Ann", "*", "Students");
    p.f.addUser("Bob", "*", "Students");
    p.f.addUser("<a href=code:DeleteUser>x</a>", "*", "Students");
    // Two scores and a current test are what make Scores and Boot User active in the "scores and
    // test" row.
    const auto bob = p.console().UserData().Item("Bob");
    bob->NoOfScores = 2;
    bob->CurTest = "T1";
    auto guest = p.f.guest();
    QVERIFY(guest);
    // This table row has a key that matches no user record; the "row without a user" case selects
    // it.
    p.console().Users->addRow("Gone", "Gone");
    p.selectTab("Users");
    // An empty row value means the selection is cleared rather than set.
    if (row.isEmpty())
        p.console().Users->clearSelection();
    else
        p.console().Users->selectRow(row);
    p.console().RefreshTaskPane();
    QCOMPARE(p.pane().CurrentPage(), page(lines));
}

void tst_taskpane::agentsPage_data()
{
    // Both lines are grey with no rows or with no agent. A matching version on an idle agent links
    // only the launch line. A differing version on an active agent links only Update Client, and
    // "2.5.7-RC" against "2.5.7-rc" counts as differing, so the comparison is case-sensitive.
    QTest::addColumn<bool>("hasRows");
    QTest::addColumn<bool>("hasAgent");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("no rows") << false << false << "" << false
                             << QStringList{"Update Client", "Launch Parlavo.exe"};
    QTest::newRow("row without agent")
        << true << false << "1.0" << false << QStringList{"Update Client", "Launch Parlavo.exe"};
    QTest::newRow("latest, idle") << true << true << "2.5.7" << false
                                  << QStringList{"Update Client", "Launch Parlavo.exe=LaunchClient"};
    QTest::newRow("older, in use") << true << true << "2.5.6" << true
                                   << QStringList{"Update Client=UpdateClient", "Launch Parlavo.exe"};
    QTest::newRow("differs in case only") << true << true << "2.5.7-RC" << true
                                          << QStringList{"Update Client=UpdateClient", "Launch Parlavo.exe"};
}

void tst_taskpane::agentsPage()
{
    QFETCH(bool, hasRows);
    QFETCH(bool, hasAgent);
    QFETCH(QString, version);
    QFETCH(bool, active);
    QFETCH(QStringList, lines);
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    // The current version is "2.5.7-rc" for every row except the one whose agent reports "2.5.7",
    // which gets an exact match.
    p.console().CURRENT_CLIENT_VER = "2.5.7-rc";
    if (version == "2.5.7")
        p.console().CURRENT_CLIENT_VER = "2.5.7";
    // The lambda copies the row's values, and the pane takes its agent state from it instead of
    // from real agent rows.
    p.pane().SetAgentsState([=] { return TaskPane::AgentsState{hasRows, hasAgent, version, active}; });
    p.selectTab("Computers / Agents");
    // The Agents page is rebuilt on the tab change only after events are served, hence the
    // retrying comparison.
    QTRY_COMPARE(p.pane().CurrentPage(), page(lines));
}

void tst_taskpane::chatPage_data()
{
    // Monitor links when a channel name is given and at least one channel is open. The second line
    // says Create Channel when a name is given but that channel is not open, and Join Channel
    // otherwise. It links only when a name is given.
    QTest::addColumn<QString>("channel");
    QTest::addColumn<int>("open");
    QTest::addColumn<bool>("channelOpen");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty box") << "" << 2 << false << QStringList{"Monitor", "Join Channel"};
    QTest::newRow("open channel") << "Room" << 1 << true
                                  << QStringList{"Monitor=ChatMonitor", "Join Channel=ChatJoin"};
    QTest::newRow("another channel open")
        << "Room" << 1 << false << QStringList{"Monitor=ChatMonitor", "Create Channel=ChatJoin"};
    QTest::newRow("none open") << "Room" << 0 << false << QStringList{"Monitor", "Create Channel=ChatJoin"};
}

void tst_taskpane::chatPage()
{
    QFETCH(QString, channel);
    QFETCH(int, open);
    QFETCH(bool, channelOpen);
    QFETCH(QStringList, lines);
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    p.pane().SetChatState([=] { return TaskPane::ChatState{channel, open, channelOpen}; });
    p.selectTab("Chat");
    QTRY_COMPARE(p.pane().CurrentPage(), page(lines));
}

void tst_taskpane::otherCaptionShowsHeadingOnly()
{
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    // Called with a lower-case code name rather than a tab caption, BuildTaskPane gives the
    // heading alone, with no task lines.
    p.pane().BuildTaskPane("tests");
    QCOMPARE(p.pane().CurrentPage(), page({}));
}

void tst_taskpane::rebuiltOnConsoleChanges()
{
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    p.f.addTest("T1", "Final Exam");
    p.selectTab("Chat");
    // No explicit refresh follows these tab changes: the test expects each change to rebuild the
    // page once events are served.
    QTRY_COMPARE(p.pane().CurrentPage(), page({"Monitor", "Join Channel"}));
    p.selectTab("Tests");
    QTRY_VERIFY(p.pane().CurrentPage().contains("<a href=code:EditTest>"));
    p.selectTab("Users");
    QTRY_VERIFY(p.pane().CurrentPage().contains("Add User"));
    p.console().Users->selectRow("Admin");
    // With Admin selected the page settles with Delete User grey.
    QVERIFY(p.settled());
    QVERIFY(!p.pane().CurrentPage().contains("<a href=code:DeleteUser>"));
    p.f.addUser("Ann", "*", "Students");
    p.console().Users->selectRow("Ann");
    QTRY_VERIFY(p.pane().CurrentPage().contains("<a href=code:DeleteUser>"));
    // Every refresh of the Users list rebuilds the page.
    p.console().UserData().Item("Ann")->NoOfScores = 1;
    // Changing the record alone leaves the page unchanged; the following UpdateUsersList call is
    // what rebuilds it.
    QVERIFY(!p.pane().CurrentPage().contains("<a href=code:Scores>"));
    p.console().UpdateUsersList("");
    QTRY_VERIFY(p.pane().CurrentPage().contains("<a href=code:Scores>"));
}

// A rebuild that gives the page shown already leaves the browser alone: the operator's
// selection in the pane stays. A changed page replaces it.
void tst_taskpane::unchangedPageIsLeftAlone()
{
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    QVERIFY(p.showNewUser("Ann"));
    // Refresh, UpdateUsersList and RefreshViews each rebuild the same page here, so the selection
    // from selectAll must survive all three. Giving Ann a score then changes the page, which
    // replaces the browser content and drops the selection.
    p.console().WB->selectAll();
    p.console().RefreshTaskPane();
    p.console().UpdateUsersList("User=Ann");
    p.console().RefreshViews();
    QVERIFY(p.console().WB->textCursor().hasSelection());
    p.console().UserData().Item("Ann")->NoOfScores = 1;
    p.console().RefreshTaskPane();
    QVERIFY(!p.console().WB->textCursor().hasSelection());
    QVERIFY(p.console().WB->toHtml().contains("code:Scores"));
}

void tst_taskpane::clicksDispatch_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("calls");
    // Each expected call is the action name followed by the selected key. Add Test passes no key.
    // Add User passes the placeholder name and then Default's allowed tests, which are empty here,
    // hence the trailing space.
    QTest::newRow("Add Test") << "Tests"
                              << "T2"
                              << "Add Test" << QStringList{"AddTest"};
    QTest::newRow("Edit Test") << "Tests"
                               << "T2"
                               << "Edit Test" << QStringList{"EditTest T2"};
    QTest::newRow("Authorizations") << "Tests"
                                    << "T2"
                                    << "Authorizations" << QStringList{"SelectTestUsers T2"};
    QTest::newRow("Survey Results") << "Tests"
                                    << "T1"
                                    << "Survey Results" << QStringList{"ShowSurveyResults T1"};
    QTest::newRow("Add User") << "Users"
                              << "Ann"
                              << "Add User" << QStringList{"AddUser *NEW USER* "};
    QTest::newRow("Edit User") << "Users"
                               << "Ann"
                               << "Edit User" << QStringList{"EditUser Ann"};
    QTest::newRow("Scores") << "Users"
                            << "Ann"
                            << "Scores" << QStringList{"ShowUserScores Ann"};
}

void tst_taskpane::clicksDispatch()
{
    QFETCH(QString, tab);
    QFETCH(QString, row);
    QFETCH(QString, label);
    QFETCH(QStringList, calls);
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    p.f.addTest("T1", "Final Exam");
    p.f.addTest("T2", "Quiz");
    p.f.addUser("Ann", "*", "Students");
    p.console().UserData().Item("Ann")->NoOfScores = 3;
    (tab == "Tests" ? p.console().Tests : p.console().Users)->selectRow(row);
    p.selectTab(tab);
    QVERIFY(p.settled());
    QVERIFY(p.clickLink(label));
    QCOMPARE(p.windows.calls, calls);
}

void tst_taskpane::clickNeverLeavesThePage()
{
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    p.f.addTest("T1", "Final Exam");
    p.f.addUser("Ann", "*", "Students");
    p.console().UserData().Item("Ann")->NoOfScores = 3;
    p.console().Users->selectRow("Ann");
    p.selectTab("Users");
    QVERIFY(p.settled());
    const QString before = p.pane().CurrentPage();
    QVERIFY(p.clickLink("Scores"));
    QCOMPARE(p.windows.calls, QStringList({"ShowUserScores Ann"}));
    // After the click, the page is unchanged and the browser's source is still empty, so the code:
    // link was handled without the browser following it.
    QCOMPARE(p.pane().CurrentPage(), before);
    QCOMPARE(p.console().WB->source(), QUrl());
    QVERIFY(p.console().WB->toPlainText().startsWith("Tasks:"));

    // Deleting a test goes through its question first; the key is read after the answer.
    p.selectTab("Tests");
    QVERIFY(p.settled());
    // The Yes answer is scripted before the click because the question is shown during the click,
    // and T1 is deleted only after Yes.
    m_boxes.expect("Are you sure you want to delete this test?", qm::MsgResult::Yes);
    QVERIFY(p.clickLink("Delete Test"));
    QVERIFY(!p.console().IsTestExist("T1"));
}

void tst_taskpane::positionCodesSelectTabs_data()
{
    // The codes pick tabs by position. With the agents tab shown, each link reaches its own tab.
    // With it hidden, the positions for "agents" and "users" hold Users and Chat.
    QTest::addColumn<bool>("agentsTab");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("caption");
    QTest::newRow("tests") << true << "tests"
                           << "Tests";
    QTest::newRow("agents") << true << "agents"
                            << "Computers / Agents";
    QTest::newRow("users") << true << "users"
                           << "Users";
    QTest::newRow("agents, no agents tab") << false << "agents"
                                           << "Users";
    QTest::newRow("users, no agents tab") << false << "users"
                                          << "Chat";
}

void tst_taskpane::positionCodesSelectTabs()
{
    QFETCH(bool, agentsTab);
    QFETCH(QString, code);
    QFETCH(QString, caption);
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    p.console().SetAgentTabShown(agentsTab);
    // Starting on a tab other than the expected one proves the click moved the selection. Chat is
    // swapped for Tests when Chat is the expected result.
    p.selectTab("Chat");
    if (caption == "Chat")
        p.selectTab("Tests");
    QVERIFY(p.settled());
    // The welcome page is written after the pane settles, so the later rebuild does not replace it
    // before the click.
    p.console().InitTaskPane();
    QVERIFY(p.clickLink(code == "tests" ? "Tests" : code == "agents" ? "Agents" : "Users"));
    QCOMPARE(p.console().Tabs->tabText(p.console().Tabs->currentIndex()), caption);
    QTRY_COMPARE(p.pane().CurrentPage(), p.pane().TaskPage(caption));
}

void tst_taskpane::unknownCodes_data()
{
    QTest::addColumn<QString>("code");
    // Codes match whole and by case, so "scores", "AddTest2" and an empty code all count as
    // unknown.
    QTest::newRow("letter case") << "scores";
    QTest::newRow("unknown") << "FormatDisk";
    QTest::newRow("empty") << "";
    QTest::newRow("trailing text") << "AddTest2";
}

void tst_taskpane::unknownCodes()
{
    QFETCH(QString, code);
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    p.selectTab("Users");
    QVERIFY(p.settled());
    const QString before = p.pane().CurrentPage();
    m_boxes.expect("Unknown Link: " + code);
    // For an unknown code, one box names it and BeforeNavigate2 still reports the link as handled.
    // The page stays as it was and no window call is recorded.
    QVERIFY(p.pane().BeforeNavigate2("code:" + code));
    QCOMPARE(p.pane().CurrentPage(), before);
    QCOMPARE(p.windows.calls, QStringList());
}

void tst_taskpane::greyLinesDoNothing()
{
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    QVERIFY(p.showNewUser("Ann"));
    const QString staleAnnPage = p.pane().CurrentPage();
    QVERIFY(staleAnnPage.contains("<a href=code:DeleteUser>"));
    // The selection moves on without a rebuild: the old page still offers "Delete User".
    const QSignalBlocker quiet(p.console().Users);
    p.console().Users->selectRow("Admin");
    QCOMPARE(p.pane().CurrentPage(), staleAnnPage);
    // The stale page still links Delete User, but with Admin selected the click deletes nothing:
    // Admin's record and row both remain.
    QVERIFY(p.clickLink("Delete User"));
    QVERIFY(p.console().UserData().Item("Admin"));
    QVERIFY(p.console().Users->hasRow("Admin"));
    // EditTest is not a link on the Users page, so running it records no call.
    p.pane().RunTaskLink("EditTest");
    QCOMPARE(p.windows.calls, QStringList());
}

void tst_taskpane::areaCommandsRunWhenRegistered()
{
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    QStringList ran;
    // A channel name with no channel open makes Create Channel a link and Monitor grey.
    p.pane().SetChatState([] { return TaskPane::ChatState{"Room", 0, false}; });
    p.selectTab("Chat");
    QVERIFY(p.settled());
    // Known codes without a command yet do nothing, and show no box.
    QVERIFY(p.clickLink("Create Channel"));
    // SetCommand accepts only known codes with exact case, so "Chatjoin" is refused. The earlier
    // click, made before registration, ran nothing.
    QVERIFY(p.pane().SetCommand("ChatJoin", [&ran] { ran.append("ChatJoin"); }));
    QVERIFY(p.pane().SetCommand("ChatMonitor", [&ran] { ran.append("ChatMonitor"); }));
    QVERIFY(!p.pane().SetCommand("Chatjoin", [] {}));
    QVERIFY(p.clickLink("Create Channel"));
    // "Monitor" is grey with no channel open.
    p.pane().RunTaskLink("ChatMonitor");
    // Only the Create Channel click after registration ran a command; the grey ChatMonitor code
    // did not run its registered command.
    QCOMPARE(ran, QStringList({"ChatJoin"}));
}

void tst_taskpane::bootUserRunsBootCommand()
{
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    p.f.addUser("Ann", "*", "Students");
    p.console().UserData().Item("Ann")->CurTest = "T1";
    p.console().Users->selectRow("Ann");
    p.selectTab("Users");
    // The button goes by the row's "Test" column, the link by the user's test.
    QVERIFY(!p.console().BootFromTest->isEnabled());
    // The spy counts exactly one clicked signal from the disabled button when the Boot User link
    // is clicked.
    QSignalSpy boot(p.console().BootFromTest, &QPushButton::clicked);
    QVERIFY(p.settled());
    QVERIFY(p.clickLink("Boot User"));
    QCOMPARE(boot.size(), 1);
}

void tst_taskpane::navigationOtherThanCodeIsLetThrough()
{
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    // Only URLs with the lower-case "code:" scheme are handled and return true. Any other URL,
    // including the upper-case "CODE:", returns false so navigation goes on. Only the last call
    // records AddTest.
    QVERIFY(!p.pane().BeforeNavigate2("about:blank"));
    QVERIFY(!p.pane().BeforeNavigate2("http://example.invalid/AddTest"));
    QVERIFY(!p.pane().BeforeNavigate2("CODE:AddTest"));
    QVERIFY(p.pane().BeforeNavigate2("code:AddTest"));
    QCOMPARE(p.windows.calls, QStringList({"AddTest"}));
}

// The font grows while the console runs, to one in which the pane's widest word is wider than
// the pane would be: at the console's smallest size each page still shows its words whole, none
// cut by the pane's edge.
void tst_taskpane::everyPageShowsWholeAfterAFontChange()
{
    Pane p;
    QVERIFY2(p.f.error().isEmpty(), qPrintable(p.f.error()));
    // Waiting for the window to be exposed gives real widget sizes before the font and size
    // change.
    QVERIFY(QTest::qWaitForWindowExposed(&p.console(), qm::test::EventWaitMs));
    QTextBrowser* browser = p.console().WB;
    QFont larger = p.console().font();
    larger.setPointSizeF(larger.pointSizeF() * 4);
    p.console().setFont(larger);
    // Resizing to 1 by 1 leaves the console at its smallest allowed size, with the font four times
    // larger.
    p.console().resize(1, 1);
    for (int tab = 0; tab < p.console().Tabs->count(); ++tab) {
        p.console().Tabs->setCurrentIndex(tab);
        p.console().RefreshTaskPane();
        // Posted layout requests are sent first so the document is laid out again for the new font
        // before its width is measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const QString caption = p.console().Tabs->tabText(tab);
        // The widest line has to fit in the viewport, and the horizontal scroll bar must have no
        // range, so no word is cut or scrolled off.
        QVERIFY2(browser->document()->idealWidth() <= browser->viewport()->width(),
                 qPrintable(caption + ": " + QString::number(browser->document()->idealWidth()) + " > " +
                            QString::number(browser->viewport()->width())));
        QVERIFY2(browser->horizontalScrollBar()->maximum() == 0, qPrintable(caption));
    }
}

QTEST_MAIN(tst_taskpane)
#include "tst_taskpane.moc"
