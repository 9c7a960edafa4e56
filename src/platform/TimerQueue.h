#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <compare>
#include <functional>
#include <map>

namespace qm {

// Every timed wait of the program (the pauses, the time-outs of waits, the idle checks of
// connections) on one Qt timer. The deadlines are kept in order here and the one timer is set
// for the earliest, so adding or cancelling one costs O(log n) however many are pending, where
// Qt's own timer list is walked for every timer started. Deadlines that fall at the same time
// come in the order they were added. Used on the user-interface thread only.
class TimerQueue : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    // Names one deadline, and is its place in the queue; a default one names none.
    struct Id {
        Clock::time_point deadline;
        quint64 sequence = 0;
        auto operator<=>(const Id&) const = default;
        explicit operator bool() const { return sequence != 0; }
    };

    static TimerQueue& instance();
    // Null before the first use and once the application has gone.
    static TimerQueue* existing() { return current().data(); }

    // fire runs on a pass of the event loop once the delay is over, never inside this call.
    Id add(std::chrono::milliseconds delay, std::function<void()> fire);
    // Nothing when it has fired or was cancelled already.
    void cancel(Id id);
    std::size_t pending() const { return m_entries.size(); }

private:
    static QPointer<TimerQueue>& current();
    explicit TimerQueue(QObject* parent);
    void fireDue();
    void arm();

    std::map<Id, std::function<void()>> m_entries;
    QTimer m_timer;
    quint64 m_lastSequence = 0;
};

// A single-shot deadline that belongs to its owner: starting it again moves it, and it never
// fires once the owner, and with it the deadline, has gone.
class Deadline {
public:
    explicit Deadline(std::function<void()> fire) : m_fire(std::move(fire)) {}
    ~Deadline() { stop(); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    void start(std::chrono::milliseconds delay);
    void stop();
    bool isActive() const { return bool(m_id); }

private:
    std::function<void()> m_fire;
    TimerQueue::Id m_id;
};

} // namespace qm
