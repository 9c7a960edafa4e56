#include "admin/BalloonTipWindow.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

constexpr int StemHeight = 10;
constexpr int Radius = 8;
constexpr int InitialDelayMs = 500;
constexpr int AutoPopMs = 5000;

struct TitleIcon {
    int code;
    QStyle::StandardPixmap pixmap;
};
// The title icons by their codes; 0 and unknown codes show none.
constexpr TitleIcon TitleIcons[] = {{1, QStyle::SP_MessageBoxInformation},
                                    {2, QStyle::SP_MessageBoxWarning},
                                    {3, QStyle::SP_MessageBoxCritical}};

} // namespace

BalloonTipWindow::BalloonTipWindow(QWidget* control, const Look& look)
    : QWidget(control, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_look(look),
      m_control(control), m_showTimer(new QTimer(this)), m_hideTimer(new QTimer(this))
{
    // A control that is not shown yet has not been laid out: its rectangle is not its own yet.
    if (control->isVisible())
        m_toolRect = control->rect();
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);

    QPalette colours = QToolTip::palette();
    if (m_look.foreground.isValid())
        colours.setColor(QPalette::ToolTipText, m_look.foreground);
    if (m_look.background.isValid())
        colours.setColor(QPalette::ToolTipBase, m_look.background);
    colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
    setPalette(colours);

    IconLabel = new QLabel(this);
    TitleLabel = new QLabel(this);
    TitleLabel->setTextFormat(Qt::PlainText);
    QFont bold = TitleLabel->font();
    bold.setBold(true);
    TitleLabel->setFont(bold);
    // Plain text: every "&" shows as it is, markup is never read.
    TextLabel = new QLabel(this);
    TextLabel->setTextFormat(Qt::PlainText);
    TextLabel->setWordWrap(true);
    TextLabel->setMaximumWidth(MaxTipWidth);
    TextLabel->setText(QString(m_look.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    // As on the original platform, the icon shows only with a title.
    const bool hasTitle = !m_look.title.isEmpty();
    TitleLabel->setText(m_look.title);
    TitleLabel->setVisible(hasTitle);
    IconLabel->hide();
    for (const TitleIcon& icon : TitleIcons) {
        if (hasTitle && icon.code == m_look.icon) {
            const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
            IconLabel->setPixmap(style()->standardIcon(icon.pixmap).pixmap(size, size));
            IconLabel->show();
        }
    }

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(IconLabel);
    titleRow->addWidget(TitleLabel, 1);
    auto* layout = new QVBoxLayout(this);
    const int top = m_look.balloon ? StemHeight + 6 : 4;
    layout->setContentsMargins(8, top, 8, 6);
    layout->addLayout(titleRow);
    layout->addWidget(TextLabel);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_showTimer->setSingleShot(true);
    m_showTimer->setInterval(InitialDelayMs);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(AutoPopMs);
    connect(m_showTimer, &QTimer::timeout, this, &BalloonTipWindow::popUp);
    connect(m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
    // Shown also while the window of the control is not the active one.
    control->setAttribute(Qt::WA_AlwaysShowToolTips);
    control->setMouseTracking(true);
    control->installEventFilter(this);
}

void BalloonTipWindow::setActive(bool active)
{
    m_active = active;
    if (!active) {
        m_showTimer->stop();
        hide();
    }
}

bool BalloonTipWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_control)
        return false;
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::MouseMove: {
        if (!m_toolRect)
            m_toolRect = m_control->rect();
        const QPoint at = m_control->mapFromGlobal(QCursor::pos());
        if (m_active && m_toolRect->contains(at)) {
            if (!isVisible())
                m_showTimer->start();
        } else {
            m_showTimer->stop();
            hide();
        }
        break;
    }
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
        m_showTimer->stop();
        hide();
        break;
    default:
        break;
    }
    return false;
}

void BalloonTipWindow::popUp()
{
    if (!m_active)
        return;
    adjustSize();
    QPoint at;
    if (m_look.centered) {
        const QPoint bottomCentre = m_control->mapToGlobal(QPoint(m_control->width() / 2, m_control->height()));
        at = bottomCentre - QPoint(width() / 2, 0);
    } else {
        at = QCursor::pos() + QPoint(-Radius * 2, 16);
    }
    move(at);
    show();
    raise();
    m_hideTimer->start();
}

void BalloonTipWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    if (m_look.balloon) {
        const QRectF body = QRectF(rect()).adjusted(0.5, StemHeight + 0.5, -0.5, -0.5);
        shape.addRoundedRect(body, Radius, Radius);
        const qreal stemX = m_look.centered ? body.center().x() : Radius * 2.0;
        QPainterPath stem;
        stem.moveTo(stemX - 6, body.top() + 1);
        stem.lineTo(stemX, 0.5);
        stem.lineTo(stemX + 6, body.top() + 1);
        stem.closeSubpath();
        shape = shape.united(stem);
    } else {
        shape.addRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.setBrush(palette().color(QPalette::ToolTipBase));
    painter.drawPath(shape);
}
