#pragma once

#include <QString>

#include <optional>

namespace TestDataClass {

// The Statement of the question that questionKey names (a UniqID, a collection key, a position
// or a running number) in the test open under testKey; none when the test is no longer open or
// no question carries the key.
std::optional<QString> GetQuestionStatement(const QString& testKey, const QString& questionKey);

} // namespace TestDataClass
