/*
 * Makes an editable combo box whose typed text is neither completed nor added to its list.
 */
#include "triggers/DialogControls.h"

#include <QComboBox>

QComboBox* exactTextBox(QWidget* parent, const char* name, const QRect& place)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    box->setGeometry(place);
    return box;
}
