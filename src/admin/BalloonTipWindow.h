#pragma once

#include "platform/SystemInfo.h"

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <optional>

class QLabel;
class QTimer;

// The tip window of one control: a balloon (rounded, with a stem) or a plain rectangle, with
// an optional title and title icon. It is a child of its control and goes with it.
class BalloonTipWindow : public QWidget {
    Q_OBJECT
public:
    struct Look {
        bool balloon = false;
        QString text;
        QString title;
        int icon = 0;
        QColor foreground;
        QColor background;
        bool centered = false;
    };

    // A translucent window shows the balloon's corners and stem over what lies behind; where the
    // desktop cannot show translucent windows, the window is cut to the balloon's shape instead.
    BalloonTipWindow(QWidget* control, const Look& look, bool translucent = qm::translucentWindowsShow());

    const Look& look() const { return m_look; }
    // The control's area that shows the tip: the control's rectangle when the window was made,
    // or, for a control not laid out yet then, when the mouse first comes over it.
    QRect toolRect() const { return m_toolRect.value_or(m_control->rect()); }
    bool isActive() const { return m_active; }
    bool isTranslucent() const { return m_translucent; }
    // An inactive tip never shows.
    void setActive(bool active);

    QLabel* IconLabel = nullptr;
    QLabel* TitleLabel = nullptr;
    QLabel* TextLabel = nullptr;

    static constexpr int MaxTipWidth = 300;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void popUp();
    // The balloon or the rectangle, with its outline on the window's edge.
    QPainterPath shape() const;

    Look m_look;
    QWidget* m_control;
    std::optional<QRect> m_toolRect;
    bool m_translucent;
    bool m_active = false;
    QTimer* m_showTimer;
    QTimer* m_hideTimer;
};
