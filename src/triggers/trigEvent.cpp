/*
 * Binds the entry dialog to the event policy: event kind, its window and box names, the event
 * catalogue and a cut that drops the last character. EventCat and EventType name the base's
 * category and type boxes.
 */
#include "triggers/trigEvent.h"

#include "triggers/TriggerCatalogues.h"

namespace {

const EntryPolicy EventPolicy{EntryKind::Event,
                              "trigEvent",
                              "Configure Event",
                              "Event Type:",
                              "EventCat",
                              "EventType",
                              &TriggerCatalogues::Event,
                              TriggerFunctions::ArgumentCut::DropLastCharacter,
                              3,
                              true,
                              true,
                              {}};

} // namespace

trigEvent::trigEvent() : EntryDialogBase(EventPolicy), EventCat(CategoryBox), EventType(TypeBox)
{
}
