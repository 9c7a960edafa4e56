#include "admin/ReadGate.h"
#include "admin/ServerLog.h"
#include "admin/ServerLogModel.h"
#include "server/console/ServerConsole.h"
#include "storage/LogFunctions.h"
#include "storage/QlmDB.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

// A clear of this many rows takes the database many slices.
constexpr int ManyRows = 100000;
constexpr int ClearTimeoutMs = 60000;

// count rows in one statement, row i (from 1) by user "U<i>" with entry "e<i>", an hour ago.
void addEntries(int count)
{
    QlmDB::ExecuteSQL(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO ServerLog ([Date], [User], Catagory, Entry) "
            "SELECT datetime('now', 'localtime', '-1 hours'), 'U' || i, 'Logon/Logoff', 'e' || i FROM n"),
        {count});
}

qint64 storedRows()
{
    const auto count = QlmDB::OpenQuery(QStringLiteral("SELECT count(*) FROM ServerLog"));
    return count ? count->Number(0) : -1;
}

// "user entry" of the viewer's rows, top first.
QStringList shown(const ServerLog& window)
{
    QStringList out;
    for (int row = 0; row < window.Rows().rowCount(); ++row)
        out.append(window.Rows().index(row, ServerLogModel::ColUser).data().toString() + u' ' +
                   window.Rows().index(row, ServerLogModel::ColEntry).data().toString());
    return out;
}

} // namespace

class TestClearLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void clientsAreServedWhileTheLogIsCleared_data();
    void clientsAreServedWhileTheLogIsCleared();
    void entriesWrittenDuringTheClearStay_data();
    void entriesWrittenDuringTheClearStay();
    void theCloseFinishesTheClear();

private:
    void openViewer();

    std::unique_ptr<ConsoleFixture> m_f;
    QPointer<ServerLog> m_window;
    MsgBoxScript m_boxes;
};

void TestClearLog::init()
{
    m_f = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_f->error().isEmpty(), qPrintable(m_f->error()));
    m_window = new ServerLog(m_f->console());
}

void TestClearLog::cleanup()
{
    ReadGate::Set(nullptr);
    delete m_window.data();
    m_f.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

void TestClearLog::openViewer()
{
    m_window->LoadLog();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->IsReading(), ClearTimeoutMs);
}

void TestClearLog::clientsAreServedWhileTheLogIsCleared_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("many rows") << ManyRows;
    QTest::newRow("twice as many") << 2 * ManyRows;
}

// A "NOOP" that came just before the click on "Clear Log" is answered while the rows still go:
// the click does not hold the clients up for the whole delete. The list is empty at once.
void TestClearLog::clientsAreServedWhileTheLogIsCleared()
{
    QFETCH(int, count);
    addEntries(count);
    const std::unique_ptr<LoopbackClient> client = m_f->guest();
    QVERIFY(client);
    openViewer();
    QCOMPARE(m_window->Rows().rowCount(), count);

    client->send(QStringLiteral("NOOP"));
    QTest::mouseClick(m_window->ClearLog, Qt::LeftButton);
    QCOMPARE(m_window->Rows().rowCount(), 0);
    QCOMPARE(client->nextRequest(), QStringLiteral("NOOP->OK"));
    const qint64 left = storedRows();
    QVERIFY2(left > 0, qPrintable(QString::number(left)));
    QTRY_COMPARE_WITH_TIMEOUT(storedRows(), 0, ClearTimeoutMs);
    QCOMPARE(m_window->Rows().rowCount(), 0);
}

void TestClearLog::entriesWrittenDuringTheClearStay_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("list followed live") << "";
    QTest::newRow("read again with Refresh") << "Refresh";
    QTest::newRow("searched for them") << "Search";
}

// Entries the log writer stores while "Clear Log" goes stay, in the table and in the viewer, and
// a read begun meanwhile lists none of the rows still to go.
void TestClearLog::entriesWrittenDuringTheClearStay()
{
    QFETCH(QString, then);
    addEntries(ManyRows);
    openViewer();
    QTest::mouseClick(m_window->ClearLog, Qt::LeftButton);
    for (const char* user : {"Ann", "Ben"})
        LogFunctions::WriteLogEntry(m_f->console(), QStringLiteral("Logon/Logoff"), QString::fromLatin1(user),
                                    QStringLiteral("came"));
    QVERIFY(storedRows() > 2);
    if (!then.isEmpty()) {
        // The read takes its snapshot while most rows are still to go.
        const auto gate = std::make_shared<ReadGate>();
        ReadGate::Set(gate);
        if (then == QStringLiteral("Search")) {
            m_window->EndDate->setDateTime(QDateTime::currentDateTime().addSecs(3600));
            QTest::mouseClick(m_window->Search, Qt::LeftButton);
        } else {
            QTest::mouseClick(m_window->Refresh, Qt::LeftButton);
        }
        QVERIFY(gate->waitForReader());
        QVERIFY(storedRows() > ManyRows / 2);
        gate->letGo(ManyRows);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->IsReading(), ClearTimeoutMs);
    QTRY_COMPARE(shown(*m_window), (QStringList{"Ben came", "Ann came"}));
    QTRY_COMPARE_WITH_TIMEOUT(storedRows(), 2, ClearTimeoutMs);
    QCOMPARE(m_f->logRows(), (QStringList{"Ann|Logon/Logoff|came", "Ben|Logon/Logoff|came"}));
    QCOMPARE(shown(*m_window), (QStringList{"Ben came", "Ann came"}));
}

// The database's close, at the program's end, deletes what a clear under way had left.
void TestClearLog::theCloseFinishesTheClear()
{
    addEntries(ManyRows);
    openViewer();
    QTest::mouseClick(m_window->ClearLog, Qt::LeftButton);
    LogFunctions::WriteLogEntry(m_f->console(), QStringLiteral("Logon/Logoff"), QStringLiteral("Ann"),
                                QStringLiteral("came"));
    QVERIFY(storedRows() > 1);
    delete m_window.data();
    QlmDB::CloseDatabase();
    QString error;
    QVERIFY2(QlmDB::OpenDatabase(m_f->root().path(), &error), qPrintable(error));
    QCOMPARE(m_f->logRows(), QStringList{"Ann|Logon/Logoff|came"});
    // Nothing of the clear is left to run once the database is open again.
    QCoreApplication::processEvents();
    QCOMPARE(m_f->logRows(), QStringList{"Ann|Logon/Logoff|came"});
}

QTEST_MAIN(TestClearLog)
#include "tst_clearlog.moc"
