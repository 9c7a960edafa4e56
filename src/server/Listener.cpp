/*
 * Forwards each accepted connection's socket descriptor, narrowed to int, through accepted.
 */
#include "server/Listener.h"

void Listener::incomingConnection(qintptr descriptor)
{
    Q_EMIT accepted(int(descriptor));
}
