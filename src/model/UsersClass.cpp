#include "model/UsersClass.h"

#include "platform/AnsiText.h"

#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

qint16 clampedCount(qsizetype count)
{
    return qint16(std::min<qsizetype>(count, std::numeric_limits<qint16>::max()));
}

} // namespace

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
        releaseUsers();
        takeUsers(other);
    }
    return *this;
}

void UsersClass::takeUsers(UsersClass& other)
{
    m_users = std::exchange(other.m_users, {});
    m_byNetId = std::exchange(other.m_byNetId, {});
    m_added = other.m_added;
    m_connected = std::exchange(other.m_connected, 0);
    UserAuthChanged = std::exchange(other.UserAuthChanged, {});
    for (const auto& entry : m_users)
        entry.item->m_link.Directory = this;
}

void UsersClass::releaseUsers()
{
    // Users that callers still hold become plain records.
    for (const auto& entry : m_users) {
        entry.item->m_link.Directory = nullptr;
        entry.item->NetID.m_user = nullptr;
    }
    m_users.clear();
    m_byNetId.clear();
    m_connected = 0;
}

void UsersClass::link(User& user)
{
    user.m_link.Directory = this;
    user.m_link.Order = ++m_added;
    user.NetID.m_user = &user;
    index(user);
    if (user.IsConnected())
        ++m_connected;
}

void UsersClass::unlink(User& user)
{
    deindex(user);
    if (user.IsConnected())
        --m_connected;
    user.m_link.Directory = nullptr;
    user.NetID.m_user = nullptr;
}

void UsersClass::index(User& user)
{
    const qint16 netId = user.NetID;
    if (netId == 0)
        return;
    QList<User*>& holders = m_byNetId[netId];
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
    if (it->isEmpty())
        m_byNetId.erase(it);
}

UsersClass::UserPtr UsersClass::AddObj(const QString& key)
{
    auto user = std::make_shared<User>();
    user->Username = key;
    if (!m_users.add(user, key))
        return nullptr;
    link(*user);
    return user;
}

UsersClass::UserPtr UsersClass::Add(const QString& username, const QString& password, qint16 netId,
                                    const QString& key)
{
    auto user = std::make_shared<User>();
    user->Username = username;
    user->Password = password;
    user->NetID = netId;
    if (!m_users.add(user, key))
        return nullptr;
    link(*user);
    return user;
}

UsersClass::UserPtr UsersClass::Item(const QString& key) const
{
    const UserPtr* found = m_users.find(key);
    return found ? *found : nullptr;
}

UsersClass::UserPtr UsersClass::Item(int position) const
{
    return position >= 1 && position <= m_users.count() ? m_users.at(position) : nullptr;
}

bool UsersClass::Remove(const QString& key)
{
    const UserPtr user = Item(key);
    if (!user)
        return false;
    unlink(*user);
    return m_users.remove(key);
}

bool UsersClass::Remove(int position)
{
    const UserPtr user = Item(position);
    if (!user)
        return false;
    unlink(*user);
    return m_users.removeAt(position);
}

QList<UsersClass::UserPtr> UsersClass::NewEnum() const
{
    QList<UserPtr> users;
    users.reserve(m_users.count());
    for (const auto& entry : m_users)
        users.append(entry.item);
    return users;
}

QString UsersClass::UserKeyByIndex(qint16 index) const
{
    return UserWithNetID(index) ? QString::number(index) : QString();
}

User* UsersClass::UserWithNetID(qint16 index) const
{
    if (index != 0) {
        const auto it = m_byNetId.constFind(index);
        return it == m_byNetId.constEnd() ? nullptr : it->constLast();
    }
    for (int position = m_users.count(); position >= 1; --position) {
        if (m_users.at(position)->NetID == 0)
            return m_users.at(position).get();
    }
    return nullptr;
}

bool UsersClass::UserExists(const QString& name) const
{
    // The key is checked too, so that false really means the name is free as a key.
    return m_users.contains(name) || std::any_of(m_users.begin(), m_users.end(), [&name](const auto& entry) {
               return entry.item->Username.compare(name, Qt::CaseInsensitive) == 0;
           });
}

qint16 UsersClass::ConnectedCount() const
{
    return clampedCount(m_connected);
}

QString UsersClass::ConnectedUsers() const
{
    QStringList names;
    for (const auto& entry : m_users) {
        if (entry.item->IsConnected())
            names.append(entry.item->Username);
    }
    return names.join(QLatin1Char(','));
}

bool UsersClass::WriteUserFile(const QString& path, const QString& dataRoot)
{
    const QString target = path.isEmpty() ? dataRoot + QStringLiteral("/Users.txt") : path;
    const UserPtr defaultUser = Item(QStringLiteral("Default"));
    QString text;
    for (const auto& entry : m_users) {
        User& user = *entry.item;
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
    file.write(qm::toAnsi(text));
    return file.commit();
}

void UsersClass::AddTestAuth(const QString& userKey, const QString& testId)
{
    const UserPtr user = Item(userKey);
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
    if (UserAuthChanged)
        UserAuthChanged(user);
}

qint16 UsersClass::AdminListenCount() const
{
    return clampedCount(std::count_if(m_users.begin(), m_users.end(), [](const auto& entry) {
        return !entry.item->AdminTestListen.isEmpty();
    }));
}

QString UsersClass::GuestKey(qint16 netId)
{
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
    return user && user->IsGuest ? user : nullptr;
}

bool UsersClass::RemoveGuest(qint16 netId)
{
    return GuestOf(netId) && Remove(GuestKey(netId));
}
