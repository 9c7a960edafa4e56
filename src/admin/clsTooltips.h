#pragma once

#include "admin/BalloonTipWindow.h"

#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QString>

class QWidget;

// Gives one control one tip window, a balloon or a plain tip, with a title, a title icon and
// colours. Writing any property but Active makes the tip window anew with every current
// property. The tip window belongs to the control and goes with it.
class clsTooltips : public QObject {
    Q_OBJECT
public:
    enum TipStyle { PlainTip = 0, Balloon = 1 };
    enum TipIcon { NoIcon = 0, InfoIcon = 1, WarningIcon = 2, ErrorIcon = 3 };

    explicit clsTooltips(QObject* parent = nullptr);

    void CreateBalloon(QWidget* control, const QString& text, const QString& title = {}, int icon = NoIcon);
    void CreateTip(QWidget* control, const QString& text, const QString& title = {}, int icon = NoIcon);
    void Remove();

    bool Active() const { return m_active; }
    void setActive(bool active);
    QWidget* ParentControl() const { return m_parentControl; }
    void setParentControl(QWidget* control);
    int Style() const { return m_style; }
    void setStyle(int style);
    bool Centered() const { return m_centered; }
    void setCentered(bool centered);
    int Icon() const { return m_icon; }
    void setIcon(int icon);
    // Colours as 0xRRGGBB; 0 keeps the system's colour.
    QRgb ForeColor() const { return m_foreColor; }
    void setForeColor(QRgb colour);
    QString Title() const { return m_title; }
    void setTitle(const QString& title);
    QRgb BackColor() const { return m_backColor; }
    void setBackColor(QRgb colour);
    // A CR LF starts a new line.
    QString TipText() const { return m_tipText; }
    void setTipText(const QString& text);
    // The tip window; null while there is none.
    BalloonTipWindow* hWnd() const { return m_window.data(); }

private:
    void create();

    int m_style = PlainTip;
    QPointer<QWidget> m_parentControl;
    QString m_tipText;
    QString m_title;
    int m_icon = NoIcon;
    QRgb m_foreColor = 0;
    QRgb m_backColor = 0;
    bool m_centered = false;
    bool m_active = false;
    QPointer<BalloonTipWindow> m_window;
};
