#pragma once

#include "triggers/CatalogueTypes.h"

// The fixed catalogues of the nine trigger editor dialogs: frames, parameter links and
// functions, in the order the dialogs list them.
namespace TriggerCatalogues {

const CatalogueDef& Event();
const CatalogueDef& Condition();
const CatalogueDef& Action();
const CatalogueDef& Integer();
const CatalogueDef& String();
const CatalogueDef& Boolean();
const CatalogueDef& Button();
const CatalogueDef& Dialog();
const CatalogueDef& Question();

} // namespace TriggerCatalogues
