#include "admin/AdminWindowFactory.h"
#include "app/BenchHook.h"
#include "model/Groups.h"
#include "storage/QlmDB.h"
#include "support/ConsoleFixture.h"

#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <memory>

// The benchmark's hook on the real console and log window: each SIGUSR1 opens the log, and the
// hook tells when the newest row showed and when the read was over.
class tst_benchhook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void eachSignalOpensTheLogAndReportsIt_data();
    void eachSignalOpensTheLogAndReportsIt();

private:
    std::unique_ptr<ConsoleFixture> m_f;
    std::unique_ptr<AdminWindowFactory> m_windows;
    std::unique_ptr<BenchHook> m_hook;
    QList<QByteArray> m_lines;
};

void tst_benchhook::init()
{
    m_f = std::make_unique<ConsoleFixture>();
    QVERIFY2(m_f->error().isEmpty(), qPrintable(m_f->error()));
    m_windows = std::make_unique<AdminWindowFactory>(m_f->console(), Groups::Instance(), OptionHooks{});
    m_lines.clear();
    m_hook =
        std::make_unique<BenchHook>(*m_windows, [this](const QByteArray& line) { m_lines.append(line); });
}

void tst_benchhook::cleanup()
{
    m_hook.reset();
    m_windows.reset();
    m_f.reset();
}

void tst_benchhook::eachSignalOpensTheLogAndReportsIt_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("signalCount");
    QTest::newRow("one entry, one signal") << 1 << 1;
    QTest::newRow("three entries, two signals") << 3 << 2;
}

void tst_benchhook::eachSignalOpensTheLogAndReportsIt()
{
    QFETCH(int, entries);
    QFETCH(int, signalCount);
    for (int i = 0; i < entries; ++i)
        QlmDB::ExecuteSQL(
            QStringLiteral("INSERT INTO ServerLog ([User], Catagory, Entry) VALUES (?, ?, ?)"),
            {QStringLiteral("Ann"), QStringLiteral("Logon/Logoff"), QStringLiteral("User has logged on.")});
    const QRegularExpression line(
        QStringLiteral("^bench-hook log (shown|read) (\\d+\\.\\d) ms (\\d+) rows\n$"));
    for (int s = 0; s < signalCount; ++s) {
        QVERIFY(std::raise(SIGUSR1) == 0);
        QTRY_COMPARE(m_lines.size(), 2 * (s + 1));
        const QRegularExpressionMatch shown = line.match(QString::fromLatin1(m_lines[2 * s]));
        const QRegularExpressionMatch read = line.match(QString::fromLatin1(m_lines[2 * s + 1]));
        QVERIFY2(shown.hasMatch() && read.hasMatch(),
                 QByteArray(m_lines[2 * s] + m_lines[2 * s + 1]).constData());
        QCOMPARE(shown.captured(1), QStringLiteral("shown"));
        QCOMPARE(read.captured(1), QStringLiteral("read"));
        QCOMPARE(shown.captured(3).toInt(), entries);
        QCOMPARE(read.captured(3).toInt(), entries);
        QVERIFY(shown.captured(2).toDouble() <= read.captured(2).toDouble());
    }
}

QTEST_MAIN(tst_benchhook)
#include "tst_benchhook.moc"
