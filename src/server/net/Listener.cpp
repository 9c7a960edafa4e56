#include "server/net/Listener.h"

Listener::Listener(QObject* parent) : QTcpServer(parent)
{
    setListenBacklogSize(Backlog);
}

void Listener::incomingConnection(qintptr descriptor)
{
    Q_EMIT accepted(int(descriptor));
}
