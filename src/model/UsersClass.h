#pragma once

#include "model/User.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>

// The user directory: users in insertion order under keys that ignore letter case. It owns
// its users; a removed user lives on only in the shared pointers callers still hold. A user is
// found by key, by name, by connection index and by the test it takes or monitors at once,
// and added or removed without moving the others, however many users the directory holds. A
// user's Username stays as it was added while the directory holds the user.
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
    // Counted from 1 in directory order; it walks the users before that place.
    UserPtr Item(int position) const;
    int Count() const { return int(m_users.size()); }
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
    // The users that monitor a test, counted as they start and stop.
    qint16 AdminListenCount() const;
    // The users whose field holds exactly this text (letter case counting), in directory order.
    QList<UserPtr> UsersWith(IndexedText::Field field, const QString& text) const;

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
    friend class IndexedText;
    friend class NetIndex;
    friend class User;
    // Adds the user under key; false when the key is taken.
    bool insert(const UserPtr& user, const QString& key);
    void erase(const UserPtr& user);
    void link(User& user);
    void unlink(User& user);
    // Takes over the users of other, which is left empty.
    void takeUsers(UsersClass& other);
    // Leaves every user unlinked.
    void releaseUsers();
    // Files the user under its NetID, or takes it out, in the map below.
    void index(User& user);
    void deindex(User& user);
    // Files the user under the field's text, or takes it out, in the index of that field.
    void indexText(User& user, const IndexedText& field);
    void deindexText(User& user, const IndexedText& field);

    static QString fold(const QString& text) { return text.toCaseFolded(); }

    // The users by their place in the directory's order.
    std::map<quint64, UserPtr> m_users;
    // The place of each key, folded to one letter case.
    QHash<QString, quint64> m_byKey;
    // How many users hold each name, folded to one letter case.
    QHash<QString, qsizetype> m_names;
    // The users holding each NetID but 0, each list in directory order.
    QHash<qint16, QList<User*>> m_byNetId;
    // For each indexed field, the users holding each text but the empty one, by place.
    std::array<QHash<QString, std::map<quint64, User*>>, IndexedText::FieldCount> m_byText;
    quint64 m_added = 0;
    // The users whose IsConnected is set, kept by User::SetIsConnected.
    qsizetype m_connected = 0;
    // The users that monitor a test.
    qsizetype m_monitoring = 0;
};
