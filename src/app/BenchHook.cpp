#include "app/BenchHook.h"

#include "server/console/AdminWindows.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace {

constexpr auto HookVariable = "QUILLMERE_BENCH_HOOK";
constexpr int LookIntervalMs = 5;

// The signal handler hands the moment of each signal to the event loop through this pipe.
int signalPipe[2] = {-1, -1};
struct sigaction previousAction;

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

void onSignal(int)
{
    const int saved = errno;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // A full pipe drops the moment: the signals before it are still to be read.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &now, sizeof now);
    errno = saved;
}

QWidget* logWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("ServerLog"))
            return window;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<BenchHook> BenchHook::FromEnvironment(AdminWindows& windows)
{
    if (!qEnvironmentVariableIsSet(HookVariable))
        return nullptr;
    return std::make_unique<BenchHook>(windows, [](const QByteArray& line) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    });
}

BenchHook::BenchHook(AdminWindows& windows, Output output) : m_windows(windows), m_output(std::move(output))
{
    if (::pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        qWarning("bench-hook: no pipe for the signal, the hook is off");
        return;
    }
    m_signals = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signals, &QSocketNotifier::activated, this, &BenchHook::openLog);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Calls the signal cuts short go on by themselves: the server's own code need not expect it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, &previousAction);
    m_poll.setTimerType(Qt::PreciseTimer);
    m_poll.setInterval(LookIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &BenchHook::look);
}

BenchHook::~BenchHook()
{
    if (!m_signals)
        return;
    sigaction(SIGUSR1, &previousAction, nullptr);
    delete m_signals;
    for (int& fd : signalPipe)
        ::close(std::exchange(fd, -1));
}

void BenchHook::openLog()
{
    timespec signalled{};
    bool any = false;
    while (::read(signalPipe[0], &signalled, sizeof signalled) == sizeof signalled)
        any = true;
    if (!any)
        return;
    m_signalledNs = nanoseconds(signalled);
    m_shown = false;
    m_windows.LoadLog();
    m_poll.start();
    look();
}

void BenchHook::look()
{
    QWidget* window = logWindow();
    if (!window) {
        m_poll.stop();
        return;
    }
    const auto* list = window->findChild<QAbstractItemView*>(QStringLiteral("Log"));
    const auto* label = window->findChild<QLabel*>(QStringLiteral("Label1"));
    if (!list || !label || !list->isVisible())
        return;
    const int rows = list->model() ? list->model()->rowCount() : 0;
    if (!m_shown && rows > 0) {
        m_shown = true;
        report("shown", rows);
    }
    if (m_shown && !label->isVisible()) {
        m_poll.stop();
        report("read", rows);
    }
}

void BenchHook::report(const char* what, int rows)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double ms = (nanoseconds(now) - m_signalledNs) / 1e6;
    m_output(QByteArrayLiteral("bench-hook log ") + what + ' ' + QByteArray::number(ms, 'f', 1) + " ms " +
             QByteArray::number(rows) + " rows\n");
}
