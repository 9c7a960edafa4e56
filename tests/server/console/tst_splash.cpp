/*
 * Exercises the splash and About windows. While a frmSplash is alive it is what Showing returns,
 * and TestDataClass::SplashStep drives it: each step sets the bar to the step's index and the
 * status to its text, and restarts a countdown that the timeout timer shows from its fifth tick.
 * Close and Esc do not end the splash; Delay does, after which it deletes itself and SplashStep
 * returns false again.
 */
#include "server/console/ProgramVersion.h"
#include "server/console/frmAbout.h"
#include "server/console/frmSplash.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class tst_splash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepsAdvanceTheProgressBar();
    void countdownShowsAfterFiveSeconds();
    void versionLine_data();
    void versionLine();
    void aboutClosesWithItsButtonAndEsc();
};

void tst_splash::stepsAdvanceTheProgressBar()
{
    // With no splash showing, SplashStep has nothing to advance and returns false.
    QVERIFY(!TestDataClass::SplashStep(QStringLiteral("before")));
    QPointer<frmSplash> splash = new frmSplash;
    QCOMPARE(frmSplash::Showing(), splash.data());
    QCOMPARE(splash->lblProductName->text(), QStringLiteral("Quillmere"));
    // Six steps take the bar through 0 to 5, so it stands at 5 of 6 when Delay ends the splash.
    QCOMPARE(splash->ProgressBar->maximum(), 6);
    // Keys and closing do not end the splash.
    QVERIFY(!splash->close());
    QTest::keyClick(splash, Qt::Key_Escape);
    QVERIFY(splash->isVisible());

    const QStringList steps = {"Loading Users...",    "Loading Tests...",     "Loading Scores...",
                               "Getting Settings...", "Applying Settings...", "Finishing Startup..."};
    for (int i = 0; i < steps.size(); ++i) {
        QVERIFY(TestDataClass::SplashStep(steps[i]));
        QCOMPARE(splash->ProgressBar->value(), i);
        QCOMPARE(splash->Status->text(), steps[i]);
    }
    QCOMPARE(splash->ProgressBar->value(), 5);
    // Delay(10, true) ends the splash; QTRY_VERIFY keeps running events until the QPointer sees it
    // deleted.
    splash->Delay(10, true);
    QVERIFY(!frmSplash::Showing());
    QVERIFY(!TestDataClass::SplashStep(QStringLiteral("after")));
    QTRY_VERIFY(!splash);
}

void tst_splash::countdownShowsAfterFiveSeconds()
{
    auto* splash = new frmSplash;
    QVERIFY(TestDataClass::SplashStep(QStringLiteral("Loading Users...")));
    QVERIFY(splash->TimeoutTimer->isActive());
    // The count starts at 30: four ticks leave the status bare, and the fifth shows 30 - 5 = 25.
    for (int tick = 1; tick <= 4; ++tick)
        splash->TimeoutTimer_Timer();
    QCOMPARE(splash->Status->text(), QStringLiteral("Loading Users..."));
    splash->TimeoutTimer_Timer();
    QCOMPARE(splash->Status->text(), QStringLiteral("Loading Users... TimeOut in: 25"));
    // The next step starts its own count.
    QVERIFY(TestDataClass::SplashStep(QStringLiteral("Loading Tests...")));
    QCOMPARE(splash->Status->text(), QStringLiteral("Loading Tests..."));
    QCOMPARE(splash->Countdown(), 30);
    // Thirty ticks bring the fresh count of 30 down to 0, at which the timer stops.
    for (int tick = 0; tick < 30; ++tick)
        splash->TimeoutTimer_Timer();
    QCOMPARE(splash->Status->text(), QStringLiteral("Loading Tests... TimeOut in: 0"));
    QVERIFY(!splash->TimeoutTimer->isActive());
    splash->Unload();
}

void tst_splash::versionLine_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("line");
    QTest::newRow("three parts") << QStringLiteral("2.5.7") << QStringLiteral("Version 2.5.7");
    QTest::newRow("revision 0") << QStringLiteral("2.5") << QStringLiteral("Version 2.5.0");
    // Each part is read as a number and a missing revision becomes 0, so 02.05.010 prints as
    // 2.5.10.
    QTest::newRow("leading zeros") << QStringLiteral("02.05.010") << QStringLiteral("Version 2.5.10");
}

void tst_splash::versionLine()
{
    QFETCH(QString, version);
    QFETCH(QString, line);
    const QString previous = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(version);
    QCOMPARE(ProgramVersionLine(), line);
    frmAbout about;
    QCOMPARE(about.lblVersion->text(), line);
    // Put back so that later rows and tests start from the version they had.
    QCoreApplication::setApplicationVersion(previous);
}

void tst_splash::aboutClosesWithItsButtonAndEsc()
{
    // Each About box deletes itself once closed, by cmdOK or by Esc, which the QPointer shows.
    for (bool escape : {false, true}) {
        QPointer<frmAbout> about = new frmAbout;
        QCOMPARE(about->windowTitle(), QStringLiteral("About Quillmere"));
        QCOMPARE(about->lblTitle->text(), QStringLiteral("Quillmere"));
        QVERIFY(about->cmdOK->isDefault());
        about->show();
        if (escape)
            QTest::keyClick(about, Qt::Key_Escape);
        else
            QTest::mouseClick(about->cmdOK, Qt::LeftButton);
        QTRY_VERIFY(!about);
    }
}

QTEST_MAIN(tst_splash)
#include "tst_splash.moc"
