/*
 * Checks DataRoot::InitDataRoot against the file system. A fresh root gets its folders, a database
 * closed to group and others in WAL mode, and a two-line Users.txt that the loading functions
 * accept. The tables carry their columns in a set order. An existing database stops initialisation
 * before any step is done, an existing Users.txt is left as it is, and a path blocked by a file
 * yields an error. Each test ends by closing the database and checking the scripted message boxes.
 */
#include "FakeConsole.h"

#include "model/Groups.h"
#include "platform/AnsiText.h"
#include "storage/DataRoot.h"
#include "storage/QlmDB.h"
#include "storage/TestDBFunctions.h"
#include "support/MsgBoxScript.h"
#include "support/TempDataRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class tst_dataroot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void makesARootTheServerAccepts();
    void columnsStandInTheirOrder();
    void refusesAnExistingDatabase();
    void keepsAnExistingUserFile();
    void reportsWhatItCannotMake();

private:
    MsgBoxScript m_boxes;
};

void tst_dataroot::cleanup()
{
    QlmDB::CloseDatabase();
    QUILL_VERIFY_BOXES(m_boxes);
}

void tst_dataroot::makesARootTheServerAccepts()
{
    QTemporaryDir temp;
    const QString root = temp.path() + QStringLiteral("/new/root");
    const DataRoot::InitResult result = DataRoot::InitDataRoot(root);
    QVERIFY2(result.ok, qPrintable(result.error));
    // A root made from nothing reports six completed steps in done.
    QCOMPARE(result.done.size(), 6);
    for (const QString& name : {QStringLiteral("Tests"), QStringLiteral("Sessions"), QStringLiteral("Logs")})
        QVERIFY(QFileInfo(root + u'/' + name).isDir());

    const QFileInfo database(QlmDB::DatabasePath(root));
    QVERIFY(database.isFile());
    // Masking out every group and other read or write bit must leave nothing, so only the owner's
    // bits can grant access to the database.
    QCOMPARE(database.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                       QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());

    // The start-up's test of a data root: a non-empty Users.txt.
    QStringList lines;
    QVERIFY(qm::readAnsiLines(root + QStringLiteral("/Users.txt"), lines));
    QCOMPARE(lines, (QStringList{QStringLiteral("Default|||"), QStringLiteral("Admin|||")}));

    QString error;
    // Opening the new database and running each loader shows the server could start on it: two
    // users, no tests, no groups and no raised error flag.
    QVERIFY2(QlmDB::OpenDatabase(root, &error), qPrintable(error));
    FakeConsole console;
    TestDBFunctions::LoadUsers(console);
    TestDBFunctions::LoadTestsList(console);
    TestDBFunctions::LoadScoreCounts(console);
    Groups groups;
    QVERIFY(TestDBFunctions::LoadGroups(groups).isEmpty());
    QCOMPARE(console.users.Count(), 2);
    QVERIFY(console.testIds.isEmpty());
    QVERIFY(!QlmDB::TakeErrorFlag());
    const auto mode = QlmDB::OpenQuery(QStringLiteral("PRAGMA journal_mode"));
    QCOMPARE(mode->Text(0), QStringLiteral("wal"));
}

void tst_dataroot::columnsStandInTheirOrder()
{
    TempDataRoot root;
    QVERIFY2(root.openDatabase(), qPrintable(root.error()));
    const QList<QPair<QString, QString>> tables = {
        {QStringLiteral("Users"), QStringLiteral("Username,Password,Group")},
        {QStringLiteral("Groups"), QStringLiteral("Group,Description,CanMonitor")},
        {QStringLiteral("Tests"), QStringLiteral("TestID,Name")},
        {QStringLiteral("TestPermissions"), QStringLiteral("TestID,Group")},
        {QStringLiteral("Scores"), QStringLiteral("ID,Date,User,TestID,Score,Score2,ScoreCustom")},
        {QStringLiteral("ServerLog"), QStringLiteral("ID,Date,User,Catagory,Entry")},
    };
    for (const auto& [table, columns] : tables) {
        QStringList names;
        for (auto rows = QlmDB::OpenQuery(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
             rows && !rows->IsEOF(); rows->MoveNext())
            names.append(rows->Text(0));
        QCOMPARE(names.join(u','), columns);
    }
}

void tst_dataroot::refusesAnExistingDatabase()
{
    TempDataRoot root;
    QVERIFY(root.isValid());
    QFile userFile(root.filePath(QStringLiteral("Users.txt")));
    QVERIFY(userFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    userFile.write("Kept|*||\r\n");
    userFile.close();
    QVERIFY(QDir(root.path()).rmdir(QStringLiteral("Logs")));
    // The size taken before the second run lets the test show the database was not rewritten.
    const qint64 size = QFileInfo(root.databasePath()).size();

    const DataRoot::InitResult again = DataRoot::InitDataRoot(root.path());
    QVERIFY(!again.ok);
    QVERIFY2(again.error.contains(root.databasePath()), qPrintable(again.error));
    QVERIFY(again.done.isEmpty());
    QCOMPARE(QFileInfo(root.databasePath()).size(), size);
    // Ten bytes is the length of the line written above: four letters, three bars and an asterisk,
    // then a carriage return and a newline.
    QCOMPARE(QFileInfo(root.filePath(QStringLiteral("Users.txt"))).size(), 10);
    // The removed Logs folder staying absent shows the refusal came before any folder was made.
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("Logs"))));
}

void tst_dataroot::keepsAnExistingUserFile()
{
    QTemporaryDir temp;
    QFile userFile(temp.filePath(QStringLiteral("Users.txt")));
    QVERIFY(userFile.open(QIODevice::WriteOnly));
    userFile.write("Kept|*||\r\n");
    userFile.close();
    const DataRoot::InitResult result = DataRoot::InitDataRoot(temp.path());
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(QFileInfo(QlmDB::DatabasePath(temp.path())).isFile());
    // A Users.txt already present without a database is no bar to initialisation, and it keeps its
    // ten bytes.
    QCOMPARE(QFileInfo(userFile).size(), 10);
}

void tst_dataroot::reportsWhatItCannotMake()
{
    QTemporaryDir temp;
    // A file stands where the folder should be.
    QFile blocker(temp.filePath(QStringLiteral("root")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // InitDataRoot is given the file's own path, so making the root folder there must fail and be
    // reported in error.
    const DataRoot::InitResult result = DataRoot::InitDataRoot(blocker.fileName());
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
}

QTEST_MAIN(tst_dataroot)
#include "tst_dataroot.moc"
