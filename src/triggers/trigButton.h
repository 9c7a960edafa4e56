#pragma once

#include "triggers/ValueDialogBase.h"

// A Button parameter: a button word, a call of a Button function or a Button variable.
class trigButton : public ValueDialogBase {
    Q_OBJECT

public:
    trigButton();
};
