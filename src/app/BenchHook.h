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
class BenchHook : public QObject {
public:
    using Output = std::function<void(const QByteArray& line)>;

    // The hook writing to the standard output when the environment asks for it, else null.
    static std::unique_ptr<BenchHook> FromEnvironment(AdminWindows& windows);
    BenchHook(AdminWindows& windows, Output output);
    ~BenchHook() override;
    BenchHook(const BenchHook&) = delete;
    BenchHook& operator=(const BenchHook&) = delete;

private:
    void openLog();
    void look();
    void report(const char* what, int rows);

    AdminWindows& m_windows;
    Output m_output;
    QSocketNotifier* m_signals = nullptr;
    QTimer m_poll;
    // When the last signal came, on the monotonic clock.
    qint64 m_signalledNs = 0;
    bool m_shown = false;
};
