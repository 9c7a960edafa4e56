#include "storage/BackgroundRead.h"

#include "storage/ReadGate.h"
#include "storage/TestDBFunctions.h"

#include <QObject>

#include <condition_variable>
#include <mutex>
#include <utility>

struct BackgroundRead::Run {
    // Set on the user-interface thread once the read is stopped: what is on its way then is
    // dropped.
    bool stopped = false;
    std::mutex mutex;
    std::condition_variable_any taken;
    // A piece handed over that the user-interface thread has not run yet.
    bool pieceOut = false;
};

BackgroundRead::BackgroundRead(QObject& context) : m_context(context)
{
}

BackgroundRead::~BackgroundRead()
{
    stop();
}

void BackgroundRead::start(Work work)
{
    stop();
    m_run = std::make_shared<Run>();
    m_thread = std::jthread([context = &m_context, run = m_run, gate = ReadGate::Current(),
                             work = std::move(work)](std::stop_token stop) mutable {
        // Replies come first where the read and the user-interface thread share a core.
        TestDBFunctions::LowerWorkerPriority();
        Feed feed(*context, std::move(run), std::move(gate), std::move(stop));
        work(feed);
    });
}

void BackgroundRead::stop()
{
    if (m_run)
        m_run->stopped = true;
    // The thread's end asks it to stop, which also breaks off a statement under way, and waits
    // for it.
    m_thread = {};
}

BackgroundRead::Ticket BackgroundRead::ticket() const
{
    return Ticket(m_run);
}

BackgroundRead::Feed::Feed(QObject& context, std::shared_ptr<Run> run, std::shared_ptr<ReadGate> gate,
                           std::stop_token stop)
    : m_context(context), m_run(std::move(run)), m_gate(std::move(gate)), m_stop(std::move(stop))
{
}

void BackgroundRead::Feed::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(
        &m_context,
        [run = m_run, call = std::move(call)] {
            if (!run->stopped)
                call();
        },
        Qt::QueuedConnection);
}

bool BackgroundRead::Feed::handOver(std::function<void()> call)
{
    if (m_stop.stop_requested() || (m_gate && !m_gate->pass(m_stop)))
        return false;
    {
        std::unique_lock lock(m_run->mutex);
        // A test's gate is told while the read waits for the window to take its last piece.
        const bool held = m_gate && m_run->pieceOut;
        if (held)
            m_gate->waitsForTheTaker(true);
        const bool taken = m_run->taken.wait(lock, m_stop, [this] { return !m_run->pieceOut; });
        if (held)
            m_gate->waitsForTheTaker(false);
        if (!taken)
            return false;
        m_run->pieceOut = true;
    }
    post([run = m_run, call = std::move(call)] {
        call();
        {
            const std::lock_guard lock(run->mutex);
            run->pieceOut = false;
        }
        run->taken.notify_all();
    });
    return true;
}

BackgroundRead::Ticket::Ticket(std::shared_ptr<const Run> run) : m_run(std::move(run))
{
}

bool BackgroundRead::Ticket::current() const
{
    return m_run && !m_run->stopped;
}
