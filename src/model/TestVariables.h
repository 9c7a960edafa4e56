#pragma once

#include "platform/KeyedCollection.h"

#include <QString>
#include <QStringList>

#include <optional>

// The variables one open test declares for its triggers: name, type code and initial value,
// in the order they were last set. Names ignore letter case.
class TestVariables {
public:
    // Type codes; 0 stands for every type where variables are listed.
    static constexpr int AnyType = 0;
    static constexpr int String = 1;
    static constexpr int Integer = 2;
    static constexpr int Boolean = 3;
    static constexpr int Button = 4;
    static constexpr int Dialog = 5;
    static constexpr int Question = 6;

    // The type names the variables editor shows; an unknown code has none, and a text that
    // names no type has code 0.
    static QString TypeName(int typeCode);
    static int TypeCode(const QString& typeName);

    // Replaces any variable of that name (letter case ignored) and puts it last.
    void SetVariable(int typeCode, const QString& name, const QString& value);
    // Appends to list, in order, the names of the variables of that type (every name for 0).
    void FillVariableList(QStringList& list, int typeCode) const;
    std::optional<int> VariableType(const QString& name) const;
    std::optional<QString> VariableValue(const QString& name) const;
    bool Remove(const QString& name);
    void Clear();
    QStringList Names() const;
    int Count() const { return m_entries.count(); }

private:
    struct Entry {
        QString name;
        int typeCode = 0;
        QString value;
    };
    qm::KeyedCollection<Entry> m_entries;
};
