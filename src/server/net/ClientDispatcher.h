#pragma once

#include "platform/Task.h"
#include "server/net/ClientRequest.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

// The table from client request name to handler. Each protocol area registers its own
// requests; names are compared exactly, letter case included, and an unknown name is ignored.
class ClientDispatcher {
public:
    // One request of a protocol area: its name and the member coroutine that serves it.
    template <typename Area> struct AreaRequest {
        const char* name;
        qm::Task<void> (Area::*handler)(ClientRequest);
    };

    // Registers an area's requests. Each running request holds the area, so a paused request
    // outlives neither the area nor its own data.
    template <typename Area, std::size_t N>
    void addArea(const std::shared_ptr<Area>& area, const AreaRequest<Area> (&requests)[N])
    {
        for (const AreaRequest<Area>& request : requests) {
            add(QString::fromLatin1(request.name), [area, handler = request.handler](ClientRequest r) {
                return serve(area, handler, std::move(r));
            });
        }
    }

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

    template <typename Area>
    static qm::Task<void> serve(std::shared_ptr<Area> area, qm::Task<void> (Area::*handler)(ClientRequest),
                                ClientRequest request)
    {
        auto task = ((*area).*handler)(std::move(request));
        co_await task;
    }
};
