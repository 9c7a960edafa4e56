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

void replaceView(QString& text, QStringView find, QStringView replacement)
{
    if (find.isEmpty())
        return;
    qsizetype from = 0;
    while ((from = text.indexOf(find, from, Qt::CaseSensitive)) >= 0) {
        text.replace(from, find.size(), replacement.data(), replacement.size());
        from += replacement.size();
    }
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
