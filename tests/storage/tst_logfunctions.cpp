/*
 * Exercises LogFunctions::WriteLogEntry against a fresh database in each test. Each entry becomes
 * one ServerLog row with the apostrophes in its text turned into grave accents. It is passed to
 * the console's log only while the viewer flag is set. A failed insert is reported through a
 * console balloon rather than a message box. The QlmDB error flag is taken in init and checked
 * afterwards, so each test sees only its own failures.
 */
#include "FakeConsole.h"

#include "storage/LogFunctions.h"
#include "storage/QlmDB.h"
#include "support/MsgBoxScript.h"
#include "support/TempDataRoot.h"

#include <QDateTime>
#include <QTest>

#include <memory>

class tst_logfunctions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void entriesAreStoredWithGraveAccents_data();
    void entriesAreStoredWithGraveAccents();
    void viewerGetsEntriesOnlyWhileFlagged();
    void failedInsertShowsBalloonNotBox();
    void staleFailureIsNotBlamedOnTheLog();
    void logFileIsOnlyKept();

private:
    MsgBoxScript m_boxes;
    std::unique_ptr<TempDataRoot> m_root;
    FakeConsole m_console;
};

void tst_logfunctions::init()
{
    // Taking the flag here clears any failure left by an earlier test, which would otherwise upset
    // the later TakeErrorFlag checks.
    QlmDB::TakeErrorFlag();
    m_root = std::make_unique<TempDataRoot>();
    QVERIFY2(m_root->openDatabase(), qPrintable(m_root->error()));
    // A fresh FakeConsole drops the balloons, log lines and viewer flag recorded by the previous
    // test.
    m_console = FakeConsole();
}

void tst_logfunctions::cleanup()
{
    m_root.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

void tst_logfunctions::entriesAreStoredWithGraveAccents_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("entry");
    // The expected entry text in ServerLog. Only the entry has its apostrophes replaced, since
    // user and category are compared unchanged, so O'Brien and Test's are stored as given.
    QTest::addColumn<QString>("stored");
    QTest::newRow("logon") << "Logon/Logoff"
                           << "Ann" << LogFunctions::LoggedOn << "User has logged on.";
    QTest::newRow("test start") << "Test Start"
                                << "Ann" << LogFunctions::TestEntry(LogFunctions::StartedTest, "T1")
                                << "user has started test `T1`.";
    QTest::newRow("test finish") << "Test Finish"
                                 << "O'Brien" << LogFunctions::TestEntry(LogFunctions::CompletedTest, "T1")
                                 << "User has completed test `T1`.";
    QTest::newRow("session saved") << "Test Session"
                                   << "Ann" << LogFunctions::TestEntry(LogFunctions::SessionSaved, "it's")
                                   << "Session saved for test `it`s`.";
    QTest::newRow("session retrieved")
        << "Test's"
        << "Ann" << LogFunctions::TestEntry(LogFunctions::SessionRetrieved, "T2")
        << "Session retrieved for test `T2`.";
}

void tst_logfunctions::entriesAreStoredWithGraveAccents()
{
    QFETCH(QString, category);
    QFETCH(QString, user);
    QFETCH(QString, entry);
    QFETCH(QString, stored);
    const QString before =
        QDateTime::currentDateTime().addSecs(-2).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    LogFunctions::WriteLogEntry(m_console, category, user, entry);
    const auto rows = QlmDB::OpenQuery(QStringLiteral("SELECT * FROM ServerLog"));
    QVERIFY(rows && rows->RecordCount() == 1);
    QCOMPARE(rows->Number(0), 1);
    // The timestamp format is fixed width, so comparing the strings orders them as times. Starting
    // two seconds back keeps the check from failing when the insert lands on a neighbouring
    // second.
    QVERIFY2(rows->Text(1) >= before, qPrintable(rows->Text(1)));
    QCOMPARE(rows->Text(2), user);
    QCOMPARE(rows->Text(3), category);
    QCOMPARE(rows->Text(4), stored);
    QVERIFY(m_console.balloons.isEmpty());
    QVERIFY(m_console.appended.isEmpty());
}

void tst_logfunctions::viewerGetsEntriesOnlyWhileFlagged()
{
    m_console.viewerOpen = true;
    LogFunctions::WriteLogEntry(m_console, QStringLiteral("Test Finish"), QStringLiteral("Ann"),
                                LogFunctions::TestEntry(LogFunctions::CompletedTest, QStringLiteral("T1")));
    m_console.viewerOpen = false;
    LogFunctions::WriteLogEntry(m_console, QStringLiteral("Logon/Logoff"), QStringLiteral("Ann"),
                                QLatin1String(LogFunctions::LoggedOff));
    // Only the first entry, written while viewerOpen was true, reached the console's log, yet both
    // entries were stored.
    QCOMPARE(m_console.appended, (QList<QStringList>{{QStringLiteral("Test Finish"), QStringLiteral("Ann"),
                                                      QStringLiteral("User has completed test `T1`.")}}));
    QCOMPARE(QlmDB::OpenQuery(QStringLiteral("SELECT * FROM ServerLog"))->RecordCount(), 2);
}

void tst_logfunctions::failedInsertShowsBalloonNotBox()
{
    // Dropping the table makes the insert fail, which is the path under test.
    QlmDB::ExecuteSQL(QStringLiteral("DROP TABLE ServerLog"));
    m_console.viewerOpen = true;
    LogFunctions::WriteLogEntry(m_console, QStringLiteral("Logon/Logoff"), QStringLiteral("O'Brien"),
                                QStringLiteral("User's entry"));
    QVERIFY(m_boxes.shown().isEmpty());
    QCOMPARE(m_console.balloons.size(), 1);
    const FakeConsole::Balloon& balloon = m_console.balloons[0];
    QCOMPARE(balloon.title, QStringLiteral("SQL Failure:"));
    // The message quotes the failing INSERT with the user and category as given, and the entry
    // with its apostrophe already turned into a grave accent.
    QCOMPARE(balloon.icon, 3);
    QCOMPARE(balloon.message,
             QStringLiteral("DB SQL Statement Failed!\r\nFailed while creating a log entry. SQL "
                            "Statement:\r\nINSERT INTO ServerLog (User, Catagory, Entry) VALUES "
                            "('O'Brien', 'Logon/Logoff', 'User`s entry')"));
    // The entry still reaches the viewer, and the flag was taken.
    QCOMPARE(m_console.appended.size(), 1);
    QVERIFY(!QlmDB::TakeErrorFlag());
    // The suppression ended with the failed insert.
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM ServerLog"));
    // A later failing statement shows a message box again. Clearing the script keeps cleanup from
    // rejecting that expected box.
    QCOMPARE(m_boxes.shown().size(), 1);
    m_boxes.clear();
    QVERIFY(QlmDB::TakeErrorFlag());
}

void tst_logfunctions::staleFailureIsNotBlamedOnTheLog()
{
    LogFunctions::SuppressDBErrorBox();
    // This failure happens before the log entry is written and raises the error flag. The write
    // that follows must not take it for its own failure: no balloon appears, the row is stored,
    // and the flag is clear afterwards.
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM NoSuchTable"));
    LogFunctions::WriteLogEntry(m_console, QStringLiteral("Logon/Logoff"), QStringLiteral("Ann"),
                                QLatin1String(LogFunctions::LoggedOn));
    QVERIFY(m_console.balloons.isEmpty());
    QCOMPARE(QlmDB::OpenQuery(QStringLiteral("SELECT * FROM ServerLog"))->RecordCount(), 1);
    QVERIFY(!QlmDB::TakeErrorFlag());
}

void tst_logfunctions::logFileIsOnlyKept()
{
    LogFunctions::SetLogFile(m_root->filePath(QStringLiteral("Logs/ServerLog.txt")));
    LogFunctions::WriteLogEntry(m_console, QStringLiteral("Logon/Logoff"), QStringLiteral("Ann"),
                                QLatin1String(LogFunctions::LoggedOn));
    QCOMPARE(LogFunctions::LogFile(), m_root->filePath(QStringLiteral("Logs/ServerLog.txt")));
    // Setting the log file only records the path: writing an entry creates no file there.
    QVERIFY(!QFile::exists(LogFunctions::LogFile()));
}

QTEST_MAIN(tst_logfunctions)
#include "tst_logfunctions.moc"
