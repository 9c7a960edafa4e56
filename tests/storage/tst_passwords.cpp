#include "storage/PasswordQueue.h"
#include "storage/QlmDB.h"
#include "storage/TestDBFunctions.h"
#include "support/MsgBoxScript.h"
#include "support/TempDataRoot.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

using namespace TestDBFunctions;

class tst_passwords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void kinds_data();
    void kinds();
    void storedFormKeepsStoredValues();
    void hashesAreSaltedAndVerify();
    void clientPasswordsAreAlwaysHashed_data();
    void clientPasswordsAreAlwaysHashed();
    void forgedHashMatchesNothing_data();
    void forgedHashMatchesNothing();
    void clearPasswordUpgradesAtLogon();
    void workRunsOffTheInterfaceThread();
    // Raises this thread's nice value row by row: keep it last.
    void workersTakeEveryCoreBelowTheInterfaceThread_data();
    void workersTakeEveryCoreBelowTheInterfaceThread();

private:
    MsgBoxScript m_boxes;
};

void tst_passwords::cleanup()
{
    QUILL_VERIFY_BOXES(m_boxes);
}

void tst_passwords::kinds_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("matches");
    // Whether a logon with the password replaces the stored form by a new hash.
    QTest::addColumn<bool>("upgrade");
    const int hashed = int(PasswordKind::Hashed);
    const int none = int(PasswordKind::NoPassword);
    const int clear = int(PasswordKind::Clear);
    QTest::newRow("marker vs empty") << "*"
                                     << "" << none << false << false;
    QTest::newRow("marker vs itself") << "*"
                                      << "*" << none << false << false;
    QTest::newRow("empty vs empty") << ""
                                    << "" << none << false << false;
    QTest::newRow("clear, same") << "Tr0ub4dor"
                                 << "Tr0ub4dor" << clear << true << true;
    QTest::newRow("clear, other case") << "Tr0ub4dor"
                                       << "tr0ub4dor" << clear << false << true;
    QTest::newRow("clear, prefix") << "Tr0ub4dor"
                                   << "Tr0ub4" << clear << false << true;
    QTest::newRow("clear, non-ASCII") << "Grüße€"
                                      << "Grüße€" << clear << true << true;
    QTest::newRow("clear blank vs empty") << " "
                                          << "" << clear << false << true;
    QTest::newRow("hash of right password")
        << HashPassword(QStringLiteral("s3cret")) << "s3cret" << hashed << true << false;
    QTest::newRow("hash of other password")
        << HashPassword(QStringLiteral("s3cret")) << "S3cret" << hashed << false << false;
    // A hash made with other parameters (64 MiB) carries them, so it still verifies.
    const QString earlier = QStringLiteral(
        "$argon2id$v=19$m=65536,t=2,p=1$t93CQT6ZMiqZ7jSXo6Erpg$BKe9VF1brJfGENEs5rdMC6JRlzCiPnMOpFd6C3QEsf0");
    QTest::newRow("earlier hash, right password") << earlier << "s3cret" << hashed << true << true;
    QTest::newRow("earlier hash, other password") << earlier << "s3cre" << hashed << false << true;
    // Of the settings of equal strength, only the one new hashes use is kept as it is.
    for (const HashSetting setting : EqualHashSettings) {
        QTest::addRow("hash with %zu MiB, %llu passes", setting.memoryMiB, setting.passes)
            << HashPassword(QStringLiteral("s3cret"), setting) << "s3cret" << hashed << true
            << (setting != StoredHashSetting);
    }
}

void tst_passwords::kinds()
{
    QFETCH(QString, stored);
    QFETCH(QString, given);
    QFETCH(int, kind);
    QFETCH(bool, matches);
    QFETCH(bool, upgrade);
    QCOMPARE(int(StoredPasswordKind(stored)), kind);
    QCOMPARE(PasswordMatches(stored, given), matches);
    QCOMPARE(PasswordNeedsUpgrade(stored), upgrade);
}

void tst_passwords::storedFormKeepsStoredValues()
{
    const QString hashed = HashPassword(QStringLiteral("pw"));
    QCOMPARE(PasswordStoredForm(hashed), hashed);
    QCOMPARE(PasswordStoredForm(QStringLiteral("*")), QStringLiteral("*"));
    QCOMPARE(PasswordStoredForm(QString()), QString());
    // A blank is no character of the hashed form, so the clear text cannot appear in it by chance.
    const QString fresh = PasswordStoredForm(QStringLiteral("pass word"));
    QVERIFY(fresh.startsWith(QLatin1String(PasswordMarker)));
    QVERIFY(!fresh.contains(QStringLiteral("pass word")));
}

void tst_passwords::hashesAreSaltedAndVerify()
{
    const QString first = HashPassword(QStringLiteral("same"));
    const QString second = HashPassword(QStringLiteral("same"));
    QVERIFY(first.startsWith(QLatin1String(PasswordMarker)));
    QVERIFY(first != second);
    QVERIFY(PasswordMatches(first, QStringLiteral("same")));
    QVERIFY(PasswordMatches(second, QStringLiteral("same")));
    QVERIFY(!PasswordMatches(first, QString()));
}

void tst_passwords::clientPasswordsAreAlwaysHashed_data()
{
    QTest::addColumn<QString>("fromClient");
    QTest::newRow("empty") << "";
    QTest::newRow("no-password marker") << "*";
    QTest::newRow("looks hashed") << "$argon2id$v=19$m=1,t=1,p=1$AAAA$AAAA";
    QTest::newRow("plain") << "new one";
}

void tst_passwords::clientPasswordsAreAlwaysHashed()
{
    QFETCH(QString, fromClient);
    const QString stored = HashPassword(fromClient);
    QCOMPARE(StoredPasswordKind(stored), PasswordKind::Hashed);
    QVERIFY(stored != fromClient);
    // The user can log on with exactly the password just set.
    QVERIFY(PasswordMatches(stored, fromClient));
    QVERIFY(!PasswordMatches(stored, fromClient + u'x'));
}

void tst_passwords::forgedHashMatchesNothing_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("marker alone") << "$argon2id$";
    QTest::newRow("garbage") << "$argon2id$v=19$m=1,t=1,p=1$AAAA$AAAA";
    QTest::newRow("cut hash") << HashPassword(QStringLiteral("x")).chopped(5);
}

void tst_passwords::forgedHashMatchesNothing()
{
    QFETCH(QString, stored);
    QVERIFY(!PasswordMatches(stored, QString()));
    QVERIFY(!PasswordMatches(stored, stored));
    QVERIFY(!PasswordMatches(stored, QStringLiteral("x")));
}

void tst_passwords::clearPasswordUpgradesAtLogon()
{
    TempDataRoot root;
    QVERIFY2(root.openDatabase(), qPrintable(root.error()));
    QlmDB::ExecuteSQL(QStringLiteral("INSERT INTO Users VALUES ('alice', 'letmein', 'staff')"));

    // What a logon does with a clear password that matched: hash once, store the same text.
    const auto rows = QlmDB::OpenQuery(QStringLiteral("SELECT Password FROM Users WHERE Username = ?"),
                                       {QStringLiteral("Alice")});
    QVERIFY(rows && !rows->IsEOF());
    const QString stored = rows->Text(0);
    QCOMPARE(StoredPasswordKind(stored), PasswordKind::Clear);
    QVERIFY(PasswordMatches(stored, QStringLiteral("letmein")));
    const QString upgraded = PasswordStoredForm(QStringLiteral("letmein"));
    UpdateUserPassword(QStringLiteral("Alice"), upgraded);
    QVERIFY(!QlmDB::TakeErrorFlag());

    const auto after = QlmDB::OpenQuery(QStringLiteral("SELECT Password FROM Users"));
    QVERIFY(after && !after->IsEOF());
    QCOMPARE(after->Text(0), upgraded);
    QVERIFY(PasswordMatches(after->Text(0), QStringLiteral("letmein")));
}

namespace {

struct Outcome {
    QString hashed;
    bool matched = false;
    bool wrong = true;
    bool resumedOnUi = false;
    bool done = false;
};

// A plain coroutine function: its arguments live in its frame, unlike a lambda's captures.
qm::Task<void> passwordWork(Outcome* out, QThread* uiThread)
{
    out->hashed = co_await HashPasswordOffThread(QStringLiteral("pw"));
    out->matched = co_await PasswordMatchesOffThread(out->hashed, QStringLiteral("pw"));
    const QString other = co_await PasswordStoredFormOffThread(QStringLiteral("a"));
    out->wrong = co_await PasswordMatchesOffThread(other, QStringLiteral("b"));
    out->resumedOnUi = QThread::currentThread() == uiThread;
    out->done = true;
}

// The nice value of the lowest priority there is.
constexpr int MostNice = 19;

int niceOfThisThread()
{
    return getpriority(PRIO_PROCESS, id_t(gettid()));
}

// Runs on a password worker through the queue, as a client's work does: notes the worker's nice
// value, then holds the worker until the gate opens.
qm::Task<void> holdWorker(PasswordQueue* queue, int owner, QSemaphore* running, QSemaphore* gate,
                          QList<int>* nices)
{
    auto work = queue->run(owner, std::chrono::milliseconds(0), [running, gate] {
        const int nice = niceOfThisThread();
        running->release();
        gate->acquire();
        return nice;
    });
    nices->append((co_await work).value_or(-100));
}

qm::Task<void> niceOnWorker(int* nice)
{
    *nice = co_await OnPasswordWorker([] { return niceOfThisThread(); });
}

} // namespace

void tst_passwords::workRunsOffTheInterfaceThread()
{
    Outcome out;
    qm::spawn(passwordWork(&out, QThread::currentThread()));
    // Nothing ran on this thread yet: the hash is still being made on a worker.
    QVERIFY(!out.done);
    QTRY_VERIFY(out.done);
    QVERIFY(out.hashed.startsWith(QLatin1String(PasswordMarker)));
    QVERIFY(out.matched);
    QVERIFY(!out.wrong);
    QVERIFY(out.resumedOnUi);
}

void tst_passwords::workersTakeEveryCoreBelowTheInterfaceThread_data()
{
    QTest::addColumn<int>("interfaceNice");
    // -100: as the suite was started. A thread may always lower its own priority, never raise it
    // without privilege, so the rows go from the highest priority to the lowest.
    QTest::newRow("as started") << -100;
    QTest::newRow("server started at nice 10") << 10;
    QTest::newRow("server started at the lowest priority") << MostNice;
}

// Password work runs on as many workers at once as the process has cores, each at a lower
// priority than the user-interface thread, whatever priority the server was started with; at
// the lowest priority there is, the workers share it.
void tst_passwords::workersTakeEveryCoreBelowTheInterfaceThread()
{
    QFETCH(int, interfaceNice);
    if (interfaceNice > niceOfThisThread())
        QCOMPARE(setpriority(PRIO_PROCESS, id_t(gettid()), interfaceNice), 0);
    interfaceNice = niceOfThisThread();
    const auto below = [interfaceNice](int nice) {
        return interfaceNice == MostNice ? nice == MostNice : nice > interfaceNice;
    };
    const int cores = QThread::idealThreadCount();
    QList<int> nices;
    QSemaphore running;
    QSemaphore gate;
    // Should a check fail, the workers are let go before the test ends.
    const auto release = qScopeGuard([&] {
        gate.release(cores);
        PasswordPool()->waitForDone();
    });
    {
        PasswordQueue queue(PasswordPool());
        for (int owner = 1; owner <= cores; ++owner)
            qm::spawn(holdWorker(&queue, owner, &running, &gate, &nices));
        QVERIFY2(running.tryAcquire(cores, 20000), qPrintable(QString::number(running.available())));
        gate.release(cores);
        QTRY_COMPARE(nices.size(), cores);
    }
    for (const int nice : nices)
        QVERIFY2(below(nice), qPrintable(QStringLiteral("%1 / %2").arg(nice).arg(interfaceNice)));
    int nice = -100;
    qm::spawn(niceOnWorker(&nice));
    QTRY_VERIFY(nice != -100);
    QVERIFY2(below(nice), qPrintable(QStringLiteral("%1 / %2").arg(nice).arg(interfaceNice)));
}

QTEST_MAIN(tst_passwords)
#include "tst_passwords.moc"
