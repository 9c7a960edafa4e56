#include "storage/TestDBFunctions.h"
#include "support/LoopbackClient.h"
#include "support/ServerProgram.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include <sys/resource.h>

namespace {

// The first column of the query's rows, read from the file as another program finds it. A
// file that cannot be opened or read leaves the database's own description in error, so that a
// lost write is never mistaken for a file that could not be read.
QStringList readRows(const QString& databasePath, const QString& sql, QString& error)
{
    QStringList values;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("after"));
        db.setDatabaseName(databasePath);
        // Read-only, so that a missing file is an error and not a new, empty database.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(sql))
                error = query.lastError().text();
            while (query.next())
                values.append(query.value(0).toString());
            if (error.isEmpty() && query.lastError().isValid())
                error = query.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("after"));
    return values;
}

} // namespace

// The real program, killed the moment a client has been told that something was done: after
// the kill the database holds it.
class tst_killedserver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void confirmedWritesSurviveTheKill_data();
    void confirmedWritesSurviveTheKill();
    void runsAtTheHardLimitOfOpenFiles();

private:
    bool execOn(const QString& sql, const QVariantList& params);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ServerProgram> m_server;
};

void tst_killedserver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<ServerProgram>(QStringLiteral(QUILL_PROGRAM), m_dir->path());
    m_server->process().setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QVERIFY(m_server->makeRoot());
    QVERIFY(execOn(QStringLiteral("INSERT INTO Users (Username, Password, [Group]) VALUES (?, ?, ?)"),
                   {QStringLiteral("Ann"), TestDBFunctions::HashPassword(QStringLiteral("secret")),
                    QStringLiteral("Students")}));
    QVERIFY(execOn(QStringLiteral("INSERT INTO Tests (TestID, Name) VALUES ('T1', 'Test One')"), {}));
    QVERIFY(execOn(QStringLiteral("INSERT INTO TestPermissions (TestID, [Group]) VALUES ('T1', 'Students')"),
                   {}));
}

void tst_killedserver::cleanup()
{
    m_server.reset();
    m_dir.reset();
}

bool tst_killedserver::execOn(const QString& sql, const QVariantList& params)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        db.setDatabaseName(m_server->databasePath());
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(sql);
            for (const QVariant& value : params)
                query.addBindValue(value);
            ok = query.exec();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
    return ok;
}

void tst_killedserver::confirmedWritesSurviveTheKill_data()
{
    QTest::addColumn<bool>("anyUser");
    QTest::addColumn<QList<QStringList>>("steps");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("query");
    // The value stored, or, for a password, what its stored form checks against.
    QTest::addColumn<QString>("expected");
    const QStringList login{"Login", "PC/ann", "secret"};
    // The password that was confirmed is the one stored: its hash checks against it.
    QTest::newRow("new password") << false << QList<QStringList>{login, {"ChangePWD", "fresh", ""}}
                                  << "Status->PWDChanged"
                                  << MessageFrame::encode("TestList", "Ann", {}).repeated(1000)
                                  << "SELECT Password FROM Users WHERE Username = 'Ann'"
                                  << "fresh";
    QTest::newRow("user admitted on the fly")
        << true << QList<QStringList>{{"Login", "PC/newcomer", ""}} << "Status->LoginSuccess" << QByteArray()
        << "SELECT Username FROM Users WHERE Username = 'newcomer'"
        << "newcomer";
    QTest::newRow("score") << false
                           << QList<QStringList>{login, {"GetTest", "T1", ""}, {"TestScore", "17", "20"}}
                           << "Status->OK" << QByteArray() << "SELECT Score FROM Scores WHERE [User] = 'Ann'"
                           << "17";
}

void tst_killedserver::confirmedWritesSurviveTheKill()
{
    QFETCH(bool, anyUser);
    QFETCH(QList<QStringList>, steps);
    QFETCH(QString, confirmation);
    QFETCH(QByteArray, after);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    QVERIFY(m_server->start(anyUser));
    LoopbackClient client;
    QVERIFY(client.connectTo(m_server->port()));
    client.send(QStringLiteral("Init"));
    QCOMPARE(client.nextRequest(), QString("Init->Echo"));
    for (int i = 0; i < steps.size(); ++i) {
        const QStringList& step = steps[i];
        QByteArray frame = MessageFrame::encode(step[0], step[1], step[2]);
        const bool last = i == steps.size() - 1;
        // More requests follow the last one in the same write, keeping the server busy.
        if (last)
            frame += after;
        client.sendRaw(frame);
        const QString reply = client.nextRequest();
        if (!last) {
            QVERIFY2(!reply.isEmpty() && !reply.startsWith(QStringLiteral("Error")), qPrintable(reply));
            continue;
        }
        QCOMPARE(reply, confirmation);
    }
    m_server->process().kill();
    QVERIFY(m_server->process().waitForFinished(qm::test::EventWaitMs));

    QString error;
    const QStringList stored = readRows(m_server->databasePath(), query, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(stored.size(), 1);
    const bool password = query.contains(QStringLiteral("Password"));
    QVERIFY2(password ? TestDBFunctions::PasswordMatches(stored[0], expected) : stored[0] == expected,
             qPrintable(stored[0]));
}

// A server started with a soft limit on open files below the hard one, as a login shell often
// sets it, runs at the hard limit: a room of connections needs more than the usual 1024.
void tst_killedserver::runsAtTheHardLimitOfOpenFiles()
{
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlim_t hard = limit.rlim_max;
    const rlim_t soft = std::min<rlim_t>(hard / 2, 1024);
    QVERIFY(m_server->start(false, {}, [soft, hard] {
        const rlimit lowered{soft, hard};
        setrlimit(RLIMIT_NOFILE, &lowered);
    }));
    QFile limits(QStringLiteral("/proc/%1/limits").arg(m_server->process().processId()));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    // "Max open files            20000                20000                files"
    QList<QByteArray> openFiles;
    for (const QByteArray& line : limits.readAll().split('\n')) {
        if (line.startsWith("Max open files"))
            openFiles = line.simplified().split(' ').mid(3);
    }
    QCOMPARE(openFiles, QList<QByteArray>({QByteArray::number(hard), QByteArray::number(hard), "files"}));
}

QTEST_MAIN(tst_killedserver)
#include "tst_killedserver.moc"
