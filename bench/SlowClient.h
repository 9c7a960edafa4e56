#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

namespace bench {

// A client on a slow network, on a thread of its own so that its pace does not hang on the
// benchmark's event loop: logs on as the "Admins" member, sends one request, then reads what
// arrives at a steady rate and sends "NOOP" every SlowNoopIntervalMs until it is stopped.
class SlowClient {
public:
    struct Result {
        bool loggedOn = false;
        // The server closed the connection, so many seconds after the request.
        bool closed = false;
        double closedAfter = 0;
        qint64 bytesRead = 0;
        double seconds = 0;
    };

    SlowClient(quint16 port, QByteArray request, int bytesPerSecond);
    ~SlowClient() { stop(); }
    SlowClient(const SlowClient&) = delete;
    SlowClient& operator=(const SlowClient&) = delete;

    void start();
    Result stop();

private:
    void run();
    // Reads at the client's rate, saving up at most a tenth of a second's worth while nothing
    // comes, so that the rate holds over any stretch of the run.
    void readSlowly(int fd);
    // Sends the frame and reads, at any pace, until a frame of the expected request has come.
    bool exchange(int fd, const QByteArray& frame, const char* expected);
    static bool sendAll(int fd, const QByteArray& bytes);

    quint16 m_port;
    QByteArray m_request;
    int m_bytesPerSecond;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    QString m_text;
    Result m_result;
};

} // namespace bench
