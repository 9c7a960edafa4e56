#pragma once

#include "model/Group.h"
#include "platform/KeyedCollection.h"

#include <QList>
#include <QString>

#include <memory>

// The program's user groups in insertion order, keyed by name without regard to letter case.
class Groups {
public:
    using GroupPtr = std::shared_ptr<Group>;

    // The program-wide list, made on first use.
    static Groups& Instance();

    // Null when the key is taken.
    GroupPtr Add(const QString& groupName, const QString& description, bool canMonitor, const QString& key);
    // Null when absent.
    GroupPtr Item(const QString& key) const;
    GroupPtr Item(int position) const;
    int Count() const { return m_groups.count(); }
    bool Remove(const QString& key);
    bool Remove(int position);
    QList<GroupPtr> NewEnum() const;

private:
    qm::KeyedCollection<GroupPtr> m_groups;
};
