#pragma once

#include "platform/RegistryStore.h"

#include <QString>
#include <QVariant>

#include <optional>

// Registry access over the settings store. The store keeps every value as text: a REG_DWORD
// is written as its decimal text and reads back as that text, which toInt() turns into the
// integer again.
namespace Reg {

// The predefined root keys the system uses.
enum class Root { HKEY_LOCAL_MACHINE };

// Value types, by their registry codes; other codes are accepted and store nothing.
using ValueType = int;
inline constexpr ValueType REG_SZ = 1;
inline constexpr ValueType REG_DWORD = 4;

// Status codes, as the registry functions return them.
inline constexpr long ErrorSuccess = 0;
inline constexpr long ErrorFileNotFound = 2;
inline constexpr long ErrorInvalidParameter = 87;
inline constexpr long ErrorUnsupportedType = -1;

// An open key.
struct Key {
    qm::RegistryStore store;
    QString path;
};

// The key when it exists under the root; nothing otherwise.
std::optional<Key> OpenKey(Root root, const QString& subKey);

// Creates the key, or leaves an existing one as it is.
void CreateKey(const QString& subKey, Root root);
// Stores the value when the key exists; a missing key stores nothing and reports nothing.
void WriteValue(Root root, const QString& subKey, const QString& valueName, const QVariant& value,
                ValueType type);
// The value, or an empty (invalid) variant when the key or the value is missing.
QVariant ReadValue(Root root, const QString& subKey, const QString& valueName);

long SetValueData(const Key& key, const QString& valueName, ValueType type, const QVariant& value);
long QueryValueData(const Key& key, const QString& valueName, QVariant& value);

} // namespace Reg
