/*
 * Qt Test cases for SysTray and modSysTray. They check that only real ICO pictures replace the
 * tray icon, that the console takes its icon from a ConsoleFixture data root or falls back to the
 * built-in one, and that activation reasons and menu commands reach the tray's signals. Icons are
 * told apart by QIcon::cacheKey, so sameness means the same icon object, not equal pixels.
 */
#include "server/console/SysTray.h"
#include "server/console/modSysTray.h"
#include "support/ConsoleFixture.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class tst_systray : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyIconPicturesAreTaken();
    void consoleShowsAnIconFromAnyDataRoot_data();
    void consoleShowsAnIconFromAnyDataRoot();
    void activationsRaiseTheirEvents_data();
    void activationsRaiseTheirEvents();
    void menuCommandsRaiseTheirIndex();
};

void tst_systray::onlyIconPicturesAreTaken()
{
    QTemporaryDir dir;
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    const QString ico = dir.filePath(QStringLiteral("Green Checkmark.ico"));
    // The extension says .ico but the content is BMP, so the check below shows that SetTrayIcon
    // does not accept a file by its name alone.
    const QString bmp = dir.filePath(QStringLiteral("picture.ico"));
    QVERIFY(picture.save(ico, "ICO"));
    QVERIFY(picture.save(bmp, "BMP"));

    SysTray tray;
    // A fresh SysTray starts on the built-in icon, and rejected files must leave that exact key in
    // place.
    const qint64 builtIn = SysTray::BuiltInIcon().cacheKey();
    QCOMPARE(tray.TrayIcon().cacheKey(), builtIn);
    tray.SetTrayIcon(bmp);
    QCOMPARE(tray.TrayIcon().cacheKey(), builtIn);
    tray.SetTrayIcon(ico);
    const qint64 kept = tray.TrayIcon().cacheKey();
    QVERIFY(kept != builtIn);
    // A wrong format and then a missing path both leave the last ICO that was accepted, not the
    // built-in icon.
    tray.SetTrayIcon(bmp);
    tray.SetTrayIcon(dir.filePath(QStringLiteral("missing.ico")));
    QCOMPARE(tray.TrayIcon().cacheKey(), kept);
}

void tst_systray::consoleShowsAnIconFromAnyDataRoot_data()
{
    QTest::addColumn<bool>("iconFile");
    QTest::newRow("fresh data root") << false;
    QTest::newRow("with Green Checkmark.ico") << true;
}

// A data root as --init-data-root makes it holds no icon file; the tray then shows the
// program's own check mark. An icon file put in the data root is shown instead.
void tst_systray::consoleShowsAnIconFromAnyDataRoot()
{
    QFETCH(bool, iconFile);
    ConsoleFixture f;
    QVERIFY2(f.error().isEmpty(), qPrintable(f.error()));
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    if (iconFile)
        QVERIFY(picture.save(f.root().filePath(QStringLiteral("Green Checkmark.ico")), "ICO"));
    f.console().InitTrayIcon();
    const QIcon shown = f.console().IconEvent->TrayIcon();
    // The key matches the built-in icon exactly when no file was written: the fresh row expects
    // equal keys and the file row expects different ones.
    QCOMPARE(shown.cacheKey() == SysTray::BuiltInIcon().cacheKey(), !iconFile);
    if (iconFile) {
        // Blue at the centre pixel proves the file's own picture is shown and not the green or
        // built-in art.
        QCOMPARE(shown.pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::blue));
        return;
    }
    // Drawn at the sizes notification areas ask for, not blank.
    for (const int size : {16, 22, 32}) {
        const QImage drawn = shown.pixmap(size).toImage();
        QCOMPARE(drawn.size(), QSize(size, size));
        // A centre alpha above zero rules out a fully transparent pixmap at each of the three
        // sizes.
        QVERIFY(qAlpha(drawn.pixel(size / 2, size / 2)) > 0);
    }
}

void tst_systray::activationsRaiseTheirEvents_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("downButton");
    QTest::addColumn<int>("doubleButton");
    // Button numbers are 1 for left and 2 for right; 0 means that signal must not fire, so a
    // middle click is expected to raise neither signal.
    QTest::newRow("left click") << int(QSystemTrayIcon::Trigger) << 1 << 0;
    QTest::newRow("right click") << int(QSystemTrayIcon::Context) << 2 << 0;
    QTest::newRow("double-click") << int(QSystemTrayIcon::DoubleClick) << 0 << 1;
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << 0 << 0;
}

void tst_systray::activationsRaiseTheirEvents()
{
    QFETCH(int, reason);
    QFETCH(int, downButton);
    QFETCH(int, doubleButton);
    SysTray tray;
    QSignalSpy down(&tray, &SysTray::MouseDown);
    QSignalSpy twice(&tray, &SysTray::MouseDblClick);
    modSysTray::TrayWindowProc(tray, QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(down.size(), downButton ? 1 : 0);
    QCOMPARE(twice.size(), doubleButton ? 1 : 0);
    if (downButton)
        QCOMPARE(down.first().first().value<qint16>(), qint16(downButton));
    if (doubleButton)
        QCOMPARE(twice.first().first().value<qint16>(), qint16(doubleButton));
}

void tst_systray::menuCommandsRaiseTheirIndex()
{
    SysTray tray;
    QSignalSpy clicks(&tray, &SysTray::MenuClick);
    QList<qint16> indexes;
    // Every entry's commandId is sent in table order, and each MenuClick carries its index as a
    // qint16 first argument.
    for (const modSysTray::MenuEntry& entry : modSysTray::TrayMenuEntries)
        modSysTray::MenuCommand(tray, entry.commandId);
    for (const QList<QVariant>& click : clicks)
        indexes << click.first().value<qint16>();
    // The separator's id raises nothing.
    QCOMPARE(indexes, QList<qint16>({0, 3, 1, 2}));
}

QTEST_MAIN(tst_systray)
#include "tst_systray.moc"
