#include "triggers/UnescapedText.h"

#include "model/TriggerFunctions.h"

#include <QComboBox>

#include <algorithm>

namespace {

struct KindRule {
    UnescapedText::Kind kind;
    const char* what;
    // How a listed name is named in the message that asks for it to be renamed; none for words.
    const char* listed;
    const char* refused;
    // Whether a link shows the text decoded, so that an escape code in it reads back as another text.
    bool shownDecoded;
};

// Besides line breaks, which cut the record's line: "," and "(" ")" cut an argument list, ";" an
// entry, "|" the entry list and the record, and a reader that masks nested separators as "|"
// and ":" turns every ":" back into ";". A variable reference also ends at its next "%". An
// apostrophe cuts nothing and stays allowed.
constexpr KindRule Rules[] = {
    {UnescapedText::Kind::Word, "A value", nullptr, ",;:|()", true},
    {UnescapedText::Kind::TriggerName, "A trigger name", "trigger", ",;:|()", true},
    {UnescapedText::Kind::VariableName, "A variable name", "variable", ",;:|%()", false},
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

// What an entry cannot hold of the text, first from the left, as a message shows it: a refused
// character, a line break, or an escape code such as "%70" that the link would show decoded.
struct Problem {
    QString shown;
    bool escapeCode = false;
};

std::optional<Problem> firstProblem(const QString& text, const KindRule& rule)
{
    const QString refused = QLatin1String(rule.refused);
    const auto quoted = [](const QString& part) -> QString {
        return QLatin1Char('"') + part + QLatin1Char('"');
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isLineBreak(c))
            return Problem{QStringLiteral("a line break")};
        if (refused.contains(c))
            return Problem{quoted(QString(c))};
        if (rule.shownDecoded && c == QLatin1Char('%')) {
            // Every escape code is "%" and two characters.
            const QString code = text.mid(i, 3);
            QString decoded = code;
            if (TriggerFunctions::DecodeText(decoded) != code)
                return Problem{quoted(code), true};
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> UnescapedText::Refusal(const QString& text, Kind kind)
{
    const KindRule& rule = ruleOf(kind);
    const std::optional<Problem> problem = firstProblem(text, rule);
    if (!problem)
        return std::nullopt;
    if (problem->escapeCode)
        return QLatin1String(rule.what) + QStringLiteral(" must not contain ") + problem->shown +
               QLatin1Char('.');
    QStringList characters;
    for (QChar c : QLatin1String(rule.refused))
        characters.append(c);
    return QLatin1String(rule.what) + QStringLiteral(" must not contain any of ") +
           characters.join(QLatin1Char(' ')) + QStringLiteral(" or a line break.");
}

std::optional<QString> UnescapedText::RefusalOfChoice(const QComboBox& box, Kind kind)
{
    const KindRule& rule = ruleOf(kind);
    const QString text = box.currentText();
    if (!rule.listed || box.findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        return Refusal(text, kind);
    const std::optional<Problem> problem = firstProblem(text, rule);
    if (!problem)
        return std::nullopt;
    const QString listed = QLatin1String(rule.listed);
    return QStringLiteral("The ") + listed + QStringLiteral(" name \"") + text +
           QStringLiteral("\" contains ") + problem->shown +
           QStringLiteral(", which a trigger entry cannot hold. Rename the ") + listed +
           QStringLiteral(", then choose it again.");
}
