#pragma once

#include "triggers/EntryDialogBase.h"

// "Configure Event": edits one event entry of a trigger.
class trigEvent : public EntryDialogBase {
    Q_OBJECT

public:
    trigEvent();

    QComboBox* EventCat;
    QComboBox* EventType;
};
