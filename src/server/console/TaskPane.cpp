/*
 * Builds the task pane's HTML from per-tab task lines and runs its "code:" links. Each page comes
 * from TaskPage, which asks taskLines for the tab's lines; those read the console's tables and the
 * agents and chat state callbacks at the moment of the call. WriteTaskPane is the single path into
 * the browser: it records the page, puts the button face colour in and skips a text already shown.
 * RefreshLater holds a page for WritePending, and any direct write drops it. A clicked anchor goes
 * through linkClicked and BeforeNavigate2 to RunTaskLink, which finds the code in m_commands and
 * checks its line against the current state before running it.
 */
#include "server/console/TaskPane.h"

#include "platform/MessageBox.h"
#include "server/console/ConsoleActions.h"
#include "server/console/ServerConsole.h"

#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The body colour 'buttonface' is the marker WriteTaskPane replaces with the palette colour; its
// quotes must match ButtonFace exactly, or the name reaches the browser unchanged.
const QString PageHead = QStringLiteral("<HTML>\r\n<HEAD>\r\n</HEAD>\r\n"
                                        "<BODY bgcolor='buttonface' link=blue vlink=blue alink=red>\r\n");
const QString PageHeading = QStringLiteral("Tasks:<br>\r\n");
const QString PageTail = QStringLiteral("</BODY>\r\n</HTML>");
// These three codes are the table's OnPage-false entries, so lineEnabled never gates them.
const QString WelcomePage = QStringLiteral("Welcome. <a href='code:tests'>Tests</a> "
                                           "<a href='code:agents'>Agents</a> <a href='code:users'>Users</a>");

const QString ButtonFace = QStringLiteral("'buttonface'");
const QString LinkScheme = QStringLiteral("code:");
const QString BlankPage = QStringLiteral("about:blank");

const QString TestsTab = QStringLiteral("Tests");
const QString AgentsTab = QStringLiteral("Computers / Agents");
const QString UsersTab = QStringLiteral("Users");
const QString ChatTab = QStringLiteral("Chat");
// Captions exactly as the tabs show them; taskLines, pageWords and lineEnabled all walk this list,
// so a tab whose text differs gets no lines.
const QString TabCaptions[] = {TestsTab, AgentsTab, UsersTab, ChatTab};

// Both chat labels are listed here because chatLines shows only one at a time, but the pane's
// width must fit either.
const QString JoinChannel = QStringLiteral("Join Channel");
const QString CreateChannel = QStringLiteral("Create Channel");

// Names whose row cannot be deleted, compared exactly with the user column's text.
const QString DefaultUser = QStringLiteral("Default");
const QString AdminUser = QStringLiteral("Admin");

} // namespace

TaskPane::TaskPane(ServerConsole& console, ConsoleActions& actions) : m_console(console), m_actions(actions)
{
    // Turns a ConsoleActions member into a Command that calls it on m_actions when run, e.g.
    // action(&ConsoleActions::AddTest).
    const auto action = [this](void (ConsoleActions::*run)()) { return [this, run] { (m_actions.*run)(); }; };
    // The dispatch table, in the order codes are matched.
    m_commands = {
        {QStringLiteral("tests"), [this] { selectTab(1); }, false},
        {QStringLiteral("agents"), [this] { selectTab(2); }, false},
        {QStringLiteral("users"), [this] { selectTab(3); }, false},
        {QStringLiteral("UpdateClient"), {}, true},
        {QStringLiteral("LaunchClient"), {}, true},
        {QStringLiteral("EditTest"), action(&ConsoleActions::EditTest), true},
        {QStringLiteral("AddTest"), action(&ConsoleActions::AddTest), true},
        {QStringLiteral("DeleteTest"), action(&ConsoleActions::ConfirmDeleteTest), true},
        {QStringLiteral("SelectUsers"), action(&ConsoleActions::SelectTestUsers), true},
        {QStringLiteral("SurveyResults"), action(&ConsoleActions::ShowSurveyResults), true},
        {QStringLiteral("EditUser"), action(&ConsoleActions::EditUser), true},
        {QStringLiteral("AddUser"), action(&ConsoleActions::AddUser), true},
        {QStringLiteral("DeleteUser"), action(&ConsoleActions::DeleteUser), true},
        {QStringLiteral("Scores"), action(&ConsoleActions::ShowUserScores), true},
        // The "&Boot" button's own command, which runs whether or not the button is enabled.
        {QStringLiteral("BootUser"), [this] { Q_EMIT m_console.BootFromTest->clicked(); }, true},
        {QStringLiteral("ChatMonitor"), {}, true},
        {QStringLiteral("ChatJoin"), {}, true},
    };

    QTextBrowser* browser = m_console.WB;
    // With link opening off, a click only emits anchorClicked and the browser loads no other
    // document; linkClicked runs the code.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    // A line of the page breaks only between words, and the pane is wide enough for its widest.
    browser->setWordWrapMode(QTextOption::WordWrap);
    // Font changes refit the width; see eventFilter.
    browser->installEventFilter(this);
    // Fitted once here, after word wrap is set, with the browser's current font.
    fitWidth();
    connect(browser, &QTextBrowser::anchorClicked, this, &TaskPane::linkClicked);
}

bool TaskPane::eventFilter(QObject* watched, QEvent* event)
{
    // Only the browser's own font change refits; the event is never consumed, so the browser still
    // handles it.
    if (watched == m_console.WB && event->type() == QEvent::FontChange)
        fitWidth();
    return false;
}

QStringList TaskPane::pageWords() const
{
    // Plain text of the fixed pages, then every label each tab builds now, then both chat labels,
    // split on spaces; e.g. "Survey Results" adds two separate words.
    QString text;
    for (const QString& html : {WelcomePage, PageHeading}) {
        QTextDocument page;
        page.setHtml(html);
        text += page.toPlainText() + u' ';
    }
    for (const QString& caption : TabCaptions) {
        for (const TaskLine& line : taskLines(caption))
            text += line.Label + u' ';
    }
    text += JoinChannel + u' ' + CreateChannel;
    return text.split(u' ', Qt::SkipEmptyParts);
}

void TaskPane::fitWidth()
{
    QTextBrowser* browser = m_console.WB;
    int widest = 0;
    // The widest word in the browser's current font sets the width, e.g. words of 70, 52 and 90 px
    // give 90.
    for (const QString& word : pageWords())
        widest = std::max(widest, browser->fontMetrics().horizontalAdvance(word));
    // Room for the page's margins, the pane's frame and a scroll bar, should the page not fit
    // in height, and a pixel for the rounding of the layout.
    const int margins = 2 * int(std::ceil(browser->document()->documentMargin())) +
                        2 * browser->frameWidth() +
                        browser->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, browser) + 1;
    // Only a minimum: the layout may still make the pane wider.
    browser->setMinimumWidth(widest + margins);
}

bool TaskPane::SetCommand(const QString& code, Command command)
{
    const auto it = std::find_if(m_commands.begin(), m_commands.end(),
                                 [&code](const LinkCommand& entry) { return entry.Code == code; });
    // An unknown code leaves the table as it was; codes are compared exactly.
    if (it == m_commands.end())
        return false;
    // Replaces only Run; OnPage and the entry's place in the table stay, and an empty Command
    // makes the code do nothing again.
    it->Run = std::move(command);
    return true;
}

void TaskPane::InitTaskPane()
{
    WriteTaskPane(WelcomePage);
}

void TaskPane::WriteTaskPane(const QString& html)
{
    // A direct write discards any page held by RefreshLater, so a later WritePending cannot bring
    // an older page back.
    m_pending.reset();
    // CurrentPage returns this text, still holding the 'buttonface' marker, not the coloured text.
    m_page = html;
    // The browser knows no system colour names: it gets the button face colour itself.
    QString shown = html;
    // E.g. a palette button colour of #f0f0f0 turns bgcolor='buttonface' into bgcolor='#f0f0f0'.
    shown.replace(ButtonFace, QStringLiteral("'") + m_console.WB->palette().color(QPalette::Button).name() +
                                  QStringLiteral("'"));
    // The page shown already is left alone: writing it again costs a layout and loses the
    // operator's selection in the pane.
    if (shown == m_shown)
        return;
    // The comparison is made after the colour is put in, so a changed palette gives a new text and
    // the page is written again.
    m_shown = shown;
    m_console.WB->setHtml(shown);
}

void TaskPane::BuildTaskPane(const QString& caption)
{
    WriteTaskPane(TaskPage(caption));
}

void TaskPane::RefreshTaskPane()
{
    // Rebuilds from the selected tab's caption, which must match a TabCaptions entry to get any
    // lines.
    BuildTaskPane(m_console.Tabs->tabText(m_console.Tabs->currentIndex()));
}

void TaskPane::RefreshLater()
{
    // The state is read now, not when WritePending runs; a change after this shows only after
    // another refresh.
    m_pending = TaskPage(m_console.Tabs->tabText(m_console.Tabs->currentIndex()));
}

void TaskPane::WritePending()
{
    // std::exchange empties m_pending before writing, so a second call with no RefreshLater in
    // between writes nothing.
    if (std::optional<QString> page = std::exchange(m_pending, std::nullopt))
        WriteTaskPane(*page);
}

QString TaskPane::TaskPage(const QString& caption) const
{
    // E.g. with no test rows the Tests page is the head, "Tasks:", an "Add Test" link and four
    // grey lines, then the tail.
    QString page = PageHead + PageHeading;
    for (const TaskLine& line : taskLines(caption)) {
        // Labels and codes are the pane's own, escaped all the same so no text can add markup.
        const QString label = line.Label.toHtmlEscaped();
        // Only enabled lines become links; a page written earlier may still hold a link whose line
        // has gone grey since, which RunTaskLink checks.
        if (line.Enabled)
            page += QStringLiteral("<a href=code:") + line.Code.toHtmlEscaped() + u'>' + label +
                    QStringLiteral("</a><br>");
        else
            page += QStringLiteral("<font color=#AAAAAA>") + label + QStringLiteral("</font><br>");
    }
    return page + PageTail;
}

QList<TaskPane::TaskLine> TaskPane::taskLines(const QString& caption) const
{
    if (caption == TestsTab)
        return testsLines();
    if (caption == AgentsTab)
        return agentsLines();
    if (caption == UsersTab)
        return usersLines();
    if (caption == ChatTab)
        return chatLines();
    // An unknown caption yields no lines: a page with only the heading.
    return {};
}

QList<TaskPane::TaskLine> TaskPane::testsLines() const
{
    // Every line but Add Test needs at least one test row.
    const bool hasTests = m_console.Tests->rowCount() > 0;
    return {
        {QStringLiteral("Add Test"), QStringLiteral("AddTest"), true},
        {QStringLiteral("Edit Test"), QStringLiteral("EditTest"), hasTests},
        {QStringLiteral("Delete Test"), QStringLiteral("DeleteTest"), hasTests},
        {QStringLiteral("Authorizations"), QStringLiteral("SelectUsers"), hasTests},
        {QStringLiteral("Survey Results"), QStringLiteral("SurveyResults"), hasTests},
    };
}

QList<TaskPane::TaskLine> TaskPane::usersLines() const
{
    // With no selected row user is null and every line but Add User is grey.
    const QTreeWidgetItem* row = m_console.Users->selectedRow();
    const UsersClass::UserPtr user =
        row ? m_console.UserData().Item(m_console.Users->selectedKey()) : nullptr;
    const QString name = row ? row->text(ServerConsole::ColUser) : QString();
    return {
        {QStringLiteral("Add User"), QStringLiteral("AddUser"), true},
        {QStringLiteral("Edit User"), QStringLiteral("EditUser"), user && !user->IsGuest},
        {QStringLiteral("Delete User"), QStringLiteral("DeleteUser"),
         user && name != DefaultUser && name != AdminUser},
        {QStringLiteral("Scores"), QStringLiteral("Scores"), user && user->NoOfScores > 0},
        {QStringLiteral("Boot User"), QStringLiteral("BootUser"), user && !user->CurTest.isEmpty()},
    };
}

QList<TaskPane::TaskLine> TaskPane::agentsLines() const
{
    // Without a state callback every flag is false, so both lines stay grey.
    const AgentsState state = m_agentsState ? m_agentsState() : AgentsState{};
    // Both lines need a selected row with an agent; Update Client also needs a version other than
    // the console's current client version, so an agent already at that version shows it grey.
    const bool agent = state.HasRows && state.HasAgent;
    return {
        {QStringLiteral("Update Client"), QStringLiteral("UpdateClient"),
         agent && state.Version != m_console.CURRENT_CLIENT_VER},
        {QStringLiteral("Launch Parlavo.exe"), QStringLiteral("LaunchClient"), agent && !state.AgentActive},
    };
}

QList<TaskPane::TaskLine> TaskPane::chatLines() const
{
    // Without a state callback the channel is empty, so both lines are grey and the label is "Join
    // Channel".
    const ChatState state = m_chatState ? m_chatState() : ChatState{};
    const bool named = !state.Channel.isEmpty();
    // A named channel that is not open offers "Create Channel"; an open one, or an empty box,
    // shows "Join Channel".
    const QString join = named && !state.ChannelOpen ? CreateChannel : JoinChannel;
    return {
        {QStringLiteral("Monitor"), QStringLiteral("ChatMonitor"), named && state.OpenChannels > 0},
        {join, QStringLiteral("ChatJoin"), named},
    };
}

bool TaskPane::lineEnabled(const QString& code) const
{
    // Rebuilds every tab's lines, so the answer follows the state now, whatever page is shown; a
    // code on no tab gives false.
    for (const QString& caption : TabCaptions) {
        for (const TaskLine& line : taskLines(caption)) {
            if (line.Code == code)
                return line.Enabled;
        }
    }
    return false;
}

bool TaskPane::BeforeNavigate2(const QString& url)
{
    // about:blank and any URL without "code:" go through uncancelled; e.g. "code:AddTest" runs the
    // code "AddTest".
    if (url == BlankPage || !url.contains(LinkScheme))
        return false;
    RunTaskLink(url.mid(LinkScheme.size()));
    return true;
}

void TaskPane::RunTaskLink(const QString& code)
{
    const auto it = std::find_if(m_commands.cbegin(), m_commands.cend(),
                                 [&code](const LinkCommand& entry) { return entry.Code == code; });
    // An unknown code, e.g. a misspelt href, shows a message box with the code and runs nothing.
    if (it == m_commands.cend()) {
        qm::MsgBox(QStringLiteral("Unknown Link: ") + code, qm::MsgButtons::Ok);
        return;
    }
    // Start-up codes skip the check; page codes run only while their line is enabled.
    if (it->OnPage && !lineEnabled(code))
        return;
    // A copy: the command may rebuild the page or replace the table's entry.
    const Command run = it->Run;
    // A code whose command has not been set yet (empty Run) does nothing.
    if (run)
        run();
}

void TaskPane::selectTab(int position)
{
    QTabBar* tabs = m_console.Tabs;
    // Positions are 1-based (Tests 1 to Users 3); one beyond the tab count does nothing.
    if (position > tabs->count())
        return;
    // Setting the index that is already current emits no tab change, so the console's tab click
    // handler is called directly to rebuild the pane.
    if (tabs->currentIndex() == position - 1)
        m_console.Tabs_Click();
    else
        tabs->setCurrentIndex(position - 1);
}

void TaskPane::linkClicked(const QUrl& url)
{
    // The cancel result is not needed: with link opening off the browser never navigates.
    BeforeNavigate2(url.toString());
}
