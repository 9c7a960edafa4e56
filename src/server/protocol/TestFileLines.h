#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The lines of a test file, Tests/<TestID>.txt under the data root, as the test editor opens
// them and "GetTest" hands them to the client, so both read a file from another editor alike.
namespace TestFileLines {

inline constexpr auto HeaderMarker = "{HEADER}";
inline constexpr auto TriggerMarker = "{TRIGGER}";
inline constexpr auto VariablesMarker = "{VARIABLES}";
inline constexpr qsizetype QuestionFields = 14;

// The file's bytes in the code page, every line ended by CR LF (qm::withCrLfLines); empty when
// the file is missing or empty. Nothing when the file is there but cannot be read; why is then
// in *reason. A header, trigger or variables line holds no line break, so a lone CR or LF after
// one ends it; a question line is whole once it holds all its fields, and a lone CR or LF before
// that belongs to the text of one of them.
std::optional<QByteArray> Read(const QString& path, QString* reason = nullptr);

} // namespace TestFileLines
