#pragma once

#include <QTcpServer>

// A listening socket that hands on each accepted connection as its bare descriptor, for a
// stream socket to take over.
class Listener : public QTcpServer {
    Q_OBJECT
public:
    // How many connections the system completes and holds for the event loop to take. A room
    // connects at the same moment; with a short queue the handshakes beyond it are dropped and
    // those clients wait for a retransmission.
    static constexpr int Backlog = 1024;

    explicit Listener(QObject* parent = nullptr);

Q_SIGNALS:
    // The receiver owns the descriptor.
    void accepted(int descriptor);

protected:
    void incomingConnection(qintptr descriptor) override;
};
