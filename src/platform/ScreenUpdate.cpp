/*
 * Coalesces update requests: the first arms a ScreenLag deadline that runs the update, later ones
 * wait on it, and flush runs it early.
 */
#include "platform/ScreenUpdate.h"

namespace qm {

ScreenUpdate::ScreenUpdate(std::function<void()> update)
    : m_update(std::move(update)), m_deadline([this] { m_update(); })
{
}

void ScreenUpdate::request()
{
    if (!m_deadline.isActive())
        m_deadline.start(ScreenLag);
}

void ScreenUpdate::flush()
{
    if (m_deadline.isActive()) {
        m_deadline.stop();
        m_update();
    }
}

} // namespace qm
