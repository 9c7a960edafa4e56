#pragma once

#include <QTcpServer>

// A listening socket that hands on each accepted connection as its bare descriptor, for a
// stream socket to take over.
class Listener : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

Q_SIGNALS:
    // The receiver owns the descriptor.
    void accepted(int descriptor);

protected:
    void incomingConnection(qintptr descriptor) override;
};
