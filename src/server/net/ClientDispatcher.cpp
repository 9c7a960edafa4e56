/*
 * Keeps the name-to-handler table: add refuses a taken name, and dispatch looks up the request's
 * name and awaits the matching handler's task.
 */
#include "server/net/ClientDispatcher.h"

bool ClientDispatcher::add(const QString& name, Handler handler)
{
    // A duplicate name leaves the first handler in place.
    if (m_handlers.contains(name))
        return false;
    m_handlers.insert(name, std::move(handler));
    return true;
}

qm::Task<void> ClientDispatcher::dispatch(ClientRequest request) const
{
    const auto it = m_handlers.constFind(request.Request);
    if (it == m_handlers.constEnd())
        co_return;
    // A copy: the table may change while the handler waits.
    const Handler handler = *it;
    qm::Task<void> task = handler(std::move(request));
    co_await task;
}
