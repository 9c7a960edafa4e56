#include "platform/AnsiText.h"
#include "platform/KeyedCollection.h"
#include "platform/MessageBox.h"
#include "platform/RegistryStore.h"
#include "platform/ScreenUpdate.h"
#include "platform/StreamSocket.h"
#include "platform/Task.h"
#include "platform/TimerQueue.h"
#include "platform/TwipsLayout.h"
#include "support/MsgBoxScript.h"
#include "support/WindowChecks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStyle>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

using namespace qm;

namespace {

Task<void> pauseThenRecord(int ms, QElapsedTimer& clock, qint64& endedAt)
{
    co_await pause(ms);
    endedAt = clock.elapsed();
}

Task<int> addLater(int a, int b)
{
    co_await pause(5);
    co_return a + b;
}

Task<void> awaitNested(int& result)
{
    result = co_await addLater(2, 3);
    result += co_await addLater(10, 0);
}

// The stack depth at which an event handler runs, measured by the address of its frame.
quintptr handlerDepth()
{
    return reinterpret_cast<quintptr>(__builtin_frame_address(0));
}

// Shows a dialog of 300 x 200 pixels as the program shows its windows, held to the screen.
bool showHeld(QDialog& window)
{
    qm::keepWindowsOnScreen();
    window.setWindowTitle(QStringLiteral("Held"));
    window.resize(300, 200);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

} // namespace

class tst_platform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void msgBoxScriptAnswersAndRecords();
    void msgBoxScriptReportsSurprises();

    void ansiRoundTripsEveryHighByte();
    void ansiReplacesUnmappableCharacters();
    void linesSplitAtCrLfOnly_data();
    void linesSplitAtCrLfOnly();
    void fileLinesEndWithCrLf_data();
    void fileLinesEndWithCrLf();

    void registryReadsWritesAndCreatesKeys();
    void registryKeepsValuesVerbatim();

    void keyedCollectionOrderAndKeys();
    void keyedCollectionFailuresChangeNothing();

    void overlappingPausesEachLastTheirOwnTime();
    void pauseServesTimersAndSocketsWithoutNesting();
    void tasksAwaitTasks();
    void offThreadResumesOnTheUserInterfaceThread();

    void streamSocketSendsEverythingBeforeItCloses();
    void streamSocketHandsOnDataThatCameWithTheClose();
    void streamSocketReportsARefusedConnection();
    void streamSocketSendsWritesQueuedMeanwhileAfterTheEarlierOnes();
    void streamSocketTakesAResetForAClose_data();
    void streamSocketTakesAResetForAClose();
    void streamSocketLeavesInputWithTheSystemWhileNotReading();

    void timerQueueFiresInDeadlineOrder();
    void timerQueueFiresInsideACallbacksEventLoop();
    void screenUpdateRunsOnceForABurst();
    void screenUpdateComesWithinTheBoundOfTheFirstRequest_data();
    void screenUpdateComesWithinTheBoundOfTheFirstRequest();

    void fitCaptionsStretchesTheWindowForItsFont_data();
    void fitCaptionsStretchesTheWindowForItsFont();
    void fitCaptionsGivesLaidOutAndWrappedCaptionsTheirRoom();
    void fitCaptionsCountsTheTextsOfBoxes();
    void fitCaptionsClearsFrameCaptions();
    void fitCaptionsKeepsTheWindowWithinTheArea_data();
    void fitCaptionsKeepsTheWindowWithinTheArea();
    void fitCaptionsGrowsNoHigherThanItsCaptionsNeed();
    void keepOnScreenMovesTheFrameOntoTheScreen_data();
    void keepOnScreenMovesTheFrameOntoTheScreen();
    void keepOnScreenHoldsTheFrameTheWindowSystemGave_data();
    void keepOnScreenHoldsTheFrameTheWindowSystemGave();
    void aWindowMovedOnceShownStaysWhereItIsMoved();
    void aWindowShownNotNormalComesToItsNormalStateWherePlaced_data();
    void aWindowShownNotNormalComesToItsNormalStateWherePlaced();
    void realBoxIsModalToItsOwnerAndShowsItsTitle_data();
    void realBoxIsModalToItsOwnerAndShowsItsTitle();
};

void tst_platform::msgBoxScriptAnswersAndRecords()
{
    MsgBoxScript script;
    script.expect("Really?", MsgResult::No);
    QCOMPARE(MsgBox("Really?", MsgButtons::YesNo, MsgIcon::Question), MsgResult::No);
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown().first().title, QString("Quillmere"));
    QCOMPARE(script.shown().first().buttons, MsgButtons::YesNo);
    script.expect("Other", MsgResult::Ok);
    MsgBox("Other", MsgButtons::Ok, MsgIcon::None, "Own title");
    QCOMPARE(script.shown().last().title, QString("Own title"));
    QVERIFY(script.verify().isEmpty());
}

void tst_platform::msgBoxScriptReportsSurprises()
{
    MsgBoxScript script;
    script.expect("First");
    MsgBox("Second");
    QVERIFY(script.verify().contains("expected box \"First\", shown \"Second\""));
    script.clear();
    MsgBox("Nobody asked");
    QVERIFY(script.verify().contains("unexpected box"));
    script.clear();
    script.expect("Never");
    QVERIFY(script.verify().contains("never shown"));
}

void tst_platform::ansiRoundTripsEveryHighByte()
{
    QByteArray bytes;
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes.append(char(b));
    const QString text = fromAnsi(bytes);
    QCOMPARE(text.size(), bytes.size());
    QCOMPARE(text.at(0), QChar(0x20AC));           // euro sign
    QCOMPARE(text.at(0x99 - 0x80), QChar(0x2122)); // trade mark
    QCOMPARE(text.at(0xE9 - 0x80), QChar(0xE9));   // é
    QCOMPARE(toAnsi(text), bytes);
}

void tst_platform::ansiReplacesUnmappableCharacters()
{
    QCOMPARE(toAnsi(u"a\u0416b"), QByteArray("a?b"));
    QVERIFY(!isAnsiRepresentable(QChar(0x039C)));
    QVERIFY(isAnsiRepresentable(QChar(0x0160)));
}

void tst_platform::linesSplitAtCrLfOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("two lines") << QString("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("no final break") << QString("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("lone LF and CR stay") << QString("a\nb\rc\r\nd") << QStringList{"a\nb\rc", "d"};
    QTest::newRow("empty line inside") << QString("a\r\n\r\nb\r\n") << QStringList{"a", "", "b"};
    // A file is read a MiB at a time: here its CR comes last in the first piece, its LF first in
    // the next.
    const QString long1 = QString((1 << 20) - 1, u'x');
    QTest::newRow("break across the file's pieces") << long1 + "\r\nb" << QStringList{long1, "b"};
    QTest::newRow("lone CR at the end of a piece") << long1 + "\rb\r\n" << QStringList{long1 + "\rb"};
}

// A text and a file that holds it split alike.
void tst_platform::linesSplitAtCrLfOnly()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(splitLines(text), lines);
    QTemporaryDir dir;
    const QString path = dir.filePath("lines.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(toAnsi(text));
    file.close();
    QStringList read;
    QVERIFY(readAnsiLines(path, read));
    QCOMPARE(read, lines);
}

void tst_platform::fileLinesEndWithCrLf_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("lines");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("CR LF") << QByteArray("{h\r\na|b|c\r\n") << QByteArray("{h\r\na|b|c\r\n");
    QTest::newRow("last line open") << QByteArray("{h\r\na|b") << QByteArray("{h\r\na|b\r\n");
    QTest::newRow("LF") << QByteArray("{h\na|b\nc\n") << QByteArray("{h\r\na|b\r\nc\r\n");
    QTest::newRow("CR") << QByteArray("{h\ra|b\rc") << QByteArray("{h\r\na|b\r\nc\r\n");
    QTest::newRow("LF, the last line ended by CR LF")
        << QByteArray("{h\na\nb|c\r\n") << QByteArray("{h\r\na\r\nb|c\r\n");
    QTest::newRow("CR LF, lone LF and CR inside lines")
        << QByteArray("{h\r\na\nb|c\rd\r\n") << QByteArray("{h\r\na\nb|c\rd\r\n");
    QTest::newRow("CR LF, lines added with LF and CR")
        << QByteArray("{h\r\na|b|c\nd|e|f\rg|h|i\n") << QByteArray("{h\r\na|b|c\r\nd|e|f\r\ng|h|i\r\n");
    QTest::newRow("CR LF, an added line not yet whole at an LF in it")
        << QByteArray("{h\r\na|b|c\nd\ne|f|g\n") << QByteArray("{h\r\na|b|c\r\nd\ne|f|g\r\n");
    QTest::newRow("first line whole only at its CR LF")
        << QByteArray("a\nb|c\r\nd\n") << QByteArray("a\nb|c\r\nd\n\r\n");
    QTest::newRow("first line whole at a lone CR")
        << QByteArray("a|b|c\rd\ne\r") << QByteArray("a|b|c\r\nd\ne\r\n");
    QTest::newRow("no line whole, no CR LF") << QByteArray("a\rb\nc") << QByteArray("a\r\nb\nc\r\n");
    QTest::newRow("Windows-1252") << QByteArray("caf\xE9 \x80\r\n") << QByteArray("caf\xE9 \x80\r\n");
    QTest::newRow("UTF-8 after a byte-order mark")
        << QByteArray("\xEF\xBB\xBF{caf\xC3\xA9 \xE2\x82\xAC \xE2\x98\x83\na|b\n")
        << QByteArray("{caf\xE9 \x80 ?\r\na|b\r\n");
    QTest::newRow("a byte-order mark not at the start")
        << QByteArray("{h\r\n\xEF\xBB\xBF\r\n") << QByteArray("{h\r\n\xEF\xBB\xBF\r\n");
}

// Here a line that starts with "{" holds no line break, and any other line is whole once it
// holds two "|".
void tst_platform::fileLinesEndWithCrLf()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, lines);
    const auto wholeLine = [](QByteArrayView line) -> qsizetype { return line.startsWith('{') ? 0 : 2; };
    QCOMPARE(withCrLfLines(file, wholeLine), lines);
}

void tst_platform::registryReadsWritesAndCreatesKeys()
{
    QTemporaryDir dir;
    const RegistryStore store(dir.filePath("sub/registry.ini"));
    const QString key = "Software\\Morvantel Inc\\Quillmere";
    QVERIFY(!store.keyExists(key));
    QCOMPARE(store.value(key, "ServerRoot"), QString());
    store.setValue(key, "ServerRoot", "/srv/data");
    store.createKey(key + "\\WindowPos");
    QVERIFY(store.keyExists("software\\morvantel inc\\QUILLMERE"));
    QVERIFY(store.keyExists(key + "\\WindowPos"));
    QCOMPARE(store.value(key, "serverroot"), QString("/srv/data"));
    store.setValue(key, "SERVERROOT", "/other");
    QCOMPARE(store.value(key, "ServerRoot"), QString("/other"));

    QFile file(store.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("[Software\\Morvantel Inc\\Quillmere]\nSERVERROOT=/other\n"));
    QVERIFY(text.contains("[Software\\Morvantel Inc\\Quillmere\\WindowPos]\n"));
}

void tst_platform::registryKeepsValuesVerbatim()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("r.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[A\\B]\nLoc=\\\\host\\Tests\\Parlavo.exe = x;y\nName=Zo\xc3\xab\n");
    file.close();
    const RegistryStore store(file.fileName());
    QCOMPARE(store.value("A\\B", "Loc"), QString("\\\\host\\Tests\\Parlavo.exe = x;y"));
    QCOMPARE(store.value("A\\B", "Name"), QStringLiteral("Zo\u00eb"));
    store.setValue("A\\B", "Multi", "one\r\ntwo");
    QCOMPARE(store.value("A\\B", "Multi"), QString("one  two"));
    QCOMPARE(store.value("A\\B", "Loc"), QString("\\\\host\\Tests\\Parlavo.exe = x;y"));
}

void tst_platform::keyedCollectionOrderAndKeys()
{
    KeyedCollection<int> c;
    QVERIFY(c.add(1, "Alice"));
    QVERIFY(c.add(2));
    QVERIFY(c.add(3, "Bob"));
    QCOMPARE(c.count(), 3);
    QCOMPARE(c.at(1), 1);
    QCOMPARE(c.at(3), 3);
    QCOMPARE(*c.find("ALICE"), 1);
    QCOMPARE(c.indexOf("bob"), 3);
    QVERIFY(c.remove("alice"));
    QCOMPARE(c.at(1), 2);
    QCOMPARE(c.indexOf("Bob"), 2);
    QCOMPARE(c.keyAt(2), QString("Bob"));
    QVERIFY(c.removeAt(1));
    QCOMPARE(*c.find("Bob"), 3);
    QList<int> items;
    for (const auto& e : c)
        items.append(e.item);
    QCOMPARE(items, QList<int>{3});
}

void tst_platform::keyedCollectionFailuresChangeNothing()
{
    KeyedCollection<int> c;
    QVERIFY(c.add(1, "Key"));
    QVERIFY(!c.add(2, "KEY"));
    QCOMPARE(c.count(), 1);
    QCOMPARE(*c.find("key"), 1);
    QVERIFY(!c.remove("absent"));
    QVERIFY(!c.removeAt(0));
    QVERIFY(!c.removeAt(2));
    QCOMPARE(c.find(""), nullptr);
    QCOMPARE(c.indexOf("absent"), 0);
    QCOMPARE(c.count(), 1);
}

void tst_platform::overlappingPausesEachLastTheirOwnTime()
{
    QElapsedTimer clock;
    clock.start();
    qint64 longEnd = -1, shortEnd = -1;
    spawn(pauseThenRecord(120, clock, longEnd));
    spawn(pauseThenRecord(40, clock, shortEnd));
    QTRY_VERIFY(longEnd >= 0 && shortEnd >= 0);
    QVERIFY2(shortEnd >= 40, qPrintable(QString::number(shortEnd)));
    QVERIFY2(longEnd >= 120, qPrintable(QString::number(longEnd)));
    QVERIFY(shortEnd < longEnd);
}

void tst_platform::pauseServesTimersAndSocketsWithoutNesting()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(server.waitForNewConnection(2000));
    QTcpSocket* peer = server.nextPendingConnection();
    QVERIFY(client.waitForConnected(2000));

    QList<quintptr> depths;
    QByteArray received;
    connect(peer, &QTcpSocket::readyRead, this, [&] {
        received += peer->readAll();
        depths.append(handlerDepth());
    });
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { depths.append(handlerDepth()); });
    ticker.start(5);

    // Many handlers pausing at once, each starting another pause when it ends: with nested
    // event loops the handlers would run deeper and deeper on the stack.
    int finished = 0;
    auto chain = [&]() -> Task<void> {
        for (int i = 0; i < 10; ++i)
            co_await pause(3);
        ++finished;
    };
    for (int i = 0; i < 50; ++i)
        spawn(chain());
    client.write("during the pause");
    QTRY_COMPARE(finished, 50);
    QTRY_COMPARE(received, QByteArray("during the pause"));
    ticker.stop();
    QVERIFY(depths.size() > 3);
    const auto [lo, hi] = std::minmax_element(depths.begin(), depths.end());
    QVERIFY2(*hi - *lo < 4096, "handlers ran at different stack depths");
}

void tst_platform::tasksAwaitTasks()
{
    int result = 0;
    spawn(awaitNested(result));
    QCOMPARE(result, 0);
    QTRY_COMPARE(result, 15);
}

void tst_platform::offThreadResumesOnTheUserInterfaceThread()
{
    QThreadPool pool;
    QThread* workerThread = nullptr;
    QThread* resumedOn = nullptr;
    int value = 0;
    auto task = [&]() -> Task<void> {
        value = co_await offThread(&pool, [&] {
            workerThread = QThread::currentThread();
            return 42;
        });
        resumedOn = QThread::currentThread();
    };
    spawn(task());
    QTRY_COMPARE(value, 42);
    QVERIFY(workerThread != QThread::currentThread());
    QCOMPARE(resumedOn, QThread::currentThread());
}

// More than the system buffers take at once: the rest goes as the peer reads, in order, and a
// close asked for meanwhile waits for it.
void tst_platform::streamSocketSendsEverythingBeforeItCloses()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    StreamSocket socket;
    QSignalSpy connected(&socket, &StreamSocket::connected);
    QSignalSpy disconnected(&socket, &StreamSocket::disconnected);
    QVERIFY(socket.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort()));
    QCOMPARE(socket.state(), StreamSocket::State::Connecting);
    QVERIFY(connected.isEmpty());
    QTRY_COMPARE(connected.size(), 1);
    QCOMPARE(socket.state(), StreamSocket::State::Connected);
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* peer = server.nextPendingConnection();
    QCOMPARE(socket.peerText(), QStringLiteral("127.0.0.1:") + QString::number(server.serverPort()));

    QByteArray payload(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7 % 251);
    socket.write(payload.left(1000));
    socket.write(payload.mid(1000));
    QVERIFY(socket.bytesToWrite() > 0);
    socket.disconnectFromHost();
    QCOMPARE(socket.state(), StreamSocket::State::Closing);
    QByteArray received;
    QTRY_VERIFY((received += peer->readAll(), received.size() == payload.size()));
    QVERIFY(received == payload);
    QTRY_COMPARE(disconnected.size(), 1);
    QCOMPARE(socket.state(), StreamSocket::State::Unconnected);
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!socket.hadError());
}

// Data the peer sent just before it closed is reported before the close and can still be read.
void tst_platform::streamSocketHandsOnDataThatCameWithTheClose()
{
    int pair[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    StreamSocket socket(pair[0]);
    QStringList order;
    connect(&socket, &StreamSocket::readyRead, this, [&] { order << "readyRead"; });
    connect(&socket, &StreamSocket::disconnected, this, [&] { order << "disconnected"; });
    QCOMPARE(::write(pair[1], "last words", 10), 10);
    ::close(pair[1]);
    QTRY_COMPARE(order, (QStringList{"readyRead", "disconnected"}));
    QCOMPARE(socket.readAll(), QByteArray("last words"));
    QCOMPARE(socket.state(), StreamSocket::State::Unconnected);
    QVERIFY(!socket.hadError());
    // Nothing more is sent on a closed socket, and nothing is said about it.
    socket.write("late");
    socket.disconnectFromHost();
    QCOMPARE(order.size(), 2);
}

void tst_platform::streamSocketReportsARefusedConnection()
{
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    StreamSocket socket;
    QSignalSpy failed(&socket, &StreamSocket::errorOccurred);
    QSignalSpy disconnected(&socket, &StreamSocket::disconnected);
    QVERIFY(socket.connectToHost(QStringLiteral("127.0.0.1"), port));
    QTRY_COMPARE(failed.size(), 1);
    QVERIFY(socket.hadError());
    QCOMPARE(socket.state(), StreamSocket::State::Unconnected);
    QCOMPARE(disconnected.size(), 0);
    QVERIFY(!socket.connectToHost(QStringLiteral("not an address"), port));
}

void tst_platform::fitCaptionsStretchesTheWindowForItsFont_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::newRow("small") << 8;
    QTest::newRow("wider") << 13;
    QTest::newRow("much wider") << 24;
}

// A window placed in pixels for a small font: a label with a box close beside it, and a check box
// in a frame.
void tst_platform::fitCaptionsStretchesTheWindowForItsFont()
{
    QFETCH(int, pixelSize);
    QWidget window;
    QFont font = window.font();
    font.setPixelSize(pixelSize);
    window.setFont(font);
    window.setFixedSize(300, 120);
    auto* label = new QLabel(QStringLiteral("Only Need to answer:"), &window);
    label->setGeometry(8, 10, 88, 17);
    auto* box = new QLineEdit(&window);
    box->setGeometry(96, 8, 49, 21);
    auto* frame = new QGroupBox(&window);
    frame->setGeometry(150, 0, 150, 60);
    auto* check = new QCheckBox(QStringLiteral("Display in &HTML"), frame);
    check->setGeometry(10, 20, 112, 19);

    const qm::Stretch stretch = qm::fitCaptions(window, QSize(4000, 4000));

    QVERIFY(label->width() >= label->sizeHint().width());
    QVERIFY(label->height() >= label->sizeHint().height());
    for (const QWidget* control : {static_cast<QWidget*>(box), static_cast<QWidget*>(check)}) {
        QCOMPARE(qm::captionStretch(*control), 1.0);
        QCOMPARE(qm::captionStretchDown(*control, control->width()), 1.0);
    }
    // Neighbours keep their order and stay apart; the window grows with its controls.
    QVERIFY(box->x() > label->geometry().right());
    QVERIFY(frame->x() > box->geometry().right());
    QCOMPARE(frame->geometry().right(), window.width() - 1);
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QCOMPARE(window.height(), int(std::lround(120 * stretch.down)));
    if (pixelSize == 8) {
        QCOMPARE(window.size(), QSize(300, 120));
        QCOMPARE(check->geometry(), QRect(10, 20, 112, 19));
    }
}

// A frame whose layout needs more room than it was drawn with gets it, and a caption that wraps
// gets the height its lines take; what the layout places follows the layout.
void tst_platform::fitCaptionsGivesLaidOutAndWrappedCaptionsTheirRoom()
{
    QWidget window;
    window.setFixedSize(200, 100);
    auto* wrapped = new QLabel(QStringLiteral("A caption far too long for its place, which wraps"), &window);
    wrapped->setWordWrap(true);
    wrapped->setGeometry(8, 8, 60, 40);
    auto* frame = new QGroupBox(&window);
    frame->setGeometry(8, 50, 100, 40);
    auto* laidOut = new QLabel(QStringLiteral("Another caption far too long for its frame"));
    (new QVBoxLayout(frame))->addWidget(laidOut);
    qm::fitCaptions(window, QSize(4000, 4000));
    window.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(wrapped->height() >= wrapped->heightForWidth(wrapped->width()));
    QVERIFY(frame->width() >= frame->minimumSizeHint().width());
    QVERIFY(frame->height() >= frame->minimumSizeHint().height());
    QVERIFY(laidOut->width() >= laidOut->sizeHint().width());
    QVERIFY(frame->geometry().contains(laidOut->geometry().translated(frame->pos())));
    QVERIFY(frame->y() > wrapped->geometry().bottom());
}

// The texts a combo box lists and a read-only box shows count as captions; what is typed in a
// box that can be edited does not.
void tst_platform::fitCaptionsCountsTheTextsOfBoxes()
{
    QWidget window;
    window.setFixedSize(200, 80);
    auto* list = new QComboBox(&window);
    list->setGeometry(8, 8, 120, 21);
    list->addItems({QStringLiteral("Short"), QStringLiteral("Variable - Current question's custom field")});
    auto* shown = new QLineEdit(QStringLiteral("Server Mode: Normal, and then some more"), &window);
    shown->setReadOnly(true);
    shown->setGeometry(8, 40, 60, 21);
    auto* typed = new QLineEdit(QStringLiteral("A name typed by the operator, far too long"), &window);
    typed->setGeometry(130, 40, 60, 21);
    QVERIFY(qm::captionStretch(*list) > 1 && qm::captionStretch(*shown) > 1);
    QCOMPARE(qm::captionStretch(*typed), 1.0);
    qm::fitCaptions(window, QSize(4000, 4000));
    QVERIFY(window.width() > 200);
    QCOMPARE(qm::captionStretch(*list), 1.0);
    QCOMPARE(qm::captionStretch(*shown), 1.0);
    QVERIFY(list->width() >
            qm::textBoxWidth(*list, {QStringLiteral("Variable - Current question's custom field")}) - 1);
}

// A frame's caption takes the room its font needs above the controls in the frame: they move
// down, and so does what lies below the frame, while what lies above stays.
void tst_platform::fitCaptionsClearsFrameCaptions()
{
    QWidget window;
    QFont font = window.font();
    font.setPixelSize(20);
    window.setFont(font);
    window.setFixedSize(300, 200);
    auto* above = new QCheckBox(QStringLiteral("x"), &window);
    above->setGeometry(8, 0, 30, 30);
    auto* frame = new QGroupBox(QStringLiteral("Question Type && Question"), &window);
    frame->setGeometry(8, 40, 284, 100);
    auto* inside = new QWidget(frame);
    inside->setGeometry(8, 6, 268, 40);
    auto* below = new QWidget(&window);
    below->setGeometry(8, 150, 284, 40);

    qm::fitCaptions(window, QSize(4000, 4000));

    const QRect caption = qm::frameCaptionRect(*frame);
    QVERIFY(inside->y() > caption.bottom());
    const int moved = inside->y() - 6;
    QCOMPARE(frame->height(), 100 + moved);
    QCOMPARE(below->y(), 150 + moved);
    QCOMPARE(window.height(), 200 + moved);
    QCOMPARE(above->y(), 0);
    QCOMPARE(frame->y(), 40);
}

void tst_platform::fitCaptionsKeepsTheWindowWithinTheArea_data()
{
    QTest::addColumn<bool>("resizable");
    QTest::addColumn<QSize>("drawn");
    QTest::newRow("fixed, too large") << false << QSize(500, 400);
    QTest::newRow("fixed, too high") << false << QSize(250, 400);
    QTest::newRow("resizable, too large") << true << QSize(500, 400);
}

// A window larger than the area it may take is held to it: a fixed window keeps its controls at
// their places in a scroll area, a resizable one is made smaller.
void tst_platform::fitCaptionsKeepsTheWindowWithinTheArea()
{
    QFETCH(bool, resizable);
    QFETCH(QSize, drawn);
    const QSize area(300, 200);
    QWidget window;
    if (resizable)
        window.resize(drawn);
    else
        window.setFixedSize(drawn);
    const QRect cornerPlace(drawn.width() - 100, drawn.height() - 40, 90, 30);
    auto* corner = new QCheckBox(QStringLiteral("Far corner"), &window);
    corner->setGeometry(cornerPlace);
    auto* hidden = new QCheckBox(QStringLiteral("Hidden"), &window);
    hidden->setGeometry(8, 8, 90, 30);
    hidden->hide();

    qm::fitCaptions(window, area);
    window.show();

    QVERIFY(window.width() <= area.width() && window.height() <= area.height());
    auto* scroller = window.findChild<QScrollArea*>();
    QCOMPARE(scroller != nullptr, !resizable);
    QCOMPARE(corner->geometry(), cornerPlace);
    QVERIFY(corner->isVisible() && !hidden->isVisible());
    if (resizable) {
        QCOMPARE(window.size(), area);
        return;
    }
    // Only as high as the area, it takes the width of the scroll bar beside its controls.
    const int bar = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QCOMPARE(window.size(),
             drawn.width() + bar <= area.width() ? QSize(drawn.width() + bar, area.height()) : area);
    QCOMPARE(scroller->geometry(), window.rect());
    QCOMPARE(scroller->widget()->size(), drawn);
    QCOMPARE(corner->parentWidget(), scroller->widget());
    // Scrolled to, the far corner shows within the window.
    scroller->ensureWidgetVisible(corner);
    QVERIFY(scroller->viewport()->rect().contains(
        QRect(corner->mapTo(scroller->viewport(), QPoint()), corner->size())));
}

namespace {

// A connected pair over loopback TCP: the stream socket under test and the peer's descriptor.
struct TcpPair {
    std::unique_ptr<StreamSocket> socket;
    int peer = -1;
    ~TcpPair()
    {
        if (peer >= 0)
            ::close(peer);
    }
};

// The peer takes little at a time, so that writes wait; false when the pair does not stand.
bool connectPair(TcpPair& pair, int peerReceiveBuffer = 64 * 1024)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return false;
    pair.socket = std::make_unique<StreamSocket>();
    if (!pair.socket->connectToHost(QStringLiteral("127.0.0.1"), server.serverPort()) ||
        !qm::test::waitFor([&] { return server.hasPendingConnections(); }))
        return false;
    QTcpSocket* accepted = server.nextPendingConnection();
    pair.peer = ::dup(int(accepted->socketDescriptor()));
    delete accepted;
    ::setsockopt(pair.peer, SOL_SOCKET, SO_RCVBUF, &peerReceiveBuffer, sizeof peerReceiveBuffer);
    return qm::test::waitFor([&] { return pair.socket->state() == StreamSocket::State::Connected; });
}

QByteArray readSome(int fd, qsizetype most)
{
    QByteArray bytes(most, Qt::Uninitialized);
    const ssize_t n = ::recv(fd, bytes.data(), size_t(most), MSG_DONTWAIT);
    bytes.resize(n > 0 ? n : 0);
    return bytes;
}

} // namespace

// Writes made while earlier bytes still wait go out after them, each whole; what has gone is
// let go of as the peer reads, not only once everything has.
void tst_platform::streamSocketSendsWritesQueuedMeanwhileAfterTheEarlierOnes()
{
    TcpPair pair;
    QVERIFY(connectPair(pair));
    StreamSocket& socket = *pair.socket;
    QSignalSpy sent(&socket, &StreamSocket::bytesSent);
    // More than the system takes at once, then two more while the first still waits.
    QByteArray expected;
    for (const auto& [size, fill] :
         {std::pair{16 * 1024 * 1024, 'a'}, std::pair{1024 * 1024 + 1, 'b'}, std::pair{7, 'c'}}) {
        const QByteArray block(size, fill);
        socket.write(block);
        expected += block;
        QVERIFY(socket.bytesToWrite() > 0);
    }
    const qint64 queued = socket.bytesToWrite();
    QByteArray received;
    QTRY_VERIFY(
        (received += readSome(pair.peer, 256 * 1024), socket.bytesToWrite() < queued - 4 * 1024 * 1024));
    QVERIFY(!sent.isEmpty());
    QTRY_VERIFY((received += readSome(pair.peer, 1024 * 1024), received.size() == expected.size()));
    QVERIFY(received == expected);
    QCOMPARE(socket.bytesToWrite(), qint64(0));
    QCOMPARE(socket.outputStalledFor().count(), 0);
}

void tst_platform::streamSocketTakesAResetForAClose_data()
{
    QTest::addColumn<bool>("writing");
    QTest::newRow("while idle") << false;
    QTest::newRow("while writing") << true;
}

// A peer that resets the connection has closed it; that is no failure of the socket's.
void tst_platform::streamSocketTakesAResetForAClose()
{
    QFETCH(bool, writing);
    TcpPair pair;
    QVERIFY(connectPair(pair));
    QSignalSpy failed(pair.socket.get(), &StreamSocket::errorOccurred);
    QSignalSpy closed(pair.socket.get(), &StreamSocket::disconnected);
    if (writing) {
        pair.socket->write(QByteArray(8 * 1024 * 1024, 'x'));
        QVERIFY(pair.socket->bytesToWrite() > 0);
    }
    const linger reset{1, 0};
    QCOMPARE(::setsockopt(pair.peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    ::close(std::exchange(pair.peer, -1));
    QTRY_COMPARE(closed.size(), 1);
    QCOMPARE(failed.size(), 0);
    QVERIFY(!pair.socket->hadError());
    QCOMPARE(pair.socket->state(), StreamSocket::State::Unconnected);
    QCOMPARE(pair.socket->bytesToWrite(), qint64(0));
}

// While the socket does not read, what the peer sends waits with the system; its close, and
// what came before the close, are still seen.
void tst_platform::streamSocketLeavesInputWithTheSystemWhileNotReading()
{
    int fds[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    StreamSocket socket(fds[0]);
    QSignalSpy arrived(&socket, &StreamSocket::readyRead);
    QSignalSpy closed(&socket, &StreamSocket::disconnected);
    socket.setReading(false);
    QCOMPARE(::write(fds[1], "held", 4), 4);
    QTest::qWait(100);
    QCOMPARE(arrived.size(), 0);
    socket.setReading(true);
    QTRY_COMPARE(arrived.size(), 1);
    QCOMPARE(socket.readAll(), QByteArray("held"));

    socket.setReading(false);
    QCOMPARE(::write(fds[1], "bye", 3), 3);
    ::close(fds[1]);
    QTRY_COMPARE(closed.size(), 1);
    QCOMPARE(arrived.size(), 2);
    QCOMPARE(socket.readAll(), QByteArray("bye"));
}

// Deadlines fire by time, those at the same time in the order they were added, never inside
// the call that adds them; a cancelled or moved one fires only as it now stands.
void tst_platform::timerQueueFiresInDeadlineOrder()
{
    using std::chrono::milliseconds;
    TimerQueue& queue = TimerQueue::instance();
    QStringList fired;
    const auto record = [&fired](const char* name) { return [&fired, name] { fired.append(name); }; };
    queue.add(milliseconds(60), record("60"));
    queue.add(milliseconds(20), record("20 first"));
    const TimerQueue::Id cancelled = queue.add(milliseconds(40), record("cancelled"));
    queue.add(milliseconds(20), record("20 second"));
    queue.add(milliseconds(0), record("0"));
    Deadline moved(record("moved to 80"));
    moved.start(milliseconds(10));
    moved.start(milliseconds(80));
    {
        Deadline gone(record("gone"));
        gone.start(milliseconds(30));
    }
    queue.cancel(cancelled);
    QVERIFY(fired.isEmpty());
    QTRY_COMPARE(fired, (QStringList{"0", "20 first", "20 second", "60", "moved to 80"}));
    QVERIFY(!moved.isActive());
    QCOMPARE(queue.pending(), std::size_t(0));
}

// A callback that runs an event loop of its own, as a message box does, leaves the deadlines
// that fall due meanwhile firing inside that loop.
void tst_platform::timerQueueFiresInsideACallbacksEventLoop()
{
    using std::chrono::milliseconds;
    TimerQueue& queue = TimerQueue::instance();
    QStringList fired;
    queue.add(milliseconds(30), [&fired] { fired.append("later"); });
    queue.add(milliseconds(0), [&fired] {
        fired.append("box");
        fired.append(qm::test::waitFor([&fired] { return fired.contains("later"); }) ? "saw later"
                                                                                     : "missed later");
    });
    QTRY_COMPARE(fired, (QStringList{"box", "later", "saw later"}));
}

// A burst of requests is shown once, no sooner than the lag after its first request; a flush
// shows what is pending at once and leaves nothing to show later.
void tst_platform::screenUpdateRunsOnceForABurst()
{
    int runs = 0;
    qm::ScreenUpdate update([&runs] { ++runs; });
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    for (int i = 0; i < 100; ++i)
        update.request();
    QVERIFY(update.isPending());
    QTRY_COMPARE(runs, 1);
    QVERIFY(sinceFirst.elapsed() >= qm::ScreenLag.count());
    QTest::qWait(2 * int(qm::ScreenLag.count()));
    QCOMPARE(runs, 1);

    update.request();
    update.flush();
    QCOMPARE(runs, 2);
    QVERIFY(!update.isPending());
    update.flush();
    QTest::qWait(2 * int(qm::ScreenLag.count()));
    QCOMPARE(runs, 2);
}

void tst_platform::screenUpdateComesWithinTheBoundOfTheFirstRequest_data()
{
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("requests");
    QTest::newRow("one request") << 0 << 1;
    QTest::newRow("a burst 20 ms apart") << 20 << 60;
    QTest::newRow("a burst 60 ms apart") << 60 << 20;
    QTest::newRow("a burst 150 ms apart") << 150 << 8;
}

// The screen shows a change no sooner than it was asked for and no later than the bound after
// the first request, however close together the requests that follow come, and the last request
// is shown too. The requests and a probe set at the bound and a margin run on the same queue of
// deadlines as the update, which fires them in the order of their deadlines however late a busy
// machine gets to them: the order they ran in shows where the update stood.
void tst_platform::screenUpdateComesWithinTheBoundOfTheFirstRequest()
{
    using std::chrono::milliseconds;
    QFETCH(int, spacing);
    QFETCH(int, requests);
    // What the console promises the operator, whatever the constant says.
    constexpr milliseconds Bound{200};
    constexpr milliseconds Margin{100};
    TimerQueue& queue = TimerQueue::instance();
    QStringList ran;
    qint64 firstShownAfter = -1;
    QElapsedTimer sinceFirst;
    qm::ScreenUpdate update([&] {
        if (firstShownAfter < 0)
            firstShownAfter = sinceFirst.elapsed();
        ran.append(QStringLiteral("update"));
    });
    // Set before the first request, each falls due no later than its spacing after it.
    for (int i = 1; i < requests; ++i) {
        queue.add(milliseconds(i * spacing), [&update, &ran, i] {
            update.request();
            ran.append(QStringLiteral("request %1").arg(i));
        });
    }
    sinceFirst.start();
    update.request();
    ran.append(QStringLiteral("request 0"));
    QVERIFY(update.isPending());
    // Set after the first request, it falls due after the bound of that request.
    bool probed = false;
    queue.add(Bound + Margin, [&] {
        probed = true;
        ran.append(QStringLiteral("probe"));
    });
    QTRY_VERIFY(probed && !update.isPending() &&
                ran.contains(QStringLiteral("request %1").arg(requests - 1)));
    QVERIFY2(ran.indexOf("update") >= 0 && ran.indexOf("update") < ran.indexOf("probe"),
             qPrintable(ran.join(", ")));
    QVERIFY2(firstShownAfter >= Bound.count(), qPrintable(QString::number(firstShownAfter)));
    QVERIFY2(ran.lastIndexOf("update") > ran.indexOf(QStringLiteral("request %1").arg(requests - 1)),
             qPrintable(ran.join(", ")));
}

// Heights are worked out at the widths the window is stretched to: a wrapped label that needs a
// second line only at its drawn width needs none once the window is wider.
void tst_platform::fitCaptionsGrowsNoHigherThanItsCaptionsNeed()
{
    QWidget window;
    window.setFixedSize(300, 100);
    const QString words = QStringLiteral("Seven words that fit on one line");
    auto* label = new QLabel(words, &window);
    label->setWordWrap(true);
    const int oneLine = label->fontMetrics().horizontalAdvance(words);
    label->setGeometry(8, 8, oneLine / 2, label->fontMetrics().height() + 2);
    auto* button = new QPushButton(QStringLiteral("A caption far wider than its button"), &window);
    button->setGeometry(8 + oneLine / 2 + 4, 8, 20, label->fontMetrics().height() + 12);
    QVERIFY(qm::captionStretch(*button) * (oneLine / 2) > oneLine + 4);

    const qm::Stretch stretch = qm::fitCaptions(window, QSize());

    QCOMPARE(stretch.down, 1.0);
    QCOMPARE(window.height(), 100);
    QVERIFY(label->heightForWidth(label->width()) <= label->height());
}

void tst_platform::keepOnScreenMovesTheFrameOntoTheScreen_data()
{
    QTest::addColumn<QRect>("placed");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<bool>("laidOut");
    QTest::addColumn<bool>("stays");
    QTest::newRow("on the screen") << QRect(100, 100, 300, 200) << false << false << true;
    QTest::newRow("past the right and bottom") << QRect(700, 650, 300, 200) << false << false << false;
    QTest::newRow("above and left of it") << QRect(-60, -40, 300, 200) << false << false << false;
    QTest::newRow("larger than the screen") << QRect(50, 50, 2000, 1500) << false << false << false;
    QTest::newRow("fixed, larger than the screen") << QRect(50, 50, 2000, 1500) << true << false << false;
    QTest::newRow("laid out, larger than the screen") << QRect(50, 50, 2000, 1500) << true << true << false;
}

// Wherever a window is placed and however large it is, it shows with its whole frame on the
// screen's free area, its title bar included; a window placed on it stays where it was put.
void tst_platform::keepOnScreenMovesTheFrameOntoTheScreen()
{
    QFETCH(QRect, placed);
    QFETCH(bool, fixed);
    QFETCH(bool, laidOut);
    QFETCH(bool, stays);
    qm::keepWindowsOnScreen();
    QDialog window;
    window.setWindowTitle(QStringLiteral("Placed"));
    auto* farButton = new QPushButton(QStringLiteral("Far"));
    if (laidOut) {
        auto* layout = new QVBoxLayout(&window);
        auto* filler = new QWidget;
        filler->setMinimumSize(placed.size() - QSize(40, 80));
        layout->addWidget(filler);
        layout->addWidget(farButton, 0, Qt::AlignRight);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    } else {
        farButton->setParent(&window);
        farButton->setGeometry(placed.width() - 90, placed.height() - 40, 80, 30);
        if (fixed)
            window.setFixedSize(placed.size());
        else
            window.resize(placed.size());
    }
    window.move(placed.topLeft());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QString offScreen = frameOffScreen(window);
    QVERIFY2(offScreen.isEmpty(), qPrintable(offScreen));
    if (stays)
        QCOMPARE(window.pos(), placed.topLeft());
    // What no longer fits is still there to scroll to.
    if (auto* scroller = window.findChild<QScrollArea*>()) {
        scroller->ensureWidgetVisible(farButton);
        QVERIFY(QRect(QPoint(), scroller->viewport()->size())
                    .contains(QRect(farButton->mapTo(scroller->viewport(), QPoint()), farButton->size())));
    } else {
        QVERIFY(!fixed);
    }
}

void tst_platform::keepOnScreenHoldsTheFrameTheWindowSystemGave_data()
{
    QTest::addColumn<QRect>("placed");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("held");
    QTest::newRow("whole frame on the screen")
        << QRect(100, 100, 300, 200) << QMargins(1, 20, 1, 5) << QRect(100, 100, 300, 200);
    QTest::newRow("title bar higher than thought")
        << QRect(100, 2, 300, 200) << QMargins(1, 22, 1, 1) << QRect(100, 22, 300, 200);
    QTest::newRow("lower border deeper than thought")
        << QRect(100, 598, 300, 200) << QMargins(1, 20, 1, 5) << QRect(100, 595, 300, 200);
    QTest::newRow("side borders wider than thought")
        << QRect(498, 100, 300, 200) << QMargins(6, 20, 6, 6) << QRect(494, 100, 300, 200);
    QTest::newRow("too high with its frame")
        << QRect(1, 1, 796, 796) << QMargins(1, 20, 1, 5) << QRect(1, 20, 796, 775);
}

// A window shown by one frame and then framed with another, as the window system may frame it
// otherwise than was thought, is moved just far enough for that frame to be on the screen's free
// area, and made smaller where it cannot be.
void tst_platform::keepOnScreenHoldsTheFrameTheWindowSystemGave()
{
    QFETCH(QRect, placed);
    QFETCH(QMargins, frame);
    QFETCH(QRect, held);
    QDialog window;
    QVERIFY(showHeld(window));
    QCOMPARE(window.screen()->availableGeometry(), QRect(0, 0, 800, 800));
    window.setGeometry(placed);
    QTRY_COMPARE(window.geometry(), placed);

    qm::keepOnScreen(window, frame);

    QTRY_COMPARE(window.geometry(), held);
}

// The window is held to the screen once as it shows; where it is moved after that, by the
// operator or the program, it stays until it is shown again.
void tst_platform::aWindowMovedOnceShownStaysWhereItIsMoved()
{
    QDialog window;
    QVERIFY(showHeld(window));
    const QRect moved(600, 700, 300, 200);
    window.setGeometry(moved);
    QTRY_COMPARE(window.geometry(), moved);
    QTest::qWait(20);
    QCOMPARE(window.geometry(), moved);

    window.hide();
    QVERIFY(showHeld(window));
    const QString offScreen = frameOffScreen(window);
    QVERIFY2(offScreen.isEmpty(), qPrintable(offScreen));
}

void tst_platform::aWindowShownNotNormalComesToItsNormalStateWherePlaced_data()
{
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<QPoint>("placed");
    // Places a pixel apart, so that each fraction a scale of 4/3 or 3/2 gives one falls on shows.
    for (const bool maximised : {false, true}) {
        for (int step = 0; step < 3; ++step) {
            QTest::addRow("%s at +%d", maximised ? "maximised" : "minimised", step)
                << maximised << QPoint(200 + step, 100 + step);
        }
    }
}

// A window placed and shown minimised or maximised comes to its normal state where it was
// placed, at whatever scale and with whatever frame the window system gives it.
void tst_platform::aWindowShownNotNormalComesToItsNormalStateWherePlaced()
{
    QFETCH(bool, maximised);
    QFETCH(QPoint, placed);
    qm::keepWindowsOnScreen();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Placed"));
    window.resize(300, 200);
    window.move(placed);
    if (maximised) {
        window.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    } else {
        window.showMinimized();
        QCoreApplication::processEvents();
    }
    window.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.windowState(), Qt::WindowNoState);
    QTRY_COMPARE(window.pos(), placed);
    QCOMPARE(window.size(), QSize(300, 200));
}

void tst_platform::realBoxIsModalToItsOwnerAndShowsItsTitle_data()
{
    QTest::addColumn<double>("points");
    QTest::newRow("platform font") << 0.0;
    QTest::newRow("12 pt") << 12.0;
}

// A real box blocks only the window it belongs to: a window of its own, as the tray icon's is,
// still takes clicks. And however short its text, it is wide enough for its title bar to show
// the title.
void tst_platform::realBoxIsModalToItsOwnerAndShowsItsTitle()
{
    QFETCH(double, points);
    const ScopedFontSize font(points);
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    QPushButton elsewhere(QStringLiteral("Tray"));
    elsewhere.move(400, 400);
    elsewhere.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
    QSignalSpy clicks(&elsewhere, &QPushButton::clicked);
    QString seen;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        seen = box->parentWidget() == &owner ? QStringLiteral("owned") : QStringLiteral("not owned");
        if (box->width() < qm::titleBarWidth(*box))
            seen += QStringLiteral(", %1 pixels for its title").arg(box->width());
        QTest::mouseClick(&elsewhere, Qt::LeftButton);
        box->reject();
    });
    poll.start(10);
    MsgBox(QStringLiteral("No Results Found!"), MsgButtons::Ok, MsgIcon::None, {}, &owner);
    QCOMPARE(seen, QStringLiteral("owned"));
    QCOMPARE(clicks.size(), 1);
}

QTEST_MAIN(tst_platform)
#include "tst_platform.moc"
