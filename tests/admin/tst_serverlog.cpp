#include "admin/ServerLog.h"
#include "server/console/ServerConsole.h"
#include "server/protocol/RegionalDateTime.h"
#include "storage/LogFunctions.h"
#include "storage/QlmDB.h"
#include "support/ConsoleFixture.h"
#include "support/MsgBoxScript.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

void addEntry(const QString& date, const QString& user, const QString& category, const QString& entry)
{
    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO ServerLog ([Date], [User], Catagory, Entry) VALUES (?, ?, ?, ?)"),
                      {date, user, category, entry});
}

QString stamp(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// "key user entry" per row, top first.
QStringList rows(const QTreeWidget* log)
{
    QStringList out;
    for (int i = 0; i < log->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = log->topLevelItem(i);
        out.append(row->text(ServerLog::ColID) + u' ' + row->text(ServerLog::ColUser) + u' '
                   + row->text(ServerLog::ColEntry));
    }
    return out;
}

} // namespace

class TestServerLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void readListsNewestFirstAndKeepsNumbering();
    void emptyLogAndSearchWithoutResults();
    void searchByCriteria_data();
    void searchByCriteria();
    void customFilterFollowsCategory();
    void liveEntriesAndFlag();
    void clearLog();

private:
    std::unique_ptr<ConsoleFixture> m_f;
    QPointer<ServerLog> m_window;
    MsgBoxScript m_boxes;
};

void TestServerLog::init()
{
    m_f = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_f->error().isEmpty(), qPrintable(m_f->error()));
    m_window = new ServerLog(m_f->console());
}

void TestServerLog::cleanup()
{
    delete m_window.data();
    m_f.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

void TestServerLog::readListsNewestFirstAndKeepsNumbering()
{
    const QDateTime now = QDateTime::currentDateTime();
    addEntry(stamp(now.addSecs(-30)), QStringLiteral("Anna"), QStringLiteral("Logon/Logoff"), QStringLiteral("a"));
    addEntry(stamp(now.addSecs(-20)), QStringLiteral("Ben"), QStringLiteral("Logon/Logoff"), QStringLiteral("b"));
    addEntry(stamp(now.addSecs(-10)), QStringLiteral("Cy"), QStringLiteral("Logon/Logoff"), QStringLiteral("c"));
    m_window->LoadLog();
    QCOMPARE(rows(m_window->Log), (QStringList{"log2 Cy c", "log1 Ben b", "log0 Anna a"}));
    QCOMPARE(m_window->Log->currentItem(), m_window->Log->topLevelItem(0));
    QVERIFY(m_window->Log->isVisible() && !m_window->Label1->isVisible());
    const QDateTime newest = QDateTime::fromString(stamp(now.addSecs(-10)), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(m_window->Log->topLevelItem(0)->text(ServerLog::ColDate), RegionalDateTime::ToText(newest));
    QTest::mouseClick(m_window->Refresh, Qt::LeftButton);
    QCOMPARE(rows(m_window->Log), (QStringList{"log5 Cy c", "log4 Ben b", "log3 Anna a"}));
}

void TestServerLog::emptyLogAndSearchWithoutResults()
{
    m_window->LoadLog();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(m_window->Log->topLevelItemCount(), 0);
    // The window keeps its size while the box is up.
    const QSize size = m_window->size();
    QSize sizeWhileShown;
    m_boxes.expect(QStringLiteral("No Results Found!"), qm::MsgResult::Ok, [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        sizeWhileShown = m_window->size();
    });
    QTest::mouseClick(m_window->Search, Qt::LeftButton);
    QCOMPARE(sizeWhileShown, size);
    QCOMPARE(m_boxes.shown().last().title, QStringLiteral("Quillmere"));
    QVERIFY(m_window->Search->isEnabled());
    QVERIFY(!m_window->LiveUpdates->isChecked());
    QVERIFY(m_f->console().LogViewerFlag());
}

void TestServerLog::searchByCriteria_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("custom");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("everything in range") << QString() << QString() << QString()
                                         << QStringList{"Cy on'x", "Ben User has completed test `T10`.",
                                                        "Anna User has completed test `T1`."};
    QTest::newRow("test finish T1") << QStringLiteral("Test Finish") << QStringLiteral("T1") << QString()
                                    << QStringList{"Ben User has completed test `T10`.",
                                                   "Anna User has completed test `T1`."};
    QTest::newRow("user") << QString() << QString() << QStringLiteral("be")
                          << QStringList{"Ben User has completed test `T10`."};
    QTest::newRow("quote in pattern") << QString() << QStringLiteral("on'x") << QString()
                                      << QStringList{"Cy on'x"};
}

void TestServerLog::searchByCriteria()
{
    QFETCH(QString, category);
    QFETCH(QString, custom);
    QFETCH(QString, user);
    QFETCH(QStringList, expected);
    const QDateTime start(QDate::currentDate().addDays(-14), QTime(0, 1, 1));
    // Just before the default start: outside.
    addEntry(stamp(QDateTime(start.date(), QTime(0, 0, 30))), QStringLiteral("Old"), QStringLiteral("Test Finish"),
             QStringLiteral("User has completed test `T1`."));
    addEntry(stamp(start), QStringLiteral("Anna"), QStringLiteral("Test Finish"),
             QStringLiteral("User has completed test `T1`."));
    addEntry(stamp(QDateTime::currentDateTime().addSecs(-60)), QStringLiteral("Ben"), QStringLiteral("Test Finish"),
             QStringLiteral("User has completed test `T10`."));
    addEntry(stamp(QDateTime::currentDateTime().addSecs(-5)), QStringLiteral("Cy"), QStringLiteral("Logon/Logoff"),
             QStringLiteral("on'x"));
    m_f->addTest(QStringLiteral("T1"), QStringLiteral("One"));
    m_window->LoadLog();
    m_window->Catagory->setEditText(category);
    m_window->Custom1->setEditText(custom);
    m_window->sUser->setText(user);
    QTest::mouseClick(m_window->Search, Qt::LeftButton);
    QStringList shown = rows(m_window->Log);
    for (QString& row : shown)
        row = row.section(u' ', 1);
    QCOMPARE(shown, expected);
}

void TestServerLog::customFilterFollowsCategory()
{
    m_f->addTest(QStringLiteral("T1"), QStringLiteral("One"));
    m_f->addTest(QStringLiteral("T2"), QStringLiteral("Two"));
    m_window->show();
    QVERIFY(!m_window->Custom1->isVisible());
    m_window->Catagory->setCurrentIndex(3);
    QCOMPARE(m_window->Custom1Label->text(), QStringLiteral("Test"));
    QVERIFY(m_window->Custom1->isVisible());
    QCOMPARE(m_window->Custom1->count(), 3);
    QCOMPARE(m_window->Custom1->itemText(2), QStringLiteral("T2"));
    m_window->Custom1->setEditText(QStringLiteral("T2"));
    m_window->Catagory->setEditText(QStringLiteral("Logon/Logoff"));
    QCOMPARE(m_window->Custom1Label->text(), QStringLiteral("Type"));
    QVERIFY(m_window->Custom1->currentText().isEmpty());
    QCOMPARE(m_window->Custom1->itemText(1), QStringLiteral("on"));
    m_window->Catagory->setEditText(QStringLiteral("my test"));
    QVERIFY(!m_window->Custom1->isVisible());
    m_window->Catagory->setEditText(QStringLiteral("my Test"));
    QVERIFY(m_window->Custom1->isVisible());
}

void TestServerLog::liveEntriesAndFlag()
{
    QVERIFY(m_f->console().LogViewerFlag());
    m_window->LoadLog();
    LogFunctions::WriteLogEntry(m_f->console(), QStringLiteral("Test Finish"), QStringLiteral("Anna"),
                                QStringLiteral("User has completed test 'T1'."));
    QCOMPARE(rows(m_window->Log), (QStringList{"log0 Anna User has completed test `T1`."}));
    m_window->LiveUpdates->setChecked(false);
    LogFunctions::WriteLogEntry(m_f->console(), QStringLiteral("Test Finish"), QStringLiteral("Ben"), QStringLiteral("x"));
    QCOMPARE(m_window->Log->topLevelItemCount(), 1);
    m_window->close();
    QVERIFY(!m_f->console().LogViewerFlag());
}

void TestServerLog::clearLog()
{
    addEntry(stamp(QDateTime::currentDateTime()), QStringLiteral("Anna"), QStringLiteral("Logon/Logoff"),
             QStringLiteral("a"));
    m_window->LoadLog();
    QTest::mouseClick(m_window->ClearLog, Qt::LeftButton);
    QCOMPARE(m_window->Log->topLevelItemCount(), 0);
    auto count = QlmDB::OpenQuery(QStringLiteral("SELECT count(*) FROM ServerLog"));
    QCOMPARE(count->Number(0), 0);
    m_window->AppendLog(QStringLiteral("Logon/Logoff"), QStringLiteral("Ben"), QStringLiteral("b"));
    QCOMPARE(rows(m_window->Log), (QStringList{"log1 Ben b"}));
}

QTEST_MAIN(TestServerLog)
#include "tst_serverlog.moc"
