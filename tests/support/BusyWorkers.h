#pragma once

#include <QSemaphore>

#include <memory>

// Keeps every password worker busy until released, so the password work the server starts
// meanwhile waits.
class BusyWorkers {
public:
    BusyWorkers();
    ~BusyWorkers() { release(); }
    BusyWorkers(const BusyWorkers&) = delete;
    BusyWorkers& operator=(const BusyWorkers&) = delete;

    void release();

private:
    int m_count;
    std::shared_ptr<QSemaphore> m_go = std::make_shared<QSemaphore>();
};
