#pragma once

#include "triggers/ValueDialogBase.h"

// A Dialog parameter: a call of a Dialog function or a Dialog variable.
class trigDialog : public ValueDialogBase {
    Q_OBJECT

public:
    trigDialog();
};
