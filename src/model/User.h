#pragma once

#include "model/Questions.h"
#include "model/UserWindow.h"
#include "model/WindowRef.h"

#include <QString>

#include <memory>

// One account of the server with the live state of the client connection logged on as it.
// Users live in a UsersClass; hold them as std::shared_ptr or find them again by name.
class User {
public:
    // The monitoring record: six fields, each followed by the delimiter.
    QString CurSessionString(const QString& delimiter) const;

    QString AdminTestListen;
    QString CurComputer;
    qint16 NoOfScores = 0;
    QString QNumb;
    QString LastAction;
    // The live session set: made with the user and never replaced.
    const std::shared_ptr<Questions> QuizDat = std::make_shared<Questions>();
    QString Group;
    QString CurTest;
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
    qint16 NetID = 0;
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
    bool m_isConnected = false;
};
