#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

// A listening socket that hands on each accepted connection as its bare descriptor, for a
// stream socket to take over.
//
// Connections never take the last descriptors the process may open: the program's own files,
// its database and the event loops of its threads need them. A connection that would is
// accepted and closed at once, and the console's output says so, at most once a minute. When
// none is left at all, connections wait in the system's queue and the listener tries again a
// moment later.
class Listener : public QObject {
    Q_OBJECT
public:
    // How many connections the system completes and holds for the event loop to take. A room
    // connects at the same moment; with a short queue the handshakes beyond it are dropped and
    // those clients wait for a retransmission.
    static constexpr int Backlog = 1024;
    // Descriptors kept free for the program itself.
    static constexpr int ReservedDescriptors = 64;

    explicit Listener(QObject* parent = nullptr);
    ~Listener() override;

    // Port 0 takes any free port. False, with errorString(), when it cannot listen.
    bool listen(const QHostAddress& address, quint16 port);
    bool isListening() const { return m_fd >= 0; }
    quint16 serverPort() const { return m_port; }
    QString errorString() const { return m_error; }
    void close();

    // Connections refused so far because the descriptors ran short.
    static int refusedCount();

Q_SIGNALS:
    // The receiver owns the descriptor.
    void accepted(int descriptor);

private:
    void acceptPending();
    // Takes the next connection and closes it; false when there was none.
    bool refuseOne();
    // Leaves the waiting connections in the queue for a while: the socket stays readable, and
    // listening on would spin.
    void waitForDescriptors();

    int m_fd = -1;
    // Held open so that a connection can still be taken and closed once every other
    // descriptor is in use. Taken back on the next pass when a shortage left it closed.
    int m_spare = -1;
    quint16 m_port = 0;
    QString m_error;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_shortageWait;
};
