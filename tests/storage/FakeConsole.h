/*
 * Stands in for ConsoleLink in storage tests. Each override records its call in a public field
 * instead of reaching a console, so a test passes it to storage code and then reads users,
 * testIds, testNames, balloons and appended to see what was asked. A test sets viewerOpen
 * beforehand to choose what LogViewerFlag reports.
 */
#pragma once

#include "model/UsersClass.h"
#include "storage/ConsoleLink.h"

#include <QList>
#include <QMap>
#include <QStringList>

// The console as storage sees it, recording what storage asks of it.
class FakeConsole : public ConsoleLink {
public:
    struct Balloon {
        QString message;
        QString title;
        int icon = 0;
    };

    UsersClass users;
    int replacements = 0;
    // Keeps call order and every repeat, while testNames keeps one name per id, the last one
    // added.
    QStringList testIds;
    QMap<QString, QString> testNames;
    QList<Balloon> balloons;
    bool viewerOpen = false;
    QList<QStringList> appended;

    UsersClass& UserData() override { return users; }
    UsersClass& ReplaceUserData() override
    {
        ++replacements;
        users = UsersClass();
        return users;
    }
    bool TestsListHasRow(const QString& testId) const override { return testNames.contains(testId); }
    void AddTestsListRow(const QString& testId, const QString& testName) override
    {
        testIds.append(testId);
        testNames.insert(testId, testName);
    }
    QString TestsListName(const QString& testId) const override { return testNames.value(testId); }
    void PopupBalloon(const QString& message, const QString& title, int icon) override
    {
        balloons.append({message, title, icon});
    }
    bool LogViewerFlag() const override { return viewerOpen; }
    void AppendLog(const QString& category, const QString& user, const QString& entry) override
    {
        appended.append({category, user, entry});
    }
};
