#pragma once

#include "triggers/ValueDialogBase.h"

// A Question parameter: one of the test's questions (stored by its UniqID), a call of a Question
// function or a Question variable.
class trigQuestion : public ValueDialogBase {
    Q_OBJECT

public:
    trigQuestion();
};
