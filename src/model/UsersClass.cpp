/*
 * Keeps the user directory's lookups in step with its users. Each stored user gets a rising order
 * number and is linked, which files it under its key, its folded name, its NetID and its two
 * indexed text fields. The NetIndex and IndexedText assignments call back into the directory to
 * refile a user when those fields change, and User::SetIsConnected adjusts the connected count, so
 * the lookups stay current without rescanning. Removal unlinks a user entry by entry; destruction
 * and move assignment drop all entries at once and clear each user's back pointers.
 */
#include "model/UsersClass.h"

#include "platform/AnsiText.h"

#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Caps a count at 32767 so the qint16 results of ConnectedCount and AdminListenCount cannot wrap
// negative.
qint16 clampedCount(qsizetype count)
{
    return qint16(std::min<qsizetype>(count, std::numeric_limits<qint16>::max()));
}

} // namespace

// deindex reads the old index through user.NetID, so it must run before m_value changes and index
// after; an unchanged value, or a user outside any directory, is only stored.
NetIndex& NetIndex::operator=(qint16 value)
{
    UsersClass* directory = m_user ? m_user->m_link.Directory : nullptr;
    if (directory && value != m_value) {
        directory->deindex(*m_user);
        m_value = value;
        directory->index(*m_user);
    } else {
        m_value = value;
    }
    return *this;
}

// As for NetIndex, deindexText looks up the old text, so it runs before the text changes;
// assigning the same text leaves the indexes untouched.
IndexedText& IndexedText::operator=(const QString& value)
{
    UsersClass* directory = m_user ? m_user->m_link.Directory : nullptr;
    if (directory && value != m_value) {
        directory->deindexText(*m_user, *this);
        m_value = value;
        directory->indexText(*m_user, *this);
    } else {
        m_value = value;
    }
    return *this;
}

UsersClass::~UsersClass()
{
    releaseUsers();
}

UsersClass::UsersClass(UsersClass&& other) noexcept
{
    takeUsers(other);
}

UsersClass& UsersClass::operator=(UsersClass&& other) noexcept
{
    if (this != &other) {
        // Releasing first detaches this directory's own users before the containers are
        // overwritten, so none is left pointing here.
        releaseUsers();
        takeUsers(other);
    }
    return *this;
}

void UsersClass::takeUsers(UsersClass& other)
{
    m_users = std::exchange(other.m_users, {});
    m_byKey = std::exchange(other.m_byKey, {});
    m_names = std::exchange(other.m_names, {});
    m_byNetId = std::exchange(other.m_byNetId, {});
    m_byText = std::exchange(other.m_byText, {});
    // m_added is copied, not reset, so orders the source hands out later never fall below the ones
    // it gave away.
    m_added = other.m_added;
    m_connected = std::exchange(other.m_connected, 0);
    m_monitoring = std::exchange(other.m_monitoring, 0);
    UserAuthChanged = std::exchange(other.UserAuthChanged, {});
    // Only Directory needs repointing; the field back pointers refer to the users themselves and
    // stay valid.
    for (const auto& [order, user] : m_users)
        user->m_link.Directory = this;
}

void UsersClass::releaseUsers()
{
    // Users that callers still hold become plain records.
    for (const auto& [order, user] : m_users) {
        // The three field back pointers are cleared too, so later assignments to a held user's
        // NetID, CurTest or AdminTestListen no longer reach this directory.
        user->m_link.Directory = nullptr;
        user->NetID.m_user = nullptr;
        user->CurTest.m_user = nullptr;
        user->AdminTestListen.m_user = nullptr;
    }
    m_users.clear();
    m_byKey.clear();
    m_names.clear();
    m_byNetId.clear();
    m_byText = {};
    m_connected = 0;
    m_monitoring = 0;
}

bool UsersClass::insert(const UserPtr& user, const QString& key)
{
    // The clash is checked on the folded key, so "Ann" and "ANN" collide; on a clash nothing is
    // linked. An empty key stores the user with no key entry.
    if (!key.isEmpty() && m_byKey.contains(fold(key)))
        return false;
    user->m_link.Key = key;
    // link assigns the order number, so the key entry and the m_users slot must come after it.
    link(*user);
    if (!key.isEmpty())
        m_byKey.insert(fold(key), user->m_link.Order);
    m_users.emplace(user->m_link.Order, user);
    return true;
}

void UsersClass::erase(const UserPtr& user)
{
    if (!user->m_link.Key.isEmpty())
        m_byKey.remove(fold(user->m_link.Key));
    // This drops the directory's reference; the caller's UserPtr keeps the user alive for unlink
    // below.
    m_users.erase(user->m_link.Order);
    unlink(*user);
}

void UsersClass::link(User& user)
{
    user.m_link.Directory = this;
    // Orders start at 1 and are never reused, so m_users iterates in insertion order even after
    // removals.
    user.m_link.Order = ++m_added;
    user.NetID.m_user = &user;
    user.CurTest.m_user = &user;
    user.AdminTestListen.m_user = &user;
    index(user);
    indexText(user, user.CurTest);
    indexText(user, user.AdminTestListen);
    // Names are counted rather than kept as a set because several users may share a folded name.
    ++m_names[fold(user.Username)];
    if (user.IsConnected())
        ++m_connected;
}

void UsersClass::unlink(User& user)
{
    deindex(user);
    deindexText(user, user.CurTest);
    deindexText(user, user.AdminTestListen);
    // The count is erased at 0 so UserExists stops reporting the name.
    if (const auto name = m_names.find(fold(user.Username)); name != m_names.end() && --*name == 0)
        m_names.erase(name);
    if (user.IsConnected())
        --m_connected;
    user.m_link.Directory = nullptr;
    user.NetID.m_user = nullptr;
    user.CurTest.m_user = nullptr;
    user.AdminTestListen.m_user = nullptr;
}

void UsersClass::index(User& user)
{
    const qint16 netId = user.NetID;
    // NetID 0 is never filed; UserWithNetID scans for it instead.
    if (netId == 0)
        return;
    QList<User*>& holders = m_byNetId[netId];
    // Inserting before the first holder with a later order keeps the list in directory order even
    // when a user is refiled after a NetID change: holders at orders 2 and 7 with the user at 5
    // give 2, 5, 7.
    const auto later = std::find_if(holders.begin(), holders.end(), [&user](const User* other) {
        return other->m_link.Order > user.m_link.Order;
    });
    holders.insert(later, &user);
}

void UsersClass::deindex(User& user)
{
    const qint16 netId = user.NetID;
    if (netId == 0)
        return;
    const auto it = m_byNetId.find(netId);
    if (it == m_byNetId.end())
        return;
    it->removeOne(&user);
    // An emptied list is erased so UserWithNetID finds no entry for that index.
    if (it->isEmpty())
        m_byNetId.erase(it);
}

void UsersClass::indexText(User& user, const IndexedText& field)
{
    // Empty text is not filed, so a cleared CurTest or AdminTestListen leaves no entry and does
    // not count as monitoring.
    if (field.isEmpty())
        return;
    m_byText[field.m_field][field.text()].emplace(user.m_link.Order, &user);
    if (field.m_field == IndexedText::MonitoredTest)
        ++m_monitoring;
}

void UsersClass::deindexText(User& user, const IndexedText& field)
{
    if (field.isEmpty())
        return;
    QHash<QString, std::map<quint64, User*>>& index = m_byText[field.m_field];
    const auto holders = index.find(field.text());
    // Only an entry actually removed lowers m_monitoring, keeping it equal to the number of filed
    // MonitoredTest entries.
    if (holders == index.end() || holders->erase(user.m_link.Order) == 0)
        return;
    if (holders->empty())
        index.erase(holders);
    if (field.m_field == IndexedText::MonitoredTest)
        --m_monitoring;
}

UsersClass::UserPtr UsersClass::AddObj(const QString& key)
{
    auto user = std::make_shared<User>();
    user->Username = key;
    return insert(user, key) ? user : nullptr;
}

UsersClass::UserPtr UsersClass::Add(const QString& username, const QString& password, qint16 netId,
                                    const QString& key)
{
    auto user = std::make_shared<User>();
    user->Username = username;
    user->Password = password;
    // NetID is set while the user is still unlinked, so this is a plain store; link then files it.
    user->NetID = netId;
    return insert(user, key) ? user : nullptr;
}

UsersClass::UserPtr UsersClass::Item(const QString& key) const
{
    // Keyless users are never in m_byKey, so an empty key finds nothing.
    if (key.isEmpty())
        return nullptr;
    const auto order = m_byKey.constFind(fold(key));
    return order == m_byKey.constEnd() ? nullptr : m_users.at(*order);
}

UsersClass::UserPtr UsersClass::Item(int position) const
{
    if (position < 1 || position > Count())
        return nullptr;
    // Position 1 is the user with the lowest order.
    return std::next(m_users.begin(), position - 1)->second;
}

bool UsersClass::Remove(const QString& key)
{
    // Holding the pointer here keeps the user alive through erase.
    const UserPtr user = Item(key);
    if (!user)
        return false;
    erase(user);
    return true;
}

bool UsersClass::Remove(int position)
{
    const UserPtr user = Item(position);
    if (!user)
        return false;
    erase(user);
    return true;
}

QList<UsersClass::UserPtr> UsersClass::NewEnum() const
{
    QList<UserPtr> users;
    users.reserve(Count());
    for (const auto& [order, user] : m_users)
        users.append(user);
    return users;
}

QString UsersClass::UserKeyByIndex(qint16 index) const
{
    // For index 0 this yields "0" whenever any user has NetID 0.
    return UserWithNetID(index) ? QString::number(index) : QString();
}

User* UsersClass::UserWithNetID(qint16 index) const
{
    if (index != 0) {
        const auto it = m_byNetId.constFind(index);
        // The list's last entry is the holder latest in directory order.
        return it == m_byNetId.constEnd() ? nullptr : it->constLast();
    }
    // Index 0 has no map entry, so users are scanned from the newest back.
    for (auto it = m_users.rbegin(); it != m_users.rend(); ++it) {
        if (it->second->NetID == 0)
            return it->second.get();
    }
    return nullptr;
}

bool UsersClass::UserExists(const QString& name) const
{
    // The key is checked too, so that false really means the name is free as a key.
    const QString folded = fold(name);
    return (!name.isEmpty() && m_byKey.contains(folded)) || m_names.contains(folded);
}

qint16 UsersClass::ConnectedCount() const
{
    return clampedCount(m_connected);
}

QString UsersClass::ConnectedUsers() const
{
    QStringList names;
    for (const auto& [order, user] : m_users) {
        if (user->IsConnected())
            names.append(user->Username);
    }
    return names.join(QLatin1Char(','));
}

bool UsersClass::WriteUserFile(const QString& path, const QString& dataRoot)
{
    const QString target = path.isEmpty() ? dataRoot + QStringLiteral("/Users.txt") : path;
    // Users with an empty Group take the Group of the user keyed "Default" and keep it in memory
    // after the write.
    const UserPtr defaultUser = Item(QStringLiteral("Default"));
    QString text;
    for (const auto& [order, record] : m_users) {
        User& user = *record;
        if (user.IsGuest)
            continue;
        if (user.Group.isEmpty() && defaultUser)
            user.Group = defaultUser->Group;
        text += user.Username + QLatin1Char('|') + user.Password + QLatin1Char('|') + user.AllowedTests +
                QLatin1Char('|') + user.Group + qm::CrLf;
    }
    // Written through a temporary file: a truncated Users.txt would stop the next start.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Characters the code page lacks are written as "?" by toAnsi.
    file.write(qm::toAnsi(text));
    // Until commit succeeds the old file stays in place; a failed commit returns false.
    return file.commit();
}

void UsersClass::AddTestAuth(const QString& userKey, const QString& testId)
{
    const UserPtr user = Item(userKey);
    // An unknown key changes nothing and raises no UserAuthChanged.
    if (!user)
        return;
    user->AddTest(testId);
    if (UserAuthChanged)
        UserAuthChanged(user);
}

void UsersClass::RemoveTestAuth(const QString& userKey, const QString& testId)
{
    const UserPtr user = Item(userKey);
    if (!user)
        return;
    user->RemoveTest(testId);
    // Raised even when no grant matched and nothing was removed.
    if (UserAuthChanged)
        UserAuthChanged(user);
}

qint16 UsersClass::AdminListenCount() const
{
    return clampedCount(m_monitoring);
}

QList<UsersClass::UserPtr> UsersClass::UsersWith(IndexedText::Field field, const QString& text) const
{
    QList<UserPtr> users;
    // Each map is keyed by order, so the result comes out in directory order; the shared pointer
    // is taken from m_users.
    if (const auto holders = m_byText[field].constFind(text); holders != m_byText[field].constEnd()) {
        for (const auto& [order, user] : *holders)
            users.append(m_users.at(order));
    }
    return users;
}

QString UsersClass::GuestKey(qint16 netId)
{
    // For example 12 gives "Guest12"; a negative index gives "Guest-3", which IsGuestName does not
    // match.
    return QStringLiteral("Guest") + QString::number(netId);
}

bool UsersClass::IsGuestName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^guest[0-9]+$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

UsersClass::UserPtr UsersClass::GuestOf(qint16 netId) const
{
    const UserPtr user = Item(GuestKey(netId));
    // Item folds the key, so a record keyed "GUEST12" is found too, but it counts only with
    // IsGuest set.
    return user && user->IsGuest ? user : nullptr;
}

bool UsersClass::RemoveGuest(qint16 netId)
{
    // GuestOf runs first so that a non-guest account under the guest key is not removed.
    return GuestOf(netId) && Remove(GuestKey(netId));
}
