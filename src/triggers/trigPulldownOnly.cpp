#include "triggers/trigPulldownOnly.h"

trigPulldownOnly::trigPulldownOnly()
    : WordPicker("trigPulldownOnly", "PullDown", "Preset:", "tList", UnescapedText::Kind::Word), tList(box())
{
}
