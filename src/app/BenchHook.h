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
// so that the benchmark knows a window it means to measure was really painted.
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
    void look();
    void report(const char* what, int rows);
    void reportPaints();

    AdminWindows& m_windows;
    Output m_output;
    QSocketNotifier* m_signals = nullptr;
    QTimer m_poll;
    // When the last signal to open the log came, on the monotonic clock.
    qint64 m_signalledNs = 0;
    bool m_shown = false;
    qint64 m_usersPaints = 0;
    qint64 m_logPaints = 0;
};
