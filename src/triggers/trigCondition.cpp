/*
 * Binds the entry dialog to the condition policy, and gives conditions a frame chosen by number
 * for stored names that the catalogue does not hold.
 */
#include "triggers/trigCondition.h"

#include "triggers/TriggerCatalogues.h"

namespace {

const EntryPolicy ConditionPolicy{EntryKind::Condition,
                                  "trigCondition",
                                  "Configure Condition",
                                  "Condition Type:",
                                  "ConditionCat",
                                  "ConditionType",
                                  &TriggerCatalogues::Condition,
                                  TriggerFunctions::ArgumentCut::LastCloseParen,
                                  6,
                                  false,
                                  false,
                                  {"", "Condition"}};

// One row of the number-to-frame table that FallbackFrame searches.
struct NumberFrame {
    int number;
    const char* frame;
};

// Stored names outside the catalogue still show a frame by their number.
constexpr NumberFrame FallbackFrames[] = {{0, "FuncAnd"},     {1, "FuncOr"},      {2, "FuncBoolean"},
                                          {3, "FuncBoolean"}, {4, "FuncBoolean"}, {5, "FuncBoolean"}};

} // namespace

trigCondition::trigCondition()
    : EntryDialogBase(ConditionPolicy), ConditionCat(CategoryBox), ConditionType(TypeBox)
{
}

// A missing number counts as 0. So nullopt and 0 give FuncAnd, 1 gives FuncOr, 2 to 5 give
// FuncBoolean, and any other number, such as 7, gives Blank.
QString trigCondition::FallbackFrame(std::optional<int> number) const
{
    const int shown = number.value_or(0);
    for (const NumberFrame& row : FallbackFrames) {
        if (row.number == shown)
            return QLatin1String(row.frame);
    }
    return QStringLiteral("Blank");
}
