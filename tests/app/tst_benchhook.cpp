/*
 * Drives the hook by raising signals in the test process and reads its reports from the lines its
 * callback appends to m_lines. Each test waits with QTRY until the expected number of lines has
 * arrived, then parses them with regular expressions. init builds the fixture, the window factory
 * and the hook in that order, and cleanup resets them in reverse, so the hook is gone before the
 * windows it watches.
 */
#include "admin/AdminWindowFactory.h"
#include "app/BenchHook.h"
#include "model/Groups.h"
#include "server/console/ReportList.h"
#include "storage/QlmDB.h"
#include "support/ConsoleFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <memory>

// The benchmark's hook on the real console and log window: each SIGUSR1 opens the log, and the
// hook tells when the newest row showed and when the read was over; each SIGUSR2 has it tell how
// often the Users list and the log list were painted.
class tst_benchhook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void eachSignalOpensTheLogAndReportsIt_data();
    void eachSignalOpensTheLogAndReportsIt();
    void paintsAreCountedForTheirOwnList_data();
    void paintsAreCountedForTheirOwnList();

private:
    // Opens the log through the hook and waits for the end of its read.
    void openLog();
    // The paints the hook reports on SIGUSR2: of the Users list, then of the log list.
    void reportedPaints(QPair<qint64, qint64>& paints);

    std::unique_ptr<ConsoleFixture> m_f;
    std::unique_ptr<AdminWindowFactory> m_windows;
    std::unique_ptr<BenchHook> m_hook;
    // Every line the hook has written since init, in the order written; openLog and reportedPaints
    // count from its size before each signal.
    QList<QByteArray> m_lines;
};

void tst_benchhook::init()
{
    m_f = std::make_unique<ConsoleFixture>();
    // On failure QVERIFY2 returns from init, so no window factory or hook is built over a broken
    // fixture.
    QVERIFY2(m_f->error().isEmpty(), qPrintable(m_f->error()));
    m_windows = std::make_unique<AdminWindowFactory>(m_f->console(), Groups::Instance(), OptionHooks{});
    m_lines.clear();
    m_hook =
        std::make_unique<BenchHook>(*m_windows, [this](const QByteArray& line) { m_lines.append(line); });
}

void tst_benchhook::cleanup()
{
    // The hook goes first because it holds a reference to the window factory.
    m_hook.reset();
    m_windows.reset();
    m_f.reset();
}

void tst_benchhook::eachSignalOpensTheLogAndReportsIt_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("signalCount");
    QTest::newRow("one entry, one signal") << 1 << 1;
    // Three rows and two signals: each signal must report all three rows, giving four lines in
    // all.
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
        // Each SIGUSR1 adds exactly two lines, shown then read; after signal s (counting from
        // zero) there are 2*(s+1), so the second signal is done at four lines, at indices 2 and 3.
        QTRY_COMPARE(m_lines.size(), 2 * (s + 1));
        const QRegularExpressionMatch shown = line.match(QString::fromLatin1(m_lines[2 * s]));
        const QRegularExpressionMatch read = line.match(QString::fromLatin1(m_lines[2 * s + 1]));
        QVERIFY2(shown.hasMatch() && read.hasMatch(),
                 QByteArray(m_lines[2 * s] + m_lines[2 * s + 1]).constData());
        QCOMPARE(shown.captured(1), QStringLiteral("shown"));
        QCOMPARE(read.captured(1), QStringLiteral("read"));
        QCOMPARE(shown.captured(3).toInt(), entries);
        QCOMPARE(read.captured(3).toInt(), entries);
        // The newest row shows before the read ends, so its time is never later.
        QVERIFY(shown.captured(2).toDouble() <= read.captured(2).toDouble());
    }
}

void tst_benchhook::openLog()
{
    const qsizetype before = m_lines.size();
    QVERIFY(std::raise(SIGUSR1) == 0);
    // The hook writes the shown line before the read line, so a read line last means the log's
    // read is over.
    QTRY_VERIFY(m_lines.size() > before && m_lines.last().startsWith("bench-hook log read "));
}

void tst_benchhook::reportedPaints(QPair<qint64, qint64>& paints)
{
    const qsizetype before = m_lines.size();
    QVERIFY(std::raise(SIGUSR2) == 0);
    // Each SIGUSR2 adds exactly one line.
    QTRY_COMPARE(m_lines.size(), before + 1);
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("^bench-hook paints users (\\d+) log (\\d+)\n$"))
            .match(QString::fromLatin1(m_lines.last()));
    QVERIFY2(line.hasMatch(), m_lines.last().constData());
    // First the Users list's paints, then the log list's.
    paints = {line.captured(1).toLongLong(), line.captured(2).toLongLong()};
}

void tst_benchhook::paintsAreCountedForTheirOwnList_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("usersPainted");
    QTest::addColumn<bool>("logPainted");
    // The first column is the console tab to select; only the Users list and the log list are
    // counted, so the Tests and agents rows expect neither count to grow.
    QTest::newRow("Users list") << 3 << "ServerConsole"
                                << "Users" << true << false;
    QTest::newRow("log list") << 3 << "ServerLog"
                              << "Log" << false << true;
    QTest::newRow("Tests list") << 1 << "ServerConsole"
                                << "Tests" << false << false;
    QTest::newRow("agents list") << 2 << "ServerConsole"
                                 << "AgentsDisp" << false << false;
}

void tst_benchhook::paintsAreCountedForTheirOwnList()
{
    QFETCH(int, tab);
    QFETCH(QString, window);
    QFETCH(QString, list);
    QFETCH(bool, usersPainted);
    QFETCH(bool, logPainted);
    // One log row, so the log list has something to paint.
    QlmDB::ExecuteSQL(
        QStringLiteral("INSERT INTO ServerLog ([User], Catagory, Entry) VALUES (?, ?, ?)"),
        {QStringLiteral("Ann"), QStringLiteral("Logon/Logoff"), QStringLiteral("User has logged on.")});
    ServerConsole& console = m_f->console();
    console.SelectTabPosition(tab);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console, qm::test::EventWaitMs));
    openLog();
    QWidget* shown = nullptr;
    // If more than one visible window has the name, the last one found is used.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == window && top->isVisible())
            shown = top;
    }
    QVERIFY(shown);
    // The view's window must be on screen, or its repaint would not be painted.
    QVERIFY(QTest::qWaitForWindowExposed(shown, qm::test::EventWaitMs));
    auto* view = shown->findChild<QAbstractItemView*>(list);
    QVERIFY(view && view->isVisible());

    // What the console still had to bring to the screen is painted first, so that only the one
    // repaint below falls between the two reports, however slowly the machine got here.
    QTRY_VERIFY(!console.Users->screenWaits());
    console.repaint();
    shown->repaint();
    QPair<qint64, qint64> before;
    reportedPaints(before);
    view->viewport()->repaint();
    QPair<qint64, qint64> after;
    reportedPaints(after);
    // Counts grow from whatever was painted earlier, so only the growth across the one repaint is
    // compared.
    QCOMPARE(after.first > before.first, usersPainted);
    QCOMPARE(after.second > before.second, logPainted);
}

QTEST_MAIN(tst_benchhook)
#include "tst_benchhook.moc"
