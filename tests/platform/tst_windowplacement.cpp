#include "platform/TwipsLayout.h"
#include "support/ProgramOrder.h"
#include "support/WindowChecks.h"

#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using namespace qm;

namespace {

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

class tst_windowplacement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepOnScreenMovesTheFrameOntoTheScreen_data();
    void keepOnScreenMovesTheFrameOntoTheScreen();
    void keepOnScreenHoldsTheFrameTheWindowSystemGave_data();
    void keepOnScreenHoldsTheFrameTheWindowSystemGave();
    void aWindowMovedOnceShownStaysWhereItIsMoved();
    void aWindowShownNotNormalComesToItsNormalStateWherePlaced_data();
    void aWindowShownNotNormalComesToItsNormalStateWherePlaced();
};

void tst_windowplacement::keepOnScreenMovesTheFrameOntoTheScreen_data()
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
void tst_windowplacement::keepOnScreenMovesTheFrameOntoTheScreen()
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

void tst_windowplacement::keepOnScreenHoldsTheFrameTheWindowSystemGave_data()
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
void tst_windowplacement::keepOnScreenHoldsTheFrameTheWindowSystemGave()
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
void tst_windowplacement::aWindowMovedOnceShownStaysWhereItIsMoved()
{
    QDialog window;
    QVERIFY(showHeld(window));
    const QRect moved(600, 700, 300, 200);
    window.setGeometry(moved);
    QTRY_COMPARE(window.geometry(), moved);
    QVERIFY(qm::test::deferredWorkRan());
    QCOMPARE(window.geometry(), moved);

    window.hide();
    QVERIFY(showHeld(window));
    const QString offScreen = frameOffScreen(window);
    QVERIFY2(offScreen.isEmpty(), qPrintable(offScreen));
}

void tst_windowplacement::aWindowShownNotNormalComesToItsNormalStateWherePlaced_data()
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
void tst_windowplacement::aWindowShownNotNormalComesToItsNormalStateWherePlaced()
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

QTEST_MAIN(tst_windowplacement)
#include "tst_windowplacement.moc"
