/*
 * Sets up the Question parameter dialog only through a ValuePolicy given to ValueDialogBase, which
 * uses the Question catalogue and the question-statement form.
 */
#include "triggers/trigQuestion.h"

#include "triggers/TriggerCatalogues.h"

namespace {

const ValuePolicy ThisPolicy{"trigQuestion",
                             "Question",
                             6,
                             &TriggerCatalogues::Question,
                             ValueForm::QuestionStatement,
                             TriggerFunctions::ArgumentCut::LastCloseParen,
                             {},
                             true,
                             true};

} // namespace

// The policy carries all behaviour, and the constructor adds nothing to it.
trigQuestion::trigQuestion() : ValueDialogBase(ThisPolicy)
{
}
