#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

class QObject;
class ReadGate;

// A read of something that grows with the data root (a table, a file), run on a thread of its
// own at the password workers' lower priority, so that the user-interface thread goes on
// serving while it runs. What the read finds reaches the user-interface thread as calls run
// there for a context object, on later passes of its event loop. One read at a time: starting
// another, stopping, or the end of this object stops the read under way and waits for its
// thread, and a call it handed over that has not run by then never runs. The read learns of the
// stop through its stop token, which also breaks off a statement it tied to it. A test holds the
// hand-overs back with a ReadGate.
class BackgroundRead {
public:
    class Feed;
    class Ticket;
    // Runs on the read's thread.
    using Work = std::function<void(Feed& feed)>;

    // The calls handed over run for context, and not once it has gone.
    explicit BackgroundRead(QObject& context);
    ~BackgroundRead();
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;

    // Stops the read under way, then starts work on a thread of its own.
    void start(Work work);
    void stop();
    // Stands for the latest read started. User-interface thread only.
    Ticket ticket() const;

private:
    struct Run;

    QObject& m_context;
    std::shared_ptr<Run> m_run;
    std::jthread m_thread;
};

// What the work sees of its read, on the read's thread.
class BackgroundRead::Feed {
public:
    const std::stop_token& stop() const { return m_stop; }
    // call runs on the user-interface thread on a later pass of its loop, unless the read has
    // been stopped by then.
    void post(std::function<void()> call);
    // A piece of the read's result, as post hands it over, after a test's gate has let it go and
    // once the user-interface thread has run the piece handed over before, so that pieces never
    // pile up between two passes of its loop. False, with nothing handed over, once the read
    // has been stopped.
    bool handOver(std::function<void()> call);

private:
    friend class BackgroundRead;
    Feed(QObject& context, std::shared_ptr<Run> run, std::shared_ptr<ReadGate> gate, std::stop_token stop);

    QObject& m_context;
    std::shared_ptr<Run> m_run;
    std::shared_ptr<ReadGate> m_gate;
    std::stop_token m_stop;
};

// Tells on the user-interface thread whether the read it stands for is still the one under
// way: for the window's own work on what the read handed over, which a later read replaces.
class BackgroundRead::Ticket {
public:
    // False once the read has been stopped, or another one started.
    bool current() const;

private:
    friend class BackgroundRead;
    explicit Ticket(std::shared_ptr<const Run> run);

    std::shared_ptr<const Run> m_run;
};
