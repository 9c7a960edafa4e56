/*
 * Lets a benchmark drive and time the console from outside. A signal handler only records the
 * signal number and a monotonic timestamp into a non-blocking pipe. A QSocketNotifier wakes the
 * event loop, and takeSignals drains the pipe and dispatches each note. Opening the log or the
 * scores starts a 5 ms precise timer whose passes watch those windows by object name and write a
 * line through the Output callback once a state is reached. An application-wide event filter
 * counts paints of the two lists for the paints report.
 */
#include "app/BenchHook.h"

#include "server/console/AdminWindows.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTreeWidget>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include <iterator>
#include <utility>

namespace {

constexpr auto HookVariable = "QUILLMERE_BENCH_HOOK";
constexpr int LookIntervalMs = 5;
constexpr auto ConsoleWindow = "ServerConsole";
constexpr auto UsersList = "Users";
constexpr auto LogWindow = "ServerLog";
constexpr auto LogList = "Log";
constexpr auto LoadingLabel = "Label1";
constexpr auto ScoresWindow = "ViewScores";
constexpr auto ScoresUserVariable = "QUILLMERE_BENCH_SCORES_USER";
const QString ClearLogCaption = QStringLiteral("Clear Log");
// 200 ms without new rows counts as settled.
constexpr qint64 ScoresSettledNs = 200'000'000;
// SIGRTMIN is no constant.
const int HookSignals[] = {SIGUSR1, SIGUSR2, SIGRTMIN, SIGRTMIN + 1};

// The signal handler hands each signal and its moment to the event loop through this pipe.
struct SignalNote {
    int number;
    timespec time;
};
// The signal handler writes into this pipe, so it lives outside the object; the read end feeds the
// notifier.
int signalPipe[2] = {-1, -1};
// One saved action per hooked signal, in the same order, for the destructor to put back.
struct sigaction previousActions[std::size(HookSignals)];

qint64 nanoseconds(const timespec& time)
{
    // Example: 2 s and 500 ns give 2000000500.
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Now on the monotonic clock, the one the signal handler notes its moments by.
qint64 nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return nanoseconds(now);
}

// Calls only clock_gettime and write, both allowed in a signal handler, and restores errno for the
// code it interrupted.
void onSignal(int number)
{
    const int saved = errno;
    SignalNote note{number, {}};
    clock_gettime(CLOCK_MONOTONIC, &note.time);
    // A full pipe drops the note: the signals before it are still to be read.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &note, sizeof note);
    errno = saved;
}

// Found by object name, whichever code made the window.
QWidget* topLevel(const char* name)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String(name))
            return window;
    }
    return nullptr;
}

bool isList(const QAbstractItemView& view, const char* window, const char* list)
{
    // Both names must match: the list's own and that of its top-level window.
    return view.objectName() == QLatin1String(list) && view.window()->objectName() == QLatin1String(window);
}

} // namespace

std::unique_ptr<BenchHook> BenchHook::FromEnvironment(AdminWindows& windows)
{
    if (!qEnvironmentVariableIsSet(HookVariable))
        return nullptr;
    return std::make_unique<BenchHook>(windows, [](const QByteArray& line) {
        // Each line is flushed at once, so the benchmark reads it as soon as it is written.
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    });
}

BenchHook::BenchHook(AdminWindows& windows, Output output) : m_windows(windows), m_output(std::move(output))
{
    // Non-blocking, so a full pipe makes the handler's write fail instead of hang, and the drain
    // loop stops once the pipe is empty.
    if (::pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        qWarning("bench-hook: no pipe for the signal, the hook is off");
        // Returning here leaves m_signals null, which tells the destructor that nothing was
        // installed.
        return;
    }
    m_signals = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signals, &QSocketNotifier::activated, this, &BenchHook::takeSignals);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Calls the signal cuts short go on by themselves: the server's own code need not expect it.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(HookSignals); ++i)
        sigaction(HookSignals[i], &action, &previousActions[i]);
    // Paints reach every widget through the application, whenever its lists are made.
    qApp->installEventFilter(this);
    m_poll.setTimerType(Qt::PreciseTimer);
    m_poll.setInterval(LookIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &BenchHook::look);
    m_scoresPoll.setTimerType(Qt::PreciseTimer);
    m_scoresPoll.setInterval(LookIntervalMs);
    connect(&m_scoresPoll, &QTimer::timeout, this, &BenchHook::lookAtScores);
}

BenchHook::~BenchHook()
{
    // Null means the constructor stopped before installing anything.
    if (!m_signals)
        return;
    // The old handlers go back first, so no signal writes to the pipe once it is closed; the
    // notifier is deleted before the descriptor it watches is closed.
    for (size_t i = 0; i < std::size(HookSignals); ++i)
        sigaction(HookSignals[i], &previousActions[i], nullptr);
    delete m_signals;
    for (int& fd : signalPipe)
        ::close(std::exchange(fd, -1));
}

bool BenchHook::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint)
        return false;
    // Paint events go to a list's viewport, whose parent is the view; other children of a view are
    // ignored.
    const auto* view = qobject_cast<const QAbstractItemView*>(watched->parent());
    if (!view || view->viewport() != watched)
        return false;
    if (isList(*view, ConsoleWindow, UsersList))
        ++m_usersPaints;
    else if (isList(*view, LogWindow, LogList))
        ++m_logPaints;
    // Always false: the filter only counts, and the paint goes ahead.
    return false;
}

void BenchHook::takeSignals()
{
    SignalNote note{};
    // -1 means no open request in this batch; with three SIGUSR1 notes at 10, 20 and 30 ms, it
    // ends up holding 30 ms.
    qint64 openSignalledNs = -1;
    // Reads whole notes until the pipe is empty; the only other hooked signal, SIGUSR1, reaches
    // the last branch and is only noted.
    while (::read(signalPipe[0], &note, sizeof note) == sizeof note) {
        if (note.number == SIGUSR2)
            reportPaints();
        else if (note.number == SIGRTMIN)
            showScores(nanoseconds(note.time));
        else if (note.number == SIGRTMIN + 1)
            clickClearLog();
        else
            openSignalledNs = nanoseconds(note.time);
    }
    // Signals to open the log that came together open it once, timed from the last.
    if (openSignalledNs >= 0)
        openLog(openSignalledNs);
}

void BenchHook::openLog(qint64 signalledNs)
{
    m_signalledNs = signalledNs;
    // Reset so the first row of this opening is reported as shown again.
    m_shown = false;
    m_windows.LoadLog();
    m_poll.start();
    // Looks once straight away instead of waiting 5 ms for the timer.
    look();
}

void BenchHook::showScores(qint64 signalledNs)
{
    m_scoresSignalledNs = signalledNs;
    // Counting from zero makes any rows count as growth.
    m_scoresRows = 0;
    // Timed across ShowUserScores alone, which is how long the call held the event loop.
    const qint64 startedNs = nowNs();
    m_windows.ShowUserScores(qEnvironmentVariable(ScoresUserVariable));
    reportClick("scores", startedNs);
    m_scoresPoll.start();
    lookAtScores();
}

void BenchHook::clickClearLog()
{
    QWidget* window = topLevel(LogWindow);
    if (!window)
        return;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        // Matched by caption among the window's buttons; without such a button, nothing is clicked
        // or reported.
        if (button->text() != ClearLogCaption)
            continue;
        const qint64 startedNs = nowNs();
        button->click();
        reportClick("clear", startedNs);
        return;
    }
}

void BenchHook::lookAtScores()
{
    QWidget* window = topLevel(ScoresWindow);
    // No window or no list reads as zero rows, and polling goes on.
    const auto* list = window ? window->findChild<QTreeWidget*>() : nullptr;
    const int rows = list ? list->topLevelItemCount() : 0;
    const qint64 now = nowNs();
    // A list that may fill over several passes is listed once it has stopped growing.
    if (rows > m_scoresRows) {
        m_scoresRows = rows;
        m_scoresGrewNs = now;
        return;
    }
    // Zero rows never settle. Example: if the rows last grew 84 ms after the signal, the check
    // passes from 284 ms on, and 84 ms, not 284, is reported.
    if (rows == 0 || now - m_scoresGrewNs < ScoresSettledNs)
        return;
    m_scoresPoll.stop();
    m_output(QByteArrayLiteral("bench-hook scores shown ") +
             QByteArray::number((m_scoresGrewNs - m_scoresSignalledNs) / 1e6, 'f', 1) + " ms " +
             QByteArray::number(rows) + " rows\n");
}

void BenchHook::reportClick(const char* what, qint64 startedNs)
{
    m_output(QByteArrayLiteral("bench-hook clicked ") + what + ' ' +
             QByteArray::number((nowNs() - startedNs) / 1e6, 'f', 1) + " ms\n");
}

void BenchHook::look()
{
    QWidget* window = topLevel(LogWindow);
    // Without a log window, the watch stops.
    if (!window) {
        m_poll.stop();
        return;
    }
    const auto* list = window->findChild<QAbstractItemView*>(QLatin1String(LogList));
    const auto* label = window->findChild<QLabel*>(QLatin1String(LoadingLabel));
    // Not ready yet, so polling goes on.
    if (!list || !label || !list->isVisible())
        return;
    const int rows = list->model() ? list->model()->rowCount() : 0;
    if (!m_shown && rows > 0) {
        m_shown = true;
        report("shown", rows);
    }
    // The read counts as over when the loading label hides after rows have shown.
    if (m_shown && !label->isVisible()) {
        m_poll.stop();
        report("read", rows);
    }
}

void BenchHook::report(const char* what, int rows)
{
    // Measured from the last open signal, on the same monotonic clock as the handler.
    const double ms = (nowNs() - m_signalledNs) / 1e6;
    m_output(QByteArrayLiteral("bench-hook log ") + what + ' ' + QByteArray::number(ms, 'f', 1) + " ms " +
             QByteArray::number(rows) + " rows\n");
}

void BenchHook::reportPaints()
{
    m_output(QByteArrayLiteral("bench-hook paints users ") + QByteArray::number(m_usersPaints) + " log " +
             QByteArray::number(m_logPaints) + '\n');
}
