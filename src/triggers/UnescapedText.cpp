#include "triggers/UnescapedText.h"

#include <algorithm>

namespace {

struct KindRule {
    UnescapedText::Kind kind;
    const char* refused;
    const char* message;
};

// A variable name is also read between "%" marks and from the test file's variables line, so it
// is held to more.
constexpr KindRule Rules[] = {
    {UnescapedText::Kind::Word, "(),;|\r\n", "A value must not contain any of ( ) , ; | or a line break."},
    {UnescapedText::Kind::VariableName, ",|%();:'\r\n",
     "A variable name must not be empty or contain any of , | % ( ) ; : ' or a line break."},
};

const KindRule& ruleOf(UnescapedText::Kind kind)
{
    return *std::find_if(std::begin(Rules), std::end(Rules),
                         [kind](const KindRule& rule) { return rule.kind == kind; });
}

} // namespace

std::optional<QString> UnescapedText::Refusal(const QString& text, Kind kind)
{
    const QString refused = QLatin1String(ruleOf(kind).refused);
    if (std::any_of(text.begin(), text.end(), [&refused](QChar c) { return refused.contains(c); }))
        return RefusalMessage(kind);
    return std::nullopt;
}

QString UnescapedText::RefusalMessage(Kind kind)
{
    return QLatin1String(ruleOf(kind).message);
}
