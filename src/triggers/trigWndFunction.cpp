/*
 * Builds a function's text forms from its up to three parameter links: the call string from their
 * Tags, the description by filling the template with their Captions, and a check that no link
 * still shows a placeholder word. SetFieldDefaults only stores captions, and ResetFieldsToDefault
 * later pushes them into the links. Every method skips fields with no link.
 */
#include "triggers/trigWndFunction.h"

#include "model/TriggerFunctions.h"

#include <QStringList>

namespace {

// Link captions that still stand for a parameter the operator has not given yet.
constexpr const char* PlaceholderWords[] = {"String", "Integer", "Value",     "Variable",
                                            "Button", "Trigger", "Condition", "Action"};

} // namespace

void trigWndFunction::SetFieldDefaults(const QString& field1, const QString& field2, const QString& field3)
{
    m_fields[0].defaultCaption = field1;
    m_fields[1].defaultCaption = field2;
    m_fields[2].defaultCaption = field3;
}

void trigWndFunction::ResetFieldsToDefault()
{
    for (Field& field : m_fields) {
        // A field whose default is empty keeps its current Tag and Caption.
        if (field.link && !field.defaultCaption.isEmpty()) {
            field.link->setTag(field.defaultCaption);
            field.link->setCaption(field.defaultCaption);
        }
    }
}

QString trigWndFunction::FunctionString()
{
    QStringList arguments;
    for (Field& field : m_fields) {
        if (!field.link)
            continue;
        // This writes back into the link, so later calls see the Tag as set. For example, name
        // "Wait" with one link showing Caption "5" and an empty Tag gives "Wait(5)".
        if (field.link->Tag().isEmpty())
            field.link->setTag(field.link->Caption());
        arguments.append(field.link->Tag());
    }
    return m_name + QLatin1Char('(') + arguments.join(QLatin1Char(',')) + QLatin1Char(')');
}

int trigWndFunction::NumberOfFields() const
{
    int count = 0;
    for (const Field& field : m_fields)
        count += field.link ? 1 : 0;
    return count;
}

QString trigWndFunction::FunctionDescriptionText() const
{
    QString text = m_template;
    // For template "Set %1 to %2" with Captions "X" and "3", the result is "Set X to 3". The
    // marker of a field without a link stays in the text.
    for (int k = 1; k <= 3; ++k) {
        if (const ParamLink* link = FieldLink(k))
            TriggerFunctions::ReplaceAll(text, QLatin1Char('%') + QString::number(k), link->Caption());
    }
    TriggerFunctions::ReplaceAll(text, QStringLiteral("\r\n"), QStringLiteral("%CR"));
    return text;
}

QString trigWndFunction::FunctionDescriptionText2() const
{
    QString text = FunctionDescriptionText();
    TriggerFunctions::DecodeText(text);
    // This drops every remaining '%', so the marker "%3" of a field without a link comes out as
    // "3".
    text.remove(QLatin1Char('%'));
    return text;
}

QString trigWndFunction::FunctionDescriptionTextEncoded() const
{
    QString text = FunctionDescriptionText();
    return TriggerFunctions::EncodeText(text);
}

bool trigWndFunction::HasEnoughParameters() const
{
    for (const Field& field : m_fields) {
        if (!field.link)
            continue;
        // The whole Caption is compared case-sensitively: "String" blocks, "Strings" does not.
        for (const char* word : PlaceholderWords) {
            if (field.link->Caption() == QLatin1String(word))
                return false;
        }
    }
    return true;
}
