#include "server/net/Listener.h"

void Listener::incomingConnection(qintptr descriptor)
{
    Q_EMIT accepted(int(descriptor));
}
