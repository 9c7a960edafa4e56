#include "triggers/trigPulldownOnly.h"

// The word stands unescaped in a function string and in the trigger record: these would cut it.
trigPulldownOnly::trigPulldownOnly()
    : WordPicker("trigPulldownOnly", "PullDown", "Preset:", "tList", "(),;|\r\n"), tList(box())
{
}
