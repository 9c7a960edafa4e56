#pragma once

#include "triggers/WordPicker.h"

// The fixed-choice picker: an editable list of words for one parameter link (operators, Show
// or Hide, a trigger, ...). Its title is set by whoever opens it.
class trigPulldownOnly : public WordPicker {
    Q_OBJECT

public:
    // The kind of word decides what a typed word may hold.
    explicit trigPulldownOnly(UnescapedText::Kind kind = UnescapedText::Kind::Word);

    QPointer<ParamLink> captionParent;

    QComboBox* tList;
};
