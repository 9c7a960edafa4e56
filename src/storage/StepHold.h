#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

// Holds reads in the middle of a statement, for a test: while a hold is set, each ReadSnapshot
// opened stops in the first step of its first statement until the hold lets it go, or until the
// snapshot is interrupted, or until it has waited a generous time; the hold tells which of them
// ended each wait. A read held so stands for one whose statement takes long.
class StepHold {
public:
    // Snapshots opened from now on, on any thread, are held; none when it is null.
    static void Set(std::shared_ptr<StepHold> hold);
    static std::shared_ptr<StepHold> Current();

    // Waits, without serving the event loop, until a statement is held; false when none came
    // within a generous time.
    bool waitForStatement();
    void letGo();
    // The held statements that an interrupt broke off, and those that went on only because the
    // hold stopped waiting for either.
    int brokenOff() const;
    int gaveUp() const;

    // Called by a snapshot's statement: false when the snapshot was interrupted, and the
    // statement is to end as interrupted.
    bool hold(const std::atomic<bool>& interrupted);
    // Called by a snapshot that is interrupted, so that its statement stops waiting.
    void wake();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    bool m_letGo = false;
    int m_brokenOff = 0;
    int m_gaveUp = 0;
};
