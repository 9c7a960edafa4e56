#pragma once

#include "triggers/ValueDialogBase.h"

// An Integer parameter: a whole number, a call of an Integer function or an Integer variable.
class trigInteger : public ValueDialogBase {
    Q_OBJECT

public:
    trigInteger();
};
