#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ConsoleActions;
class ServerConsole;
class QUrl;

// The console's task pane (ServerConsole.WB): a page of the selected tab's tasks, rebuilt
// whole whenever the console says the tab, a selection or a state it shows has changed, and
// written into the browser only when it differs from the page shown. Its
// links use the pseudo-scheme "code:" and never navigate: a click runs the console command of
// the code. The "Computers / Agents" and "Chat" areas tell the pane their state and their
// commands through the setters below; until they do, their lines are grey and their codes
// do nothing.
class TaskPane : public QObject {
    Q_OBJECT
public:
    // What the agents area knows about the agents list's selected row.
    struct AgentsState {
        bool HasRows = false;
        // The selected row's computer has an agent entry.
        bool HasAgent = false;
        // That agent's client version (UserAgent.Version).
        QString Version;
        // IsAgentActive: the user the agent reports is a known, connected user.
        bool AgentActive = false;
    };
    // What the chat area knows about the "Chat:" frame.
    struct ChatState {
        // The ChatChannel box.
        QString Channel;
        int OpenChannels = 0;
        // IsChannelOpen for the box's text.
        bool ChannelOpen = false;
    };
    using Command = std::function<void()>;

    TaskPane(ServerConsole& console, ConsoleActions& actions);

    void SetAgentsState(std::function<AgentsState()> state) { m_agentsState = std::move(state); }
    void SetChatState(std::function<ChatState()> state) { m_chatState = std::move(state); }
    // The command of a link code of the dispatch table ("UpdateClient", "LaunchClient",
    // "ChatMonitor", "ChatJoin"); false for a code the table does not hold.
    bool SetCommand(const QString& code, Command command);

    // The start-up page: a welcome line with the links to the first three tabs.
    void InitTaskPane();
    void WriteTaskPane(const QString& html);
    // The page of the tab with that caption (compared exactly), written into the pane.
    void BuildTaskPane(const QString& caption);
    void RefreshTaskPane();
    // Builds the page of the selected tab as things stand now, to be written by WritePending
    // unless another page is written first.
    void RefreshLater();
    void WritePending();
    // The page as last written, exactly.
    const QString& CurrentPage() const { return m_page; }

    // The before-navigate step: a "code:" URL runs its code and is cancelled (true); any other
    // URL is let through.
    bool BeforeNavigate2(const QString& url);
    // Runs the command of the code (compared exactly); an unknown code shows "Unknown Link: "
    // and the code. A code whose task line is grey now does nothing: the page may be older
    // than the selection.
    void RunTaskLink(const QString& code);

    // The page text of the tab with that caption.
    QString TaskPage(const QString& caption) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TaskLine {
        QString Label;
        QString Code;
        bool Enabled;
    };
    QList<TaskLine> taskLines(const QString& caption) const;
    QList<TaskLine> testsLines() const;
    QList<TaskLine> usersLines() const;
    QList<TaskLine> agentsLines() const;
    QList<TaskLine> chatLines() const;
    // Whether the code's task line, on whichever page holds it, is enabled now.
    bool lineEnabled(const QString& code) const;
    void selectTab(int position);
    // Every word any page of the pane may show.
    QStringList pageWords() const;
    // The pane is as wide as the widest word of its pages needs.
    void fitWidth();
    void linkClicked(const QUrl& url);

    struct LinkCommand {
        QString Code;
        Command Run;
        // False for the codes of the start-up page, which no task line carries.
        bool OnPage;
    };

    ServerConsole& m_console;
    ConsoleActions& m_actions;
    std::function<AgentsState()> m_agentsState;
    std::function<ChatState()> m_chatState;
    QList<LinkCommand> m_commands;
    QString m_page;
    // The text last given to the browser.
    QString m_shown;
    std::optional<QString> m_pending;
};
