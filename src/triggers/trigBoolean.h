#pragma once

#include "triggers/ValueDialogBase.h"

// A Boolean parameter: True or False, a call of a Boolean function or a Boolean variable.
class trigBoolean : public ValueDialogBase {
    Q_OBJECT

public:
    trigBoolean();
};
