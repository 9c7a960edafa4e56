/*
 * Raises the process's open-file soft limit to its hard limit, and tells whether see-through
 * windows will show. It decides from the platform name and, on X11, by asking the X server whether
 * the screen's compositing-manager selection has an owner.
 */
#include "platform/SystemInfo.h"

#include <QGuiApplication>
#include <QSysInfo>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include <sys/resource.h>

namespace qm {

namespace {

// A compositing manager of an X display owns the selection "_NET_WM_CM_S" followed by the
// number of its screen.
bool x11CompositingManagerRuns(xcb_connection_t* connection)
{
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    // With a null name, the display is taken from DISPLAY: ":0.1" gives screen 1 and so the
    // selection "_NET_WM_CM_S1"; if parsing fails, screen 0 is used.
    if (!xcb_parse_display(nullptr, &host, &display, &screen))
        screen = 0;
    std::free(host);
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(screen);
    // only_if_exists is 1, so an atom no client has created comes back as XCB_ATOM_NONE, and the
    // selection cannot have an owner.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, quint16(selection.size()), selection.constData()),
            nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace

void raiseDescriptorLimit()
{
    rlimit limit{};
    // Nothing is done when the limits cannot be read or the soft limit is already at the hard one;
    // a failing setrlimit leaves the limit as it was.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

bool translucentWindowsShow()
{
    const QString platform = QGuiApplication::platformName();
    // A Wayland desktop is always drawn by its compositor.
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    // Any platform other than Wayland and X11 is taken to show see-through parts as black.
    if (platform != QLatin1String("xcb"))
        return false;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 && x11->connection() && x11CompositingManagerRuns(x11->connection());
}

} // namespace qm
