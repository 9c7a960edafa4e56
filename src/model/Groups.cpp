/*
 * Keeps the program-wide list of user groups as shared Group objects in a keyed collection, so
 * each group can be found by key or by 1-based position. Lookups, removals and NewEnum all read
 * that one collection, and a failed add leaves it unchanged.
 */
#include "model/Groups.h"

Groups& Groups::Instance()
{
    static Groups instance;
    return instance;
}

// The group is built before the key is checked; when the key is taken it is dropped and null is
// returned.
Groups::GroupPtr Groups::Add(const QString& groupName, const QString& description, bool canMonitor,
                             const QString& key)
{
    auto group = std::make_shared<Group>();
    group->GroupName = groupName;
    group->Description = description;
    group->CanMonitor = canMonitor;
    return m_groups.add(group, key) ? group : nullptr;
}

Groups::GroupPtr Groups::Item(const QString& key) const
{
    const GroupPtr* found = m_groups.find(key);
    return found ? *found : nullptr;
}

Groups::GroupPtr Groups::Item(int position) const
{
    // Positions outside 1..Count give null rather than reaching the collection.
    return position >= 1 && position <= m_groups.count() ? m_groups.at(position) : nullptr;
}

bool Groups::Remove(const QString& key)
{
    return m_groups.remove(key);
}

bool Groups::Remove(int position)
{
    return m_groups.removeAt(position);
}

QList<Groups::GroupPtr> Groups::NewEnum() const
{
    QList<GroupPtr> groups;
    groups.reserve(m_groups.count());
    for (const auto& entry : m_groups)
        groups.append(entry.item);
    return groups;
}
