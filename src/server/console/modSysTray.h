#pragma once

#include <QSystemTrayIcon>

class SysTray;

// What the tray icon reports, turned into the icon object's events: the icon's activations
// and the commands of its popup menu.
namespace modSysTray {

// Menu command ids carry this bit; the menu index is the id And 3.
inline constexpr int MenuCommandFlag = 0x2000;

struct MenuEntry {
    const char* caption; // null: a separator
    int commandId;
};
// The tray popup menu in its order; the first entry is the default one.
inline constexpr MenuEntry TrayMenuEntries[] = {{"&Server Console", 8192},
                                                {"&Server Config", 8195},
                                                {"&About", 8193},
                                                {nullptr, 0},
                                                {"&Shutdown Server", 8194}};

// Raises the event of an activation of the icon: a left click is MouseDown with button 1, a
// right click (the context request) MouseDown with button 2, a double-click MouseDblClick with
// button 1. Other activations raise nothing.
void TrayWindowProc(SysTray& tray, QSystemTrayIcon::ActivationReason reason);
// Raises MenuClick with the id's index when the id is a menu command.
void MenuCommand(SysTray& tray, int commandId);

} // namespace modSysTray
