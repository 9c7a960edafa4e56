#include "model/TriggerFunctions.h"

#include <array>

namespace TriggerFunctions {
namespace {

struct Escape {
    QStringView plain;
    QStringView code;
};

// The order is part of the file and wire formats: "%" must be escaped first and restored last.
constexpr std::array<Escape, 16> EscapeTable = {{
    {u"%", u"%25"},
    {u"=", u"%3D"},
    {u"&", u"%26"},
    {u")", u"%60"},
    {u"(", u"%61"},
    {u"[", u"%62"},
    {u"]", u"%63"},
    {u"|", u"%64"},
    {u":", u"%65"},
    {u";", u"%66"},
    {u"'", u"%67"},
    {u"<", u"%68"},
    {u">", u"%69"},
    {u",", u"%70"},
    {u"#", u"%71"},
    {u"\r\n", u"%CR"},
}};

// One pass over the original text: occurrences are taken left to right without overlapping, and
// inserted text is never searched again, so a replacement holding the text to find still ends.
void replaceView(QString& text, QStringView find, QStringView replacement)
{
    if (find.isEmpty())
        return;
    qsizetype match = text.indexOf(find, 0, Qt::CaseSensitive);
    if (match < 0)
        return;
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    for (; match >= 0; match = text.indexOf(find, from, Qt::CaseSensitive)) {
        result.append(QStringView(text).mid(from, match - from));
        result.append(replacement);
        from = match + find.size();
    }
    result.append(QStringView(text).mid(from));
    text = std::move(result);
}

} // namespace

QString EncodeText(QString& text)
{
    for (const Escape& e : EscapeTable)
        replaceView(text, e.plain, e.code);
    return text;
}

QString DecodeText(QString& text)
{
    for (auto e = EscapeTable.rbegin(); e != EscapeTable.rend(); ++e)
        replaceView(text, e->code, e->plain);
    return text;
}

void ReplaceAll(QString& text, const QString& find, const QString& replacement)
{
    replaceView(text, find, replacement);
}

void NumericKeyFilter(char16_t& keyCode)
{
    const bool passes = (keyCode >= u'0' && keyCode <= u'9') || keyCode == u'-' || keyCode == 8;
    if (!passes)
        keyCode = 0;
}

} // namespace TriggerFunctions
