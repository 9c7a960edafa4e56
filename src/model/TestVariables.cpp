/*
 * Maps variable type codes to the names the editor shows, and stores one test's variables as
 * entries keyed by name. Setting a variable removes any entry with that name and appends the new
 * one, so listing follows the order of the last set. Lookups return nothing when a name is absent,
 * which keeps that apart from an empty value.
 */
#include "model/TestVariables.h"

#include <array>

namespace {

struct TypeEntry {
    int code;
    const char* name;
};

// Codes 1 to 6 have names; AnyType has none, so TypeName(0) is empty.
constexpr std::array<TypeEntry, 6> VariableTypes{{{TestVariables::String, "String"},
                                                  {TestVariables::Integer, "Integer"},
                                                  {TestVariables::Boolean, "Boolean"},
                                                  {TestVariables::Button, "Button"},
                                                  {TestVariables::Dialog, "Dialog"},
                                                  {TestVariables::Question, "Question"}}};

} // namespace

QString TestVariables::TypeName(int typeCode)
{
    for (const TypeEntry& type : VariableTypes) {
        if (type.code == typeCode)
            return QString::fromLatin1(type.name);
    }
    return {};
}

int TestVariables::TypeCode(const QString& typeName)
{
    for (const TypeEntry& type : VariableTypes) {
        // Exact, letter-case-sensitive match: "string" names no type and gives AnyType.
        if (typeName == QLatin1String(type.name))
            return type.code;
    }
    return AnyType;
}

void TestVariables::SetVariable(int typeCode, const QString& name, const QString& value)
{
    // Names are keys; an unnamed variable could never be looked up or replaced.
    if (name.isEmpty())
        return;
    // Letter case is ignored here too, so "Score" after "score" replaces it.
    m_entries.remove(name);
    // The name's current spelling is stored, so listing shows how it was last written.
    m_entries.add({name, typeCode, value}, name);
}

void TestVariables::FillVariableList(QStringList& list, int typeCode) const
{
    for (const auto& entry : m_entries) {
        // AnyType passes every entry. The list is appended to, never cleared, so earlier contents
        // stay ahead of the names.
        if (typeCode == AnyType || entry.item.typeCode == typeCode)
            list.append(entry.item.name);
    }
}

std::optional<int> TestVariables::VariableType(const QString& name) const
{
    const Entry* entry = m_entries.find(name);
    // nullopt means the name is absent, which is different from a variable whose value is empty.
    return entry ? std::optional<int>(entry->typeCode) : std::nullopt;
}

std::optional<QString> TestVariables::VariableValue(const QString& name) const
{
    const Entry* entry = m_entries.find(name);
    return entry ? std::optional<QString>(entry->value) : std::nullopt;
}

bool TestVariables::Remove(const QString& name)
{
    return m_entries.remove(name);
}

void TestVariables::Clear()
{
    m_entries.clear();
}

QStringList TestVariables::Names() const
{
    QStringList names;
    FillVariableList(names, AnyType);
    return names;
}
