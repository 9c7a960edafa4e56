/*
 * Maps registry-style calls onto the settings store. OpenKey yields a Key only when the path
 * already exists, and WriteValue and ReadValue both go through it, so neither of them creates a
 * missing key. Values go in as text through SetValueData and come back as text through
 * QueryValueData, whatever type they were written with.
 */
#include "server/protocol/Reg.h"

#include <limits>

namespace Reg {
namespace {

// HKEY_LOCAL_MACHINE is the settings store; it is the only root there is.
qm::RegistryStore storeOf(Root)
{
    return qm::RegistryStore();
}

} // namespace

std::optional<Key> OpenKey(Root root, const QString& subKey)
{
    qm::RegistryStore store = storeOf(root);
    if (!store.keyExists(subKey))
        return std::nullopt;
    return Key{std::move(store), subKey};
}

void CreateKey(const QString& subKey, Root root)
{
    storeOf(root).createKey(subKey);
}

void WriteValue(Root root, const QString& subKey, const QString& valueName, const QVariant& value,
                ValueType type)
{
    if (const std::optional<Key> key = OpenKey(root, subKey))
        SetValueData(*key, valueName, type, value);
}

QVariant ReadValue(Root root, const QString& subKey, const QString& valueName)
{
    const std::optional<Key> key = OpenKey(root, subKey);
    if (!key)
        return {};
    QVariant value;
    QueryValueData(*key, valueName, value);
    return value;
}

long SetValueData(const Key& key, const QString& valueName, ValueType type, const QVariant& value)
{
    switch (type) {
    case REG_SZ: key.store.setValue(key.path, valueName, value.toString()); return ErrorSuccess;
    case REG_DWORD: {
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        // Non-numeric text, or a number outside the signed 32-bit range such as 4294967295, is
        // refused and nothing is written.
        if (!ok || number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
            return ErrorInvalidParameter;
        key.store.setValue(key.path, valueName, QString::number(number));
        return ErrorSuccess;
    }
    // Types other than REG_SZ and REG_DWORD write nothing, yet still report success.
    default: return ErrorSuccess;
    }
}

long QueryValueData(const Key& key, const QString& valueName, QVariant& value)
{
    // Cleared first, so a missing value leaves the caller with an invalid variant, matching what
    // ReadValue returns.
    value = QVariant();
    if (!key.store.valueExists(key.path, valueName))
        return ErrorFileNotFound;
    // Only terminating NULs go: a text stored without one keeps its last character.
    QString text = key.store.value(key.path, valueName);
    while (text.endsWith(QChar(u'\0')))
        text.chop(1);
    value = text;
    return ErrorSuccess;
}

} // namespace Reg
