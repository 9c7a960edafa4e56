#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class AdminWindows;
class QSocketNotifier;

// The benchmark's way into the running console, installed only when the environment variable
// QUILLMERE_BENCH_HOOK is set. On SIGUSR1 it opens the server log as "Logs > Server Log" does,
// then watches the log window ("ServerLog") and writes one line when its list ("Log") shows with
// at least one row, the newest on top, and one when the read is over (the label "Label1" hidden
// again, the list shown), each with the milliseconds since the signal and the rows listed:
//   bench-hook log shown 412.7 ms 98000 rows
//   bench-hook log read 5310.2 ms 2000000 rows
// It counts the paints of the console's Users list ("Users" in "ServerConsole") and of the log
// window's list since the program started, and on SIGUSR2 writes them:
//   bench-hook paints users 812 log 64
// so that the benchmark knows a window it means to measure was really painted. The operator's
// actions the benchmark times the room's wait at: on SIGRTMIN it opens the scores of the user
// that QUILLMERE_BENCH_SCORES_USER names, as "Scores" does, and on SIGRTMIN + 1 it clicks the
// open log window's "Clear Log"; each writes how long the click held the user-interface thread,
// and the scores how long until their list had all its rows (it grew no more for 200 ms), with
// the rows:
//   bench-hook clicked scores 3.1 ms
//   bench-hook scores shown 84.2 ms 3000 rows
//   bench-hook clicked clear 4.0 ms
class BenchHook : public QObject {
public:
    using Output = std::function<void(const QByteArray& line)>;

    // The hook writing to the standard output when the environment asks for it, else null.
    static std::unique_ptr<BenchHook> FromEnvironment(AdminWindows& windows);
    BenchHook(AdminWindows& windows, Output output);
    ~BenchHook() override;
    BenchHook(const BenchHook&) = delete;
    BenchHook& operator=(const BenchHook&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeSignals();
    void openLog(qint64 signalledNs);
    void showScores(qint64 signalledNs);
    void clickClearLog();
    void look();
    void lookAtScores();
    void report(const char* what, int rows);
    void reportClick(const char* what, qint64 startedNs);
    void reportPaints();

    AdminWindows& m_windows;
    Output m_output;
    QSocketNotifier* m_signals = nullptr;
    QTimer m_poll;
    QTimer m_scoresPoll;
    qint64 m_scoresSignalledNs = 0;
    int m_scoresRows = 0;
    qint64 m_scoresGrewNs = 0;
    // When the last signal to open the log came, on the monotonic clock.
    qint64 m_signalledNs = 0;
    bool m_shown = false;
    qint64 m_usersPaints = 0;
    qint64 m_logPaints = 0;
};
