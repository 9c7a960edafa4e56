/*
 * Sends every message box to the installed responder first, then to the installed window function,
 * and otherwise logs it and answers Cancel; both hooks live in function-local statics.
 */
#include "platform/MessageBox.h"

#include <QtDebug>

namespace qm {
namespace {

MsgBoxResponder& responder()
{
    static MsgBoxResponder current;
    return current;
}

MsgBoxWindow& window()
{
    static MsgBoxWindow current = nullptr;
    return current;
}

} // namespace

MsgResult MsgBox(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& title, QWidget* owner)
{
    const MsgBoxRequest request{text, buttons, icon,
                                title.isEmpty() ? QString::fromLatin1(ApplicationTitle) : title};
    // A responder wins even after a window is installed, so tests never open a real box.
    if (responder())
        return responder()(request);
    if (window())
        return window()(request, owner);
    qWarning().noquote() << request.title << "-" << request.text;
    return MsgResult::Cancel;
}

void setMsgBoxResponder(MsgBoxResponder r)
{
    responder() = std::move(r);
}

void setMsgBoxWindow(MsgBoxWindow w)
{
    window() = w;
}

} // namespace qm
