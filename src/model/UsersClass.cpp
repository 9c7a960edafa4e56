#include "model/UsersClass.h"

#include "platform/AnsiText.h"

#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <limits>

namespace {

qint16 clampedCount(qsizetype count)
{
    return qint16(std::min<qsizetype>(count, std::numeric_limits<qint16>::max()));
}

} // namespace

UsersClass::UserPtr UsersClass::AddObj(const QString& key)
{
    auto user = std::make_shared<User>();
    user->Username = key;
    return m_users.add(user, key) ? user : nullptr;
}

UsersClass::UserPtr UsersClass::Add(const QString& username, const QString& password, qint16 netId,
                                    const QString& key)
{
    auto user = std::make_shared<User>();
    user->Username = username;
    user->Password = password;
    user->NetID = netId;
    return m_users.add(user, key) ? user : nullptr;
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
    return m_users.remove(key);
}

bool UsersClass::Remove(int position)
{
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
    const bool used = std::any_of(m_users.begin(), m_users.end(),
                                  [index](const auto& entry) { return entry.item->NetID == index; });
    return used ? QString::number(index) : QString();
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
    return clampedCount(std::count_if(m_users.begin(), m_users.end(),
                                      [](const auto& entry) { return entry.item->IsConnected(); }));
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
