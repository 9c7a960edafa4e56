#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QMenu;
class QSystemTrayIcon;

// The console's icon in the notification area, with its tip, its balloons and its popup menu.
// Where the platform has no notification area (the offscreen platform, desktops without a
// tray) the object keeps its state and events but no icon appears.
class SysTray : public QObject {
    Q_OBJECT
public:
    static constexpr qint16 LeftButton = 1;
    static constexpr qint16 RightButton = 2;
    static constexpr int IconId = 0;
    // The shell's text fields, each holding a terminating zero.
    static constexpr int TipField = 128;
    static constexpr int BalloonTextField = 256;
    static constexpr int BalloonTitleField = 64;

    explicit SysTray(QObject* parent = nullptr);
    // Takes the icon out of the tray first.
    ~SysTray() override;

    // The program's own icon until an icon picture is set, so that a data root without an icon
    // file still shows one.
    QIcon TrayIcon() const { return m_trayIcon; }
    // Takes the picture file as the icon when it is an icon picture; anything else (another
    // picture type, a missing file) leaves the old icon.
    void SetTrayIcon(const QString& pictureFile);
    // A green check mark drawn by the program.
    static QIcon BuiltInIcon();
    QWidget* FormhWnd() const { return m_formhWnd; }
    void SetFormhWnd(QWidget* window) { m_formhWnd = window; }
    QString TrayTip() const { return m_trayTip; }
    void SetTrayTip(const QString& tip);
    bool InTray() const { return m_inTray; }
    void SetInTray(bool inTray);
    // The popup menu shown for a right-click on the icon; its owner keeps it.
    void SetPopupMenu(QMenu* menu);
    // True while an icon is really on screen.
    bool IconVisible() const;
    // Tests stand in for a notification area where the platform has none: an icon in the tray
    // then counts as on screen.
    static void StandInForNotificationArea(bool standIn);
    // Shows the balloon (icon 0 none, 1 information, 2 warning, 3 error) while InTray is set.
    void PopupBalloon(const QString& message, const QString& title, int icon);

    // The icon's notifications that the platform reports: presses, double-clicks, menu picks and
    // balloon clicks. Hover, release and the balloon's own show, hide and time-out are not told.
Q_SIGNALS:
    void MouseDown(qint16 button, int id);
    void MouseDblClick(qint16 button, int id);
    void MenuClick(qint16 index);
    void BalloonClick();

private:
    void addIcon();
    void deleteIcon();

    bool m_inTray = false;
    bool m_shown = false;
    QPointer<QWidget> m_formhWnd;
    QString m_trayTip;
    QIcon m_trayIcon;
    QPointer<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};
