#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The entries of one kind of one trigger, in the order they run. An entry's key is the kind's
// prefix ("E.", "C." or "A.") followed by its position counted from 0; keys are derived from the
// positions, so every add, replace, delete or move keeps them contiguous. Each entry also has an
// id that stays with it while others are added, removed or moved and is never given to another
// entry of the list, so a dialog opened on an entry finds it again.
class TriggerEntries {
public:
    using EntryId = quint64;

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
    // Id of the entry at a position counted from 0, or 0 when there is none.
    EntryId IdAt(int position) const { return position >= 0 && position < Count() ? m_ids.at(position) : 0; }
    // Position of the entry with that id, or -1 once it is gone.
    int PositionOfId(EntryId id) const { return id == 0 ? -1 : int(m_ids.indexOf(id)); }
    // Replaces the text of the entry with that id wherever it stands now and returns its key;
    // nothing when the entry is gone.
    std::optional<QString> StoreEdited(EntryId id, const QString& text);

private:
    EntryId newId() { return ++m_lastId; }

    QString m_prefix;
    QStringList m_texts;
    // The ids of the entries, position by position.
    QList<EntryId> m_ids;
    EntryId m_lastId = 0;
};
