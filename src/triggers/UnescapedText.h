#pragma once

#include <QString>

#include <optional>

class QComboBox;

// Texts that function strings and trigger records hold exactly as written, without escaping:
// trigger names, words (a picked or preset word, a typed number) and variable names (bare, or
// between "%" marks). This is the one rule of which characters such a text may hold, for every
// window where one is entered or typed free. A text chosen from a list is written as it stands:
// whatever the tree or the test file put into a list, a picker takes.
namespace UnescapedText {

enum class Kind { Word, TriggerName, VariableName };

// Why a typed text is not taken, when it holds one of the characters refused for its kind.
std::optional<QString> Refusal(const QString& text, Kind kind);
// The same for the text of an editable list box, which is taken as it stands when it is one of
// the box's entries.
std::optional<QString> RefusalOfChoice(const QComboBox& box, Kind kind);

} // namespace UnescapedText
