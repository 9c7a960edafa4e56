#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

// Holds the reads of the administration windows back for a test: while a gate is set, a read
// waits before it hands each piece of its work to the user-interface thread, until the gate
// lets a piece go or the read is stopped.
class ReadGate {
public:
    // Reads started from now on pass the gate; none when it is null. User-interface thread only.
    static void Set(std::shared_ptr<ReadGate> gate);
    static std::shared_ptr<ReadGate> Current();

    void letGo(int pieces = 1);
    // Waits, without serving the event loop, until a read waits at the gate for a piece that
    // has not been let go; false when none came within a generous time.
    bool waitForReader();
    // Where a read stopped to wait.
    enum class Wait { AtTheGate, ForTheTaker };
    // Waits, without serving the event loop, until a read waits at the gate for a piece that has
    // not been let go, or for the user-interface thread to take the piece it handed over before;
    // nothing when neither came within a generous time.
    std::optional<Wait> waitForReaderToWait();
    // Called by a read: false when the read was stopped while it waited.
    bool pass(std::stop_token stop);
    // Called by a read around its wait for the user-interface thread to take a piece.
    void waitsForTheTaker(bool waiting);

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    int m_permits = 0;
    int m_waiting = 0;
    bool m_waitsForTheTaker = false;
};
