#pragma once

#include "model/User.h"
#include "platform/KeyedCollection.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The user directory: users in insertion order under keys that ignore letter case. It owns
// its users; a removed user lives on only in the shared pointers callers still hold.
class UsersClass {
public:
    using UserPtr = std::shared_ptr<User>;

    UsersClass() = default;
    ~UsersClass();
    // Users belong to one directory: a directory moves, it is never copied.
    UsersClass(const UsersClass&) = delete;
    UsersClass& operator=(const UsersClass&) = delete;
    UsersClass(UsersClass&& other) noexcept;
    UsersClass& operator=(UsersClass&& other) noexcept;

    // A new user named key, stored under key; null when the key is taken.
    UserPtr AddObj(const QString& key);
    // A new user with these fields, under key (no key when empty); null when the key is taken.
    UserPtr Add(const QString& username, const QString& password, qint16 netId, const QString& key);
    // Null when absent.
    UserPtr Item(const QString& key) const;
    UserPtr Item(int position) const;
    int Count() const { return m_users.count(); }
    bool Remove(const QString& key);
    bool Remove(int position);
    // The users in directory order (a snapshot, safe to hold across removals).
    QList<UserPtr> NewEnum() const;

    // The index as decimal text when some user's NetID equals it, else empty. This is not a
    // user name.
    QString UserKeyByIndex(qint16 index) const;
    // The last user in directory order whose NetID is the index, or null; found at once for
    // every index but 0, which most users hold. The pointer is for the moment only.
    User* UserWithNetID(qint16 index) const;
    // Letter case ignored, as for the keys.
    bool UserExists(const QString& name) const;
    qint16 ConnectedCount() const;
    QString ConnectedUsers() const;
    // Writes "Username|Password|AllowedTests|Group" per non-guest user, CR LF ended, replacing
    // the file in one step. An empty path means dataRoot + "/Users.txt".
    bool WriteUserFile(const QString& path, const QString& dataRoot = {});
    void AddTestAuth(const QString& userKey, const QString& testId);
    void RemoveTestAuth(const QString& userKey, const QString& testId);
    qint16 AdminListenCount() const;

    // Raised by AddTestAuth and RemoveTestAuth with the user they changed.
    std::function<void(const UserPtr&)> UserAuthChanged;

    // Guest records: "Guest" and the connection index. A record of that name counts as the
    // connection's guest only when its IsGuest is set, so a real account of such a name is
    // never taken for one, nor removed as one.
    static QString GuestKey(qint16 netId);
    // True for "Guest" followed by digits (any letter case), a name new accounts must not take.
    static bool IsGuestName(const QString& name);
    // The connection's guest record, or null.
    UserPtr GuestOf(qint16 netId) const;
    // Removes the connection's guest record, if there is one.
    bool RemoveGuest(qint16 netId);

private:
    friend class NetIndex;
    friend class User;
    void link(User& user);
    void unlink(User& user);
    // Takes over the users of other, which is left empty.
    void takeUsers(UsersClass& other);
    // Leaves every user unlinked.
    void releaseUsers();
    // Files the user under its NetID, or takes it out, in the map below.
    void index(User& user);
    void deindex(User& user);

    qm::KeyedCollection<UserPtr> m_users;
    // The users holding each NetID but 0, each list in directory order.
    QHash<qint16, QList<User*>> m_byNetId;
    quint64 m_added = 0;
    // The users whose IsConnected is set, kept by User::SetIsConnected.
    qsizetype m_connected = 0;
};
