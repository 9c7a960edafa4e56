#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every modal message box of the system goes through MsgBox. Tests install a responder that
// records each box and answers it; without one a real QMessageBox is shown.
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

MsgResult MsgBox(const QString& text, MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::None,
                 const QString& title = {});

using MsgBoxResponder = std::function<MsgResult(const MsgBoxRequest&)>;
// An empty responder restores the real boxes.
void setMsgBoxResponder(MsgBoxResponder responder);

} // namespace qm
