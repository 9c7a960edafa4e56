#include "triggers/trigPulldownOnly.h"

#include "triggers/LinkHost.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

// A word stands unescaped in a function string and in the trigger record: these would cut it.
bool breaksAnArgument(const QString& word)
{
    for (const QChar c : word) {
        if (QStringLiteral("(),;|\r\n").contains(c))
            return true;
    }
    return false;
}

} // namespace

trigPulldownOnly::trigPulldownOnly()
{
    setObjectName(QStringLiteral("trigPulldownOnly"));
    setWindowTitle(QStringLiteral("PullDown"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* label = new QLabel(QStringLiteral("Preset:"), this);
    label->setGeometry(8, 8, 60, 21);
    tList = new QComboBox(this);
    tList->setObjectName(QStringLiteral("tList"));
    tList->setEditable(true);
    tList->setInsertPolicy(QComboBox::NoInsert);
    tList->setCompleter(nullptr);
    tList->setGeometry(72, 8, 200, 21);
    Ok = new QPushButton(QStringLiteral("Ok"), this);
    Ok->setObjectName(QStringLiteral("Ok"));
    Ok->setGeometry(116, 40, 75, 25);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->setGeometry(197, 40, 75, 25);
    Ok->setAutoDefault(false);
    Cancel->setAutoDefault(false);
    setFixedSize(280, 73);

    connect(Ok, &QPushButton::clicked, this, &trigPulldownOnly::OkClicked);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::close);
}

void trigPulldownOnly::OkClicked()
{
    const QString word = tList->currentText();
    if (breaksAnArgument(word))
        return;
    ParamLink* link = fParent;
    close();
    if (!link)
        return;
    link->setCaption(word);
    link->setTag(word);
    if (LinkHost* host = LinkHost::Of(link))
        host->ValidateParameters();
}
