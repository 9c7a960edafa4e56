#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The ordered keyed collection behind every collection of the system: items keep their
// insertion order and are found by a text key that ignores letter case (unless the collection
// is made case-sensitive), or by position counted from 1. Items may be added without a key;
// adding a key already present fails and changes nothing.
namespace qm {

template <typename T, Qt::CaseSensitivity Keys = Qt::CaseInsensitive> class KeyedCollection {
public:
    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    bool add(T item, const QString& key = {})
    {
        if (!key.isEmpty()) {
            const QString folded = fold(key);
            if (m_index.contains(folded))
                return false;
            m_index.insert(folded, m_entries.size());
        }
        m_entries.append({key, std::move(item)});
        return true;
    }

    bool contains(const QString& key) const { return !key.isEmpty() && m_index.contains(fold(key)); }

    // 1-based position of the key, 0 when absent.
    int indexOf(const QString& key) const
    {
        if (key.isEmpty())
            return 0;
        const auto it = m_index.constFind(fold(key));
        return it == m_index.constEnd() ? 0 : int(*it) + 1;
    }

    T* find(const QString& key)
    {
        const int i = indexOf(key);
        return i ? &m_entries[i - 1].item : nullptr;
    }
    const T* find(const QString& key) const
    {
        const int i = indexOf(key);
        return i ? &m_entries[i - 1].item : nullptr;
    }

    T& at(int position) { return m_entries[position - 1].item; }
    const T& at(int position) const { return m_entries[position - 1].item; }
    const QString& keyAt(int position) const { return m_entries[position - 1].key; }

    bool remove(const QString& key)
    {
        const int i = indexOf(key);
        return i && removeAt(i);
    }
    bool removeAt(int position)
    {
        if (position < 1 || position > count())
            return false;
        if (!m_entries[position - 1].key.isEmpty())
            m_index.remove(fold(m_entries[position - 1].key));
        m_entries.removeAt(position - 1);
        for (auto it = m_index.begin(); it != m_index.end(); ++it) {
            if (*it >= position)
                --*it;
        }
        return true;
    }
    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }

    // Iteration over the items in order.
    struct Entry {
        QString key;
        T item;
    };
    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

private:
    static QString fold(const QString& key) { return Keys == Qt::CaseInsensitive ? key.toCaseFolded() : key; }

    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
};

} // namespace qm
