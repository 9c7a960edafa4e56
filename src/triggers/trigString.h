#pragma once

#include "triggers/ValueDialogBase.h"

// A String parameter: a quoted literal, a call of a String function or a String variable.
class trigString : public ValueDialogBase {
    Q_OBJECT

public:
    trigString();
};
