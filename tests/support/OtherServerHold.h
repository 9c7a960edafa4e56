#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

// A hold file as another server writes it: the computer and process named, since 1 March 2024,
// token "elsewhere", and its beat.
QByteArray otherServerHoldText(const QString& computer, qint64 process, quint64 beat = 0);

// Another server's hold on a data root, process 4242 of the computer, renewed every interval by a
// thread of its own while the object lives.
class OtherServerHold {
public:
    OtherServerHold(const QString& path, const QString& computer, std::chrono::milliseconds interval);
    ~OtherServerHold();
    OtherServerHold(const OtherServerHold&) = delete;
    OtherServerHold& operator=(const OtherServerHold&) = delete;

private:
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};
