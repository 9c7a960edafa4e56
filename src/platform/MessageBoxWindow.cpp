/*
 * Shows a MsgBox request as a QMessageBox by mapping the request's buttons and icon to Qt's
 * standard ones, running the box modally, and mapping the button pressed back to a MsgResult.
 * Until installMsgBoxWindow hands showWindow to setMsgBoxWindow, boxes that no responder answers
 * only go to the log.
 */
#include "platform/MessageBoxWindow.h"

#include "platform/MessageBox.h"
#include "platform/TwipsLayout.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>

namespace qm {
namespace {

QMessageBox::StandardButtons standardButtons(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::Ok: return QMessageBox::Ok;
    case MsgButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MsgButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    case MsgButtons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    }
    // The switch covers every enumerator; a value outside them gets a box with Ok alone.
    return QMessageBox::Ok;
}

QMessageBox::Icon standardIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::None: return QMessageBox::NoIcon;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Exclamation: return QMessageBox::Warning;
    case MsgIcon::Critical: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

MsgResult resultOf(int button)
{
    switch (button) {
    case QMessageBox::Cancel: return MsgResult::Cancel;
    case QMessageBox::Yes: return MsgResult::Yes;
    case QMessageBox::No: return MsgResult::No;
    case QMessageBox::Retry: return MsgResult::Retry;
    case QMessageBox::Abort: return MsgResult::Abort;
    case QMessageBox::Ignore: return MsgResult::Ignore;
    // Ok, and any button not listed above, map to Ok.
    default: return MsgResult::Ok;
    }
}

MsgResult showWindow(const MsgBoxRequest& request, QWidget* owner)
{
    QMessageBox box(standardIcon(request.icon), request.title, request.text, standardButtons(request.buttons),
                    owner ? owner->window() : QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MsgBox"));
    // With no owner and no active window the box has no parent, so it blocks the whole program.
    box.setWindowModality(box.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    // Texts carry names and messages from clients and agents: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    // A short text makes a narrow box, whose title bar would cut the title.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QMargins margins = grid->contentsMargins();
        // The spacer spans every column of a new last row; with a title bar 300 wide and margins
        // of 10, it is 280 wide, so the layout is 300.
        grid->addItem(new QSpacerItem(titleBarWidth(box) - margins.left() - margins.right(), 0),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    // exec returns the standard button pressed, which resultOf maps back.
    return resultOf(box.exec());
}

} // namespace

void installMsgBoxWindow()
{
    setMsgBoxWindow(&showWindow);
}

} // namespace qm
