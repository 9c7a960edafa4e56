/*
 * Maps option texts to function numbers and takes stored function strings apart into a name and
 * its arguments. SplitFunctionString and FirstTopLevelPiece both mask the separators inside
 * parentheses with ProtectNestedArguments, split with SplitLimit and unmask each part with
 * RestoreNestedArguments. The three steps must run in that order, because splitting before masking
 * would cut nested calls apart. The lookup tables are private and are read only by
 * GetFunctionNumber and ComparisonForVariableType.
 */
#include "triggers/FunctionStrings.h"

#include <span>

namespace TriggerFunctions {

namespace {

// One option text and its number; a number is unique only within its own table.
struct NumberedOption {
    const char* text;
    int number;
};

constexpr NumberedOption ConditionNumbers[] = {
    {"AND", 0},
    {"OR", 1},
    {"Boolean Comparison", 2},
    {"Button Comparison", 3},
    {"Integer Comparison", 4},
    {"String Comparison", 5},
    {"Question Comparison", 6},
};

constexpr NumberedOption EventNumbers[] = {
    {"Init", 0},
    {"Time - Periodic Event", 1},
    {"Time - Ellapsed Time", 2},
    {"Event - Question Changes", 3},
    {"Event - User Selects Option", 4},
    {"Event - User Clicks Button", 5},
    {"Event - User Finishes Test/Views Score", 6},
    {"Event - Message Received", 7},
    {"Event - Displaying Question", 9},
    {"Event - HTML Code Link Clicked", 10},
};

constexpr NumberedOption ActionNumbers[] = {
    {"[Do Nothing]", 0},
    {"Set Variable", 1},
    {"Jump to Question", 2},
    {"Set Option", 3},
    {"Score Test", 4},
    {"Set Max Questions to answer", 5},
    {"Button State", 6},
    {"Remove Test from user's authorizations", 7},
    {"Trigger - Set State", 8},
    {"Trigger - Run Trigger", 9},
    {"Timer - Set Test Timer", 10},
    {"Display Message", 11},
    {"If / Then / Else", 12},
    {"Set StatusBar Caption", 13},
    {"AND Action", 14},
    {"Create/Modify Custom Button", 15},
    {"Remove Wrong Answer", 16},
    {"Set Custom Score", 17},
    {"Wait", 18},
    {"Dialog - Clear", 19},
    {"Dialog - Show/Hide", 20},
    {"Dialog - Add Dialog Button", 21},
    {"Dialog - Change Title", 22},
    {"Comment", 23},
    {"Jump to Question Index", 24},
};

struct TypeComparison {
    int typeCode;
    int conditionNumber;
};

// Maps a type code to a comparison condition number. For example, type code 3 gives 2, the number
// of "Boolean Comparison" in ConditionNumbers.
constexpr TypeComparison Comparisons[] = {{1, 5}, {2, 4}, {3, 2}, {4, 3}};

// Private-use characters: never part of a stored function string.
constexpr char16_t MaskedComma = 0xE000;
constexpr char16_t MaskedSemicolon = 0xE001;

} // namespace

std::optional<int> GetFunctionNumber(const QString& optionText)
{
    // The tables are searched conditions first, then events, then actions, so a text present in
    // more than one table would get the earlier number; none of the texts shown appears twice.
    const std::span<const NumberedOption> tables[] = {ConditionNumbers, EventNumbers, ActionNumbers};
    for (const auto& table : tables) {
        for (const auto& row : table) {
            if (optionText == QLatin1String(row.text))
                return row.number;
        }
    }
    return std::nullopt;
}

std::optional<int> ComparisonForVariableType(int typeCode)
{
    for (const auto& row : Comparisons) {
        if (row.typeCode == typeCode)
            return row.conditionNumber;
    }
    return std::nullopt;
}

void ProtectNestedArguments(QString& text)
{
    // A separator is masked when more "(" than ")" stand before it: the same stretches as
    // pairing the k-th "(" with the k-th ")", without failing on unbalanced text.
    int depth = 0;
    // Depth can drop below zero on a stray ")". A later "(" then only brings it back to zero, so
    // in "a),(b,c)" the comma inside "(b,c)" stays unmasked.
    for (QChar& c : text) {
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (depth > 0 && c == QLatin1Char(','))
            c = QChar(MaskedComma);
        else if (depth > 0 && c == QLatin1Char(';'))
            c = QChar(MaskedSemicolon);
    }
}

void RestoreNestedArguments(QStringList& parts)
{
    for (QString& part : parts) {
        part.replace(QChar(MaskedComma), QLatin1Char(','));
        part.replace(QChar(MaskedSemicolon), QLatin1Char(';'));
    }
}

std::optional<int> NthCloseParenPos(const QString& text, int n)
{
    int seen = 0;
    // Counting starts at 1, so an n of 0 or less never matches and gives none. For "a)b)" and n 2
    // the result is 4.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(')') && ++seen == n)
            return int(i + 1);
    }
    return std::nullopt;
}

std::optional<int> LastCloseParenPos(const QString& text)
{
    const qsizetype i = text.lastIndexOf(QLatin1Char(')'));
    // Adds 1 to the 0-based index, so "F(x)" gives 4.
    return i < 0 ? std::nullopt : std::optional<int>(int(i + 1));
}

QStringList SplitLimit(const QString& text, QChar sep, int limit)
{
    // Without this check, QString::split would return one empty part, and an empty argument text
    // would read as one empty argument instead of none.
    if (text.isEmpty())
        return {};
    QStringList parts = text.split(sep);
    // With limit 3, "a,b,c,d" splits into four parts; the first two stay, and "c" and "d" are
    // joined back with sep into "c,d". A limit of 0 or less leaves the split uncapped.
    if (limit > 0 && parts.size() > limit) {
        const QStringList rest = parts.mid(limit - 1);
        parts = parts.mid(0, limit - 1);
        parts.append(rest.join(sep));
    }
    return parts;
}

FunctionCall SplitFunctionString(const QString& functionString, ArgumentCut cut, int limit, bool padToThree)
{
    // Only the first "(" counts, so in "If(A(1))" the name is "If".
    const qsizetype open = functionString.indexOf(QLatin1Char('('));
    if (open < 0)
        return {functionString, {}};
    QString arguments;
    // Drops the final character whatever it is, whether or not it is a ")".
    if (cut == ArgumentCut::DropLastCharacter) {
        arguments = functionString.mid(open + 1);
        arguments.chop(1);
    } else {
        // Takes the text between the first "(" and the last ")". For "Set(X,Add(1,2))", open is 3
        // and close is 15, so mid(4, 10) gives "X,Add(1,2)". When no ")" follows the "(", the
        // whole rest is taken.
        const auto close = LastCloseParenPos(functionString);
        arguments = close && *close - 1 > open ? functionString.mid(open + 1, *close - 2 - open)
                                               : functionString.mid(open + 1);
    }
    // Padding comes before SplitLimit's empty check. So "Init()" yields three empty arguments, and
    // "TimePeriodic(5)" yields "5", "" and "".
    if (padToThree)
        arguments += QStringLiteral(",,");
    ProtectNestedArguments(arguments);
    // Without padding, an empty argument text, such as that of "DoNothing()", gives an empty list
    // rather than one empty argument.
    QStringList parts = SplitLimit(arguments, QLatin1Char(','), limit);
    RestoreNestedArguments(parts);
    return {functionString.left(open), parts};
}

QString FirstTopLevelPiece(const QString& text)
{
    QString masked = text;
    ProtectNestedArguments(masked);
    // The limit of 3 only bounds the split; the first piece is the same for any limit above 1. An
    // empty text gives no pieces, and value(0) then returns an empty string.
    QStringList pieces = SplitLimit(masked, QLatin1Char(','), 3);
    RestoreNestedArguments(pieces);
    return pieces.value(0);
}

} // namespace TriggerFunctions
