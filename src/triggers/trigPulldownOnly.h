#pragma once

#include "triggers/ParamLink.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QComboBox;
class QPushButton;

// The fixed-choice picker: an editable list of words for one parameter link (operators, Show
// or Hide, a trigger, ...). Its title is set by whoever opens it.
class trigPulldownOnly : public QDialog {
    Q_OBJECT

public:
    trigPulldownOnly();

    QPointer<ParamLink> fParent;
    QPointer<ParamLink> captionParent;
    QString TestKey;

    QComboBox* tList;
    QPushButton* Ok;
    QPushButton* Cancel;

private:
    void OkClicked();
};
