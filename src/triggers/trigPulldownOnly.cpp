/*
 * Builds the fixed-choice picker on WordPicker and keeps its combo box as tList.
 */
#include "triggers/trigPulldownOnly.h"

trigPulldownOnly::trigPulldownOnly(UnescapedText::Kind kind)
    : WordPicker("trigPulldownOnly", "PullDown", "Preset:", "tList", kind), tList(box())
{
}
