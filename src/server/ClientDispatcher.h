#pragma once

#include "platform/Task.h"
#include "server/ClientRequest.h"

#include <QHash>
#include <QString>

#include <functional>

// The table from client request name to handler. Each protocol area registers its own
// requests; names are compared exactly, letter case included, and an unknown name is ignored.
class ClientDispatcher {
public:
    // Handlers take the request by value: they are coroutines that outlive the frame. Callers
    // make the task first and then await it: GCC 12 destroys temporaries made inside a
    // co_await expression twice.
    using Handler = std::function<qm::Task<void>(ClientRequest)>;

    // False, and nothing changes, when the name is taken already.
    bool add(const QString& name, Handler handler);
    bool handles(const QString& name) const { return m_handlers.contains(name); }

    // Runs the request's handler to its end; nothing when no handler has that name.
    qm::Task<void> dispatch(ClientRequest request) const;

private:
    QHash<QString, Handler> m_handlers;
};
