#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every modal message box of the system goes through MsgBox. Tests install a responder that
// records each box and answers it; without one the box shows as a window, which the window part
// of the platform gives (platform/MessageBoxWindow.h) and the program installs as it starts.
namespace qm {

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MsgIcon { None, Information, Exclamation, Critical, Question };
enum class MsgResult { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

inline constexpr auto ApplicationTitle = "Quillmere";

struct MsgBoxRequest {
    QString text;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    QString title;
};

// A box is modal to the window it belongs to, its owner, or the active window when none is
// given, so that other windows of their own, such as the tray icon's, still take the clicks that
// bring it back when it has been hidden or covered. Without either it is modal to the program.
MsgResult MsgBox(const QString& text, MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::None,
                 const QString& title = {}, QWidget* owner = nullptr);

using MsgBoxResponder = std::function<MsgResult(const MsgBoxRequest&)>;
// An empty responder restores the real boxes.
void setMsgBoxResponder(MsgBoxResponder responder);

// Shows the box as a window, modal as MsgBox says, and gives the button pressed.
using MsgBoxWindow = MsgResult (*)(const MsgBoxRequest& request, QWidget* owner);
// Without a window, as in a program that has none, a box no responder answers is written to the
// log and counts as cancelled.
void setMsgBoxWindow(MsgBoxWindow window);

} // namespace qm
