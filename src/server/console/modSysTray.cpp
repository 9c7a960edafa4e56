/*
 * Turns tray icon activations and popup menu command ids into the SysTray object's MouseDown,
 * MouseDblClick and MenuClick signals. A fixed table maps each activation reason to an event kind
 * and a button.
 */
#include "server/console/modSysTray.h"

#include "server/console/SysTray.h"

namespace modSysTray {
namespace {

enum class IconEvent { MouseDown, MouseDblClick };

struct Notification {
    QSystemTrayIcon::ActivationReason reason;
    IconEvent event;
    qint16 button;
};
constexpr Notification Notifications[] = {
    {QSystemTrayIcon::Trigger, IconEvent::MouseDown, SysTray::LeftButton},
    {QSystemTrayIcon::Context, IconEvent::MouseDown, SysTray::RightButton},
    {QSystemTrayIcon::DoubleClick, IconEvent::MouseDblClick, SysTray::LeftButton},
};

} // namespace

void TrayWindowProc(SysTray& tray, QSystemTrayIcon::ActivationReason reason)
{
    // Every entry whose reason matches raises its event; a reason not in the table matches nothing
    // and raises nothing.
    for (const Notification& entry : Notifications) {
        if (entry.reason != reason)
            continue;
        if (entry.event == IconEvent::MouseDown)
            Q_EMIT tray.MouseDown(entry.button, SysTray::IconId);
        else
            Q_EMIT tray.MouseDblClick(entry.button, SysTray::IconId);
    }
}

void MenuCommand(SysTray& tray, int commandId)
{
    // Example: 8195 has the 0x2000 bit set and 8195 & 3 is 3, so MenuClick(3) is raised.
    if (commandId & MenuCommandFlag)
        Q_EMIT tray.MenuClick(qint16(commandId & 3));
}

} // namespace modSysTray
