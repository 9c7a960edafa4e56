#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// The entries of one kind of one trigger, in the order they run. An entry's key is the kind's
// prefix ("E.", "C." or "A.") followed by its position counted from 0; keys are derived from the
// positions, so every add, replace, delete or move keeps them contiguous.
class TriggerEntries {
public:
    explicit TriggerEntries(const QString& prefix) : m_prefix(prefix) {}

    // A list text of the trigger record: the entries joined by "|"; an empty text has none.
    static std::shared_ptr<TriggerEntries> FromList(const QString& prefix, const QString& listText);

    const QString& Prefix() const { return m_prefix; }
    int Count() const { return int(m_texts.size()); }
    // Key of the entry at a position counted from 0.
    QString KeyAt(int position) const { return m_prefix + QString::number(position); }
    // Position of a key of this list, or -1.
    int PositionOf(const QString& key) const;
    bool Contains(const QString& key) const { return PositionOf(key) >= 0; }
    QString Item(const QString& key) const;
    QString At(int position) const { return m_texts.at(position); }
    const QStringList& Texts() const { return m_texts; }

    // Appends under the prefix followed by the old Count; returns the new key.
    QString Add(const QString& text);
    bool Replace(const QString& key, const QString& text);
    bool Remove(const QString& key);
    // Exchanges the entry with its neighbour offset places away; false when there is none.
    bool Swap(const QString& key, int offset);
    // Stores the edit of an entry opened under key while it read opened: in place when the entry
    // is still there unchanged, else at the end, so an edit never overwrites another entry.
    QString StoreEdited(const QString& key, const QString& opened, const QString& text);

private:
    QString m_prefix;
    QStringList m_texts;
};
