#pragma once

#include "platform/KeyedCollection.h"
#include "triggers/Trigger.h"

#include <QString>

#include <memory>

// The ordered, keyed triggers of one trigger editor window, in the order they were added; that
// is also the order of the records handed back to the test editor.
class Triggers {
public:
    using TriggerPtr = std::shared_ptr<Trigger>;

    static QString GetCollString(const TriggerEntries& entries)
    {
        return entries.Texts().join(QLatin1Char('|'));
    }
    // The record of the trigger under key without its leading tag; an empty delimiter is "|:|".
    QString TriggerStr(const QString& key, const QString& delimiter = {}) const;

    TriggerPtr Add(const std::shared_ptr<TriggerEntries>& events,
                   const std::shared_ptr<TriggerEntries>& conditions,
                   const std::shared_ptr<TriggerEntries>& actions, const QString& key);
    // Reads the fields 1 to 6 of a record into a new trigger under tKey. A name without "/"
    // lands in "General"; otherwise its first "/" separates folder and caption.
    TriggerPtr AddRecord(const QString& tName, const QString& tComments, const QString& tFlags,
                         const QString& tKey, const QString& tEvents, const QString& tConditions,
                         const QString& tActions);
    // Appends an existing trigger under a new key (its Key follows); false when the key is taken.
    bool AddExisting(const TriggerPtr& trigger, const QString& key);

    TriggerPtr Item(const QString& key) const;
    TriggerPtr Item(int position) const;
    // The last trigger whose Caption equals name; null when none does.
    TriggerPtr KeyByName(const QString& name) const;
    int Count() const { return m_triggers.count(); }
    void Remove(const QString& key) { m_triggers.remove(key); }
    void Remove(int position) { m_triggers.removeAt(position); }
    // Iteration in collection order (items are TriggerPtr).
    auto begin() const { return m_triggers.begin(); }
    auto end() const { return m_triggers.end(); }

private:
    qm::KeyedCollection<TriggerPtr, Qt::CaseSensitive> m_triggers;
};
