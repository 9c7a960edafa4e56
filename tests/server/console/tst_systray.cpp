#include "server/console/SysTray.h"
#include "server/console/modSysTray.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class tst_systray : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyIconPicturesAreTaken();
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
    const QString bmp = dir.filePath(QStringLiteral("picture.ico"));
    QVERIFY(picture.save(ico, "ICO"));
    QVERIFY(picture.save(bmp, "BMP"));

    SysTray tray;
    tray.SetTrayIcon(bmp);
    QVERIFY(tray.TrayIcon().isNull());
    tray.SetTrayIcon(ico);
    QVERIFY(!tray.TrayIcon().isNull());
    const qint64 kept = tray.TrayIcon().cacheKey();
    tray.SetTrayIcon(bmp);
    tray.SetTrayIcon(dir.filePath(QStringLiteral("missing.ico")));
    QCOMPARE(tray.TrayIcon().cacheKey(), kept);
}

void tst_systray::activationsRaiseTheirEvents_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("downButton");
    QTest::addColumn<int>("doubleButton");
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
    for (const modSysTray::MenuEntry& entry : modSysTray::TrayMenuEntries)
        modSysTray::MenuCommand(tray, entry.commandId);
    for (const QList<QVariant>& click : clicks)
        indexes << click.first().value<qint16>();
    // The separator's id raises nothing.
    QCOMPARE(indexes, QList<qint16>({0, 3, 1, 2}));
}

QTEST_MAIN(tst_systray)
#include "tst_systray.moc"
