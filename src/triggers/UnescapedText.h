#pragma once

#include <QString>

#include <optional>

class QComboBox;

// Texts that function strings and trigger records hold exactly as written, without escaping:
// trigger names, words (a picked or preset word, a typed number) and variable names (bare, or
// between "%" marks). This is the one rule of which of them an entry can hold, for every window
// where one is entered, typed or chosen.
namespace UnescapedText {

enum class Kind { Word, TriggerName, VariableName };

// Why a typed text is not taken, when it holds something that its kind may not hold.
std::optional<QString> Refusal(const QString& text, Kind kind);
// The same for the text of an editable list box. A listed trigger or variable name that an
// entry cannot hold names a trigger or variable that exists already, read from an older file:
// the message says what the name holds and that it needs renaming before it can be chosen.
std::optional<QString> RefusalOfChoice(const QComboBox& box, Kind kind);

} // namespace UnescapedText
