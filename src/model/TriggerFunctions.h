#pragma once

#include <QString>

// The escape codec that protects free text inside the "|", ";", "," and ":" separated records
// of test files, session files, trigger entries and client messages, and the search-and-replace
// primitive it is built on.
namespace TriggerFunctions {

// Rewrite the variable in place and return the rewritten text.
QString EncodeText(QString& text);
QString DecodeText(QString& text);
// Replaces every occurrence of find, left to right, never searching inserted text again.
void ReplaceAll(QString& text, const QString& find, const QString& replacement);
// Sets a key code to 0 unless it is a digit, "-" or Backspace.
void NumericKeyFilter(char16_t& keyCode);

} // namespace TriggerFunctions
