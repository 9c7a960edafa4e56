#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The trigger language: function numbers of the option texts, and taking function strings
// ("Name(arg,arg,...)", where an argument may itself be a function string) apart again.
namespace TriggerFunctions {

// The number of a condition, event or action option text (exact, case-sensitive); none for
// any other text. Each kind counts from 0, so a number means something only with its kind.
std::optional<int> GetFunctionNumber(const QString& optionText);
// The comparison condition number for a variable type code; none outside 1 to 4.
std::optional<int> ComparisonForVariableType(int typeCode);

// Masks every "," and ";" that stands inside parentheses, so that a split at "," keeps nested
// function strings whole. The masks are characters that stored text never holds, so
// RestoreNestedArguments gives back exactly what was masked and nothing else.
void ProtectNestedArguments(QString& text);
void RestoreNestedArguments(QStringList& parts);
// 1-based positions of the n-th and of the last ")"; none when there is no such ")".
std::optional<int> NthCloseParenPos(const QString& text, int n);
std::optional<int> LastCloseParenPos(const QString& text);

// Split at sep into at most limit parts, the last keeping the rest; an empty text gives none.
QStringList SplitLimit(const QString& text, QChar sep, int limit);

// How a reader finds the end of the argument text.
enum class ArgumentCut { DropLastCharacter, LastCloseParen };

struct FunctionCall {
    QString name;
    QStringList arguments;
};
// Takes a stored function string apart: the name before the first "(", then the arguments,
// masked, split into at most limit parts and unmasked. padToThree appends ",," first, as the
// event reader does. A text without "(" is a name without arguments.
FunctionCall SplitFunctionString(const QString& functionString, ArgumentCut cut, int limit,
                                 bool padToThree = false);
// The first of at most three pieces of text split at the commas outside parentheses.
QString FirstTopLevelPiece(const QString& text);

} // namespace TriggerFunctions
