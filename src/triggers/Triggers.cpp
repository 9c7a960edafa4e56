/*
 * Keeps the triggers in a keyed collection and converts between them and record text. AddRecord
 * builds a trigger from the record fields and splits its name into folder and caption. TriggerStr
 * joins a trigger's fields back in record order.
 */
#include "triggers/Triggers.h"

#include "triggers/TriggerRecord.h"

QString Triggers::TriggerStr(const QString& key, const QString& delimiter) const
{
    const TriggerPtr trigger = Item(key);
    if (!trigger)
        return {};
    // Every field, the last included, is followed by the separator, as the record layout needs;
    // entries inside one list are joined with a single "|".
    const QString sep = delimiter.isEmpty() ? QLatin1String(TriggerRecord::Separator) : delimiter;
    return trigger->FullName() + sep + trigger->Comments + sep + trigger->flags + sep +
           GetCollString(*trigger->Events) + sep + GetCollString(*trigger->Conditions) + sep +
           GetCollString(*trigger->actions) + sep;
}

Triggers::TriggerPtr Triggers::Add(const std::shared_ptr<TriggerEntries>& events,
                                   const std::shared_ptr<TriggerEntries>& conditions,
                                   const std::shared_ptr<TriggerEntries>& actions, const QString& key)
{
    auto trigger = std::make_shared<Trigger>();
    trigger->Events = events;
    trigger->Conditions = conditions;
    trigger->actions = actions;
    trigger->Key = key;
    // The collection refuses a taken key; the new trigger is then dropped and null returned.
    return m_triggers.add(trigger, key) ? trigger : nullptr;
}

Triggers::TriggerPtr Triggers::AddRecord(const QString& tName, const QString& tComments,
                                         const QString& tFlags, const QString& tKey, const QString& tEvents,
                                         const QString& tConditions, const QString& tActions)
{
    TriggerPtr trigger = Add(TriggerEntries::FromList(QStringLiteral("E."), tEvents),
                             TriggerEntries::FromList(QStringLiteral("C."), tConditions),
                             TriggerEntries::FromList(QStringLiteral("A."), tActions), tKey);
    if (!trigger)
        return nullptr;
    // Only the first "/" splits: "Doors/Open/Close" gives folder "Doors" and caption "Open/Close",
    // and "Start" gives "General" and "Start".
    const qsizetype slash = tName.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        trigger->Folder = tName.left(slash);
        trigger->Caption = tName.mid(slash + 1);
    } else {
        trigger->Folder = QStringLiteral("General");
        trigger->Caption = tName;
    }
    trigger->flags = tFlags;
    trigger->Comments = tComments;
    return trigger;
}

bool Triggers::AddExisting(const TriggerPtr& trigger, const QString& key)
{
    // Key is changed only after the collection accepts the key, so a refused key leaves the
    // trigger as it was.
    if (!m_triggers.add(trigger, key))
        return false;
    trigger->Key = key;
    return true;
}

Triggers::TriggerPtr Triggers::Item(const QString& key) const
{
    const TriggerPtr* found = m_triggers.find(key);
    return found ? *found : nullptr;
}

Triggers::TriggerPtr Triggers::Item(int position) const
{
    // Positions are 1-based; 0 or anything past Count gives null instead of reaching at().
    return position >= 1 && position <= Count() ? m_triggers.at(position) : nullptr;
}

Triggers::TriggerPtr Triggers::KeyByName(const QString& name) const
{
    TriggerPtr match;
    // No early exit: each later match replaces the earlier one, so among equal captions the last
    // added wins.
    for (const auto& entry : m_triggers) {
        if (entry.item->Caption == name)
            match = entry.item;
    }
    return match;
}
