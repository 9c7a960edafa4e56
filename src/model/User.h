#pragma once

#include "model/Questions.h"
#include "model/UserWindow.h"
#include "model/WindowRef.h"

#include <QString>

#include <memory>

class User;
class UsersClass;

// A user's connection index. It reads and assigns like the plain number; while the user is in
// a directory, every assignment also moves the user in that directory's index-to-user map, so
// the map always matches the field.
class NetIndex {
public:
    NetIndex() = default;
    NetIndex(qint16 value) : m_value(value) {}
    // A copy carries the number only: the link belongs to the user the directory holds.
    NetIndex(const NetIndex& other) : m_value(other.m_value) {}
    NetIndex& operator=(const NetIndex& other) { return *this = other.m_value; }
    NetIndex& operator=(qint16 value);
    operator qint16() const { return m_value; }

private:
    friend class UsersClass;
    qint16 m_value = 0;
    // The user whose field this is, while a directory holds that user.
    User* m_user = nullptr;
};

// A text field of a user that the directory indexes: the test a user takes and the test a user
// monitors, so that those who take or monitor a test are found without walking every user. It
// reads and assigns like the text; while the user is in a directory, every assignment also moves
// the user in that directory's index of the field.
class IndexedText {
public:
    enum Field { TakenTest, MonitoredTest, FieldCount };

    explicit IndexedText(Field field) : m_field(field) {}
    // A copy carries the text only: the link belongs to the user the directory holds.
    IndexedText(const IndexedText& other) : m_field(other.m_field), m_value(other.m_value) {}
    IndexedText& operator=(const IndexedText& other) { return *this = other.m_value; }
    IndexedText& operator=(const QString& value);
    operator const QString&() const { return m_value; }
    const QString& text() const { return m_value; }
    bool isEmpty() const { return m_value.isEmpty(); }
    void clear() { *this = QString(); }

private:
    friend class UsersClass;
    const Field m_field;
    QString m_value;
    // The user whose field this is, while a directory holds that user.
    User* m_user = nullptr;
};

// One account of the server with the live state of the client connection logged on as it.
// Users live in a UsersClass; hold them as std::shared_ptr or find them again by name.
class User {
public:
    // The monitoring record: six fields, each followed by the delimiter.
    QString CurSessionString(const QString& delimiter) const;

    IndexedText AdminTestListen{IndexedText::MonitoredTest};
    QString CurComputer;
    qint16 NoOfScores = 0;
    QString QNumb;
    QString LastAction;
    // The live session set: made with the user and never replaced.
    const std::shared_ptr<Questions> QuizDat = std::make_shared<Questions>();
    QString Group;
    IndexedText CurTest{IndexedText::TakenTest};
    QString CurQuestion;
    QString CurQuestionID;
    QString CurQuestionWeight;
    QString CurQuestionStatement;
    QString CurQuestionSelOption;
    bool CurQuestionIsCorrect = false;
    // The last test was scored and nothing of a new one has come since: only then may an
    // empty session delete the saved session file.
    bool TestFinished = false;
    // The user properties window showing this user; null once that window is gone.
    qm::WindowRef<UserWindow> UserWnd;
    bool IsEditing = false;
    bool IsGuest = false;
    NetIndex NetID;
    // Test IDs granted to this user alone, joined by ",".
    QString AllowedTests;
    // Always the stored form, never a password in clear.
    QString Password;
    QString Username;

    bool IsConnected() const { return m_isConnected; }
    // Clearing the flag also clears LastAction, QNumb and CurTest.
    void SetIsConnected(bool connected);

    void AddTest(const QString& testId);
    void RemoveTest(const QString& testId);
    bool IsTestAllowed(const QString& testId) const;

private:
    friend class IndexedText;
    friend class NetIndex;
    friend class UsersClass;
    bool m_isConnected = false;
    // The directory that holds the user, the user's place in its order and its key there. A copy
    // of the user is held by no directory.
    struct DirectoryLink {
        UsersClass* Directory = nullptr;
        quint64 Order = 0;
        QString Key;
        DirectoryLink() = default;
        DirectoryLink(const DirectoryLink&) {}
        DirectoryLink& operator=(const DirectoryLink&) { return *this; }
    };
    DirectoryLink m_link;
};
