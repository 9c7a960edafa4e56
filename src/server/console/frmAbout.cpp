/*
 * Builds the fixed-size About dialog in code: the icon, the title, the version line and an OK
 * button in one column, with sunken rules between the text parts.
 */
#include "server/console/frmAbout.h"

#include "platform/MessageBox.h"
#include "platform/TwipsLayout.h"
#include "server/console/ProgramVersion.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

frmAbout::frmAbout(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    // Closing deletes the dialog, so a caller must not use its pointer after it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    const QString title = QString::fromLatin1(qm::ApplicationTitle);
    setWindowTitle(QStringLiteral("About ") + title);

    auto* layout = new QVBoxLayout(this);
    auto separator = [&] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line);
    };
    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    // The style's information icon, drawn at 32 by 32 pixels.
    imgIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    layout->addWidget(imgIcon);
    lblTitle = new QLabel(title, this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    // Plain text, so the title is never read as markup; the version label is set the same way.
    lblTitle->setTextFormat(Qt::PlainText);
    layout->addWidget(lblTitle);
    separator();
    lblVersion = new QLabel(ProgramVersionLine(), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setTextFormat(Qt::PlainText);
    layout->addWidget(lblVersion);
    separator();
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // Being the default button, it is the one Enter presses.
    cmdOK->setDefault(true);
    layout->addWidget(cmdOK, 0, Qt::AlignRight);
    // The dialog takes its layout's size and cannot be resized; the strut sets the least width,
    // e.g. a 300 px title bar with 11 px margins each side gives a 278 px strut.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Wide enough for the title bar to show the caption.
    layout->addStrut(qm::titleBarWidth(*this) - layout->contentsMargins().left() -
                     layout->contentsMargins().right());

    // Esc rejects the dialog, which closes it as the button does.
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::close);
}
