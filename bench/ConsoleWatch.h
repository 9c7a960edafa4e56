#pragma once

#include "CandidateRun.h"
#include "HookReports.h"

#include <QString>

#include <memory>

namespace bench {

class Server;

// What the console shows while a run's candidates come: the tab it starts on (its position in
// the full strip, as the setting "LastTab" holds it) and whether the Server Log is open, live,
// its read over.
struct ConsoleView {
    static constexpr int AgentsTab = 2;
    static constexpr int UsersTab = 3;

    const char* name;
    // The view's name in a table's heading.
    const char* column;
    int tab;
    bool logOpen;
};

// Sets the console of a run's server to show the view, and has the program's hook count the
// paints of the Users list and the log list while the candidates run: a window is measured only
// when it is really painted, and a list not shown is not.
class ConsoleWatch {
public:
    explicit ConsoleWatch(const ConsoleView& view) : m_view(view) {}

    // The server starts on the view's tab from now on.
    bool showTab(Server& server) const;
    // Opens the log when the view has it, waiting for its read to be over, and takes the paints
    // before the candidates; after them, the paints again.
    ServerSteps steps();

    const ConsoleView& view() const { return m_view; }
    // While the candidates ran.
    const Paints& paints() const { return m_paints; }
    // The Users list was painted exactly when its tab was shown, the log list exactly when the
    // log was open.
    bool paintedAsShown() const;
    void print() const;

private:
    ConsoleView m_view;
    std::unique_ptr<HookReports> m_hook;
    Paints m_before;
    Paints m_paints;
    LogOpening m_opening;
};

} // namespace bench
