#include "triggers/UnescapedText.h"

#include <QComboBox>

#include <algorithm>

namespace {

struct KindRule {
    UnescapedText::Kind kind;
    const char* what;
    const char* refused;
};

// Besides line breaks, which cut the record's line: "," and "(" ")" cut an argument list, ";" an
// entry, "|" the entry list and the record, and reading an entry turns every ":" into ";". A
// variable reference also ends at its next "%". An apostrophe cuts nothing and stays allowed.
constexpr KindRule Rules[] = {
    {UnescapedText::Kind::Word, "A value", ",;:|()"},
    {UnescapedText::Kind::TriggerName, "A trigger name", ",;:|()"},
    {UnescapedText::Kind::VariableName, "A variable name", ",;:|%()"},
};

const KindRule& ruleOf(UnescapedText::Kind kind)
{
    return *std::find_if(std::begin(Rules), std::end(Rules),
                         [kind](const KindRule& rule) { return rule.kind == kind; });
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

} // namespace

std::optional<QString> UnescapedText::Refusal(const QString& text, Kind kind)
{
    const KindRule& rule = ruleOf(kind);
    const QString refused = QLatin1String(rule.refused);
    if (std::none_of(text.begin(), text.end(),
                     [&refused](QChar c) { return refused.contains(c) || isLineBreak(c); }))
        return std::nullopt;
    QStringList shown;
    for (QChar c : refused)
        shown.append(c);
    return QLatin1String(rule.what) + QStringLiteral(" must not contain any of ") +
           shown.join(QLatin1Char(' ')) + QStringLiteral(" or a line break.");
}

std::optional<QString> UnescapedText::RefusalOfChoice(const QComboBox& box, Kind kind)
{
    const QString text = box.currentText();
    if (box.findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
        return std::nullopt;
    return Refusal(text, kind);
}
