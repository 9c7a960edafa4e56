#pragma once

#include "triggers/EntryDialogBase.h"

// "Configure Condition": edits one condition entry, or builds a condition nested in a
// parameter link of another dialog.
class trigCondition : public EntryDialogBase {
    Q_OBJECT

public:
    trigCondition();

    QComboBox* ConditionCat;
    QComboBox* ConditionType;

protected:
    QString FallbackFrame(std::optional<int> number) const override;
};
