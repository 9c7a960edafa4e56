#pragma once

#include <QString>

#include <optional>

// Texts that function strings and trigger records hold exactly as typed, without escaping: a
// word (a picked or preset word, a typed number) and a variable name (bare, or between "%"
// marks). A few characters would cut such a text out of its argument list, its entry, the
// trigger record or the record's line, so wherever one is typed it is refused with one message.
namespace UnescapedText {

enum class Kind { Word, VariableName };

// Why the text is not taken, when it holds one of the characters refused for its kind.
std::optional<QString> Refusal(const QString& text, Kind kind);
// The message that refuses a text of that kind.
QString RefusalMessage(Kind kind);

} // namespace UnescapedText
