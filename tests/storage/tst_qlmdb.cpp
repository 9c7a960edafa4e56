#include "storage/LogFunctions.h"
#include "storage/QlmDB.h"
#include "support/MsgBoxScript.h"
#include "support/TempDataRoot.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

class tst_qlmdb : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void openRefusesMissingFile();
    void openRefusesBadFile_data();
    void openRefusesBadFile();
    void openUsesWal();

    void failureShowsBoxAndSetsFlag();
    void suppressCoversOneFailingCall();
    void suppressEndsWithSuccessfulCall();
    void flagStaysUntilTaken();
    void failingQueryReturnsNone();
    void callsFailWhileClosed();

    void valuesAreBoundNotSpliced();
    void nullTextIsStoredEmpty();
    void recordsetReadsNullsAsDefaults();
    void queryHoldsNoLock();

private:
    static QList<qm::MsgBoxRequest> takeBoxes(MsgBoxScript& script);
    static int count(const QString& sql, const QVariantList& params = {});

    MsgBoxScript m_boxes;
    std::unique_ptr<TempDataRoot> m_root;
};

void tst_qlmdb::init()
{
    QlmDB::TakeErrorFlag();
    m_root = std::make_unique<TempDataRoot>();
    QVERIFY2(m_root->isValid(), qPrintable(m_root->error()));
    QVERIFY2(m_root->openDatabase(), qPrintable(m_root->error()));
}

void tst_qlmdb::cleanup()
{
    m_root.reset();
    QUILL_VERIFY_BOXES(m_boxes);
}

QList<qm::MsgBoxRequest> tst_qlmdb::takeBoxes(MsgBoxScript& script)
{
    const QList<qm::MsgBoxRequest> shown = script.shown();
    script.clear();
    return shown;
}

int tst_qlmdb::count(const QString& sql, const QVariantList& params)
{
    const auto rows = QlmDB::OpenQuery(sql, params);
    return rows && !rows->IsEOF() ? int(rows->Number(0)) : -1;
}

void tst_qlmdb::openRefusesMissingFile()
{
    QVERIFY(QFile::remove(m_root->databasePath()));
    QString error;
    QVERIFY(!QlmDB::OpenDatabase(m_root->path(), &error));
    QVERIFY2(error.contains(m_root->databasePath()), qPrintable(error));
    QVERIFY(!QFile::exists(m_root->databasePath()));
    QVERIFY(!QlmDB::IsOpen());
    QVERIFY(!QlmDB::TakeErrorFlag());
}

void tst_qlmdb::openRefusesBadFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text file") << QByteArray("Username|Password\r\n").repeated(300);
    QTest::newRow("truncated header") << QByteArray("SQLite format 3");
}

void tst_qlmdb::openRefusesBadFile()
{
    QFETCH(QByteArray, content);
    QlmDB::CloseDatabase();
    QFile file(m_root->databasePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    QString error;
    QVERIFY(!QlmDB::OpenDatabase(m_root->path(), &error));
    QVERIFY2(error.contains(m_root->databasePath()), qPrintable(error));
    QVERIFY(!QlmDB::IsOpen());
}

void tst_qlmdb::openUsesWal()
{
    const auto rows = QlmDB::OpenQuery(QStringLiteral("PRAGMA journal_mode"));
    QVERIFY(rows && !rows->IsEOF());
    QCOMPARE(rows->Text(0), QStringLiteral("wal"));
}

void tst_qlmdb::failureShowsBoxAndSetsFlag()
{
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM NoSuchTable"));
    const auto boxes = takeBoxes(m_boxes);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("DB Query Error! ")), qPrintable(boxes[0].text));
    QVERIFY(boxes[0].text.contains(QStringLiteral("NoSuchTable")));
    QCOMPARE(boxes[0].buttons, qm::MsgButtons::Ok);
    QCOMPARE(boxes[0].icon, qm::MsgIcon::None);
    QCOMPARE(boxes[0].title, QStringLiteral("Quillmere"));
    QVERIFY(QlmDB::TakeErrorFlag());
    QVERIFY(!QlmDB::TakeErrorFlag());
}

void tst_qlmdb::suppressCoversOneFailingCall()
{
    LogFunctions::SuppressDBErrorBox();
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM NoSuchTable"));
    QVERIFY(m_boxes.shown().isEmpty());
    QVERIFY(QlmDB::TakeErrorFlag());

    QlmDB::RunSQL(QStringLiteral("DELETE FROM NoSuchTable"));
    QCOMPARE(takeBoxes(m_boxes).size(), 1);
    QVERIFY(QlmDB::TakeErrorFlag());
}

void tst_qlmdb::suppressEndsWithSuccessfulCall()
{
    LogFunctions::SuppressDBErrorBox();
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM Users"));
    QVERIFY(!QlmDB::TakeErrorFlag());
    QVERIFY(!QlmDB::OpenQuery(QStringLiteral("SELECT * FROM NoSuchTable")));
    QCOMPARE(takeBoxes(m_boxes).size(), 1);
    QVERIFY(QlmDB::TakeErrorFlag());
}

void tst_qlmdb::flagStaysUntilTaken()
{
    LogFunctions::SuppressDBErrorBox();
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM NoSuchTable"));
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM Users"));
    QVERIFY(QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Users")));
    QVERIFY(QlmDB::TakeErrorFlag());
    QVERIFY(!QlmDB::TakeErrorFlag());
}

void tst_qlmdb::failingQueryReturnsNone()
{
    LogFunctions::SuppressDBErrorBox();
    // Wrong number of values for the placeholders fails like any other error.
    QVERIFY(!QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Users WHERE Username = ?")));
    QVERIFY(QlmDB::TakeErrorFlag());
    const auto empty = QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Users"));
    QVERIFY(empty);
    QVERIFY(empty->IsBOF());
    QVERIFY(empty->IsEOF());
}

void tst_qlmdb::callsFailWhileClosed()
{
    QlmDB::CloseDatabase();
    LogFunctions::SuppressDBErrorBox();
    QVERIFY(!QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Users")));
    QVERIFY(QlmDB::TakeErrorFlag());
    QlmDB::ExecuteSQL(QStringLiteral("DELETE FROM Users"));
    QCOMPARE(takeBoxes(m_boxes).size(), 1);
    QVERIFY(QlmDB::TakeErrorFlag());
}

void tst_qlmdb::valuesAreBoundNotSpliced()
{
    const QString hostile = QStringLiteral("O'Brien'); DROP TABLE Users; --");
    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO Users (Username, Password, [Group]) VALUES (?, ?, ?)"),
                      {hostile, QStringLiteral("*"), QStringLiteral("a'b")});
    QVERIFY(!QlmDB::TakeErrorFlag());
    const auto rows =
        QlmDB::OpenQuery(QStringLiteral("SELECT Username, [Group] FROM Users WHERE Username = ?"), {hostile});
    QVERIFY(rows && !rows->IsEOF());
    QCOMPARE(rows->Text(0), hostile);
    QCOMPARE(rows->Text(1), QStringLiteral("a'b"));
}

void tst_qlmdb::nullTextIsStoredEmpty()
{
    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO Tests (TestID, Name) VALUES (?, ?)"),
                      {QStringLiteral("T1"), QString()});
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM Tests WHERE Name = ?"), {QString()}), 1);
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM Tests WHERE Name IS NULL")), 0);
}

void tst_qlmdb::recordsetReadsNullsAsDefaults()
{
    QlmDB::ExecuteSQL(
        QStringLiteral("INSERT INTO Groups ([Group], Description, CanMonitor) VALUES ('G', NULL, NULL)"));
    QlmDB::ExecuteSQL(
        QStringLiteral("INSERT INTO Groups ([Group], Description, CanMonitor) VALUES ('H', 'x', -1)"));
    auto rows = QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Groups"));
    QVERIFY(rows);
    QVERIFY(!rows->IsBOF());
    QCOMPARE(rows->RecordCount(), 2);
    QCOMPARE(rows->Text(1), QString());
    QCOMPARE(rows->Number(2), 0);
    QVERIFY(!rows->YesNo(2));
    rows->MoveNext();
    QVERIFY(rows->YesNo(2));
    QCOMPARE(rows->Text(5), QString());
    rows->MoveNext();
    QVERIFY(rows->IsEOF());
    QVERIFY(!rows->IsBOF());
    QCOMPARE(rows->Text(0), QString());
}

void tst_qlmdb::queryHoldsNoLock()
{
    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO Tests (TestID, Name) VALUES ('T1', ''), ('T2', '')"));
    const auto rows = QlmDB::OpenQuery(QStringLiteral("SELECT * FROM Tests"));
    QVERIFY(rows);
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(m_root->databasePath());
        other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        QVERIFY(other.open());
        QSqlQuery write(other);
        QVERIFY(write.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(write.exec(QStringLiteral("DELETE FROM Tests")));
        QVERIFY(write.exec(QStringLiteral("COMMIT")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    QCOMPARE(rows->RecordCount(), 2);
}

QTEST_MAIN(tst_qlmdb)
#include "tst_qlmdb.moc"
