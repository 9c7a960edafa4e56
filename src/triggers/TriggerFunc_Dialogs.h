#pragma once

#include "triggers/CatalogueTypes.h"

#include <QString>

class ParamLink;
class QWidget;
class Triggers;
class ValueDialogBase;
class trigMain;

// Opens, for a clicked parameter link, the window that gives that parameter its value: a value
// dialog, a nested condition or action, a fixed-choice picker, the variable picker or the
// variables editor. Every window is new, preset from the link and placed 120 and 360 twips from
// the window holding the link; it writes into the link when its Ok is pressed.
namespace TriggerFunc_Dialogs {

void OpenIntegerEditor(ParamLink* link);
void OpenStringEditor(ParamLink* link);
void OpenButtonEditor(ParamLink* link);
void OpenBooleanEditor(ParamLink* link);
void OpenDialogEditor(ParamLink* link);
void OpenQuestionEditor(ParamLink* link);

void OpenNestedCondition(ParamLink* link, trigMain* editor);
void OpenNestedAction(ParamLink* link, trigMain* editor);

void PickTrigger(ParamLink* link, const Triggers& triggers);

void OpenVariablePicker(ParamLink* link, ParamLink* secondLink, int fVarType);
void OpenVariablesEditor(QWidget* dialog, int typeCode);

// Opens what a link of a fixed kind opens (the value dialogs and the word pickers); false for
// the kinds that need more than the link.
bool OpenFixed(Opens kind, ParamLink* link);

// The starting option of a value dialog and its preset, from what the link holds.
void PresetValueDialog(ValueDialogBase& dialog, const ParamLink& link);

QString StripPercentSigns(const QString& text);
bool IsPlaceholderCaption(const QString& text, const QString& typeWord);

// Places a window opened on a link: 120 twips right of and 360 below the link's window.
void PlaceBeside(QWidget* window, const QWidget* link);

} // namespace TriggerFunc_Dialogs
