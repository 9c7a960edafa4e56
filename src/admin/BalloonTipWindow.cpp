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

#include <algorithm>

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

// Breaks every line wider than the tip at the blank before the first word that does not fit, so
// that a path or a name is never cut inside. No line keeps a blank at its end, which would take
// room from its last word. Widths are measured as the text is laid out, in fractions of a pixel.
QStringList wrapAtBlanks(const QString& text, const QFontMetricsF& metrics, int width)
{
    QStringList lines;
    const auto end = [&lines](const QString& line) {
        qsizetype length = line.size();
        while (length > 0 && line.at(length - 1) == u' ')
            --length;
        lines.append(line.left(length));
    };
    for (const QString& line : text.split(u'\n')) {
        QString wrapped;
        bool first = true;
        for (const QString& word : line.split(u' ')) {
            const QString longer = first ? word : wrapped + u' ' + word;
            if (!first && !word.isEmpty() && metrics.horizontalAdvance(longer) > width) {
                end(wrapped);
                wrapped = word;
            } else {
                wrapped = longer;
            }
            first = false;
        }
        end(wrapped);
    }
    return lines;
}

} // namespace

BalloonTipWindow::BalloonTipWindow(QWidget* control, const Look& look, bool translucent)
    : QWidget(control, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_look(look),
      m_control(control), m_translucent(translucent), m_showTimer(new QTimer(this)),
      m_hideTimer(new QTimer(this))
{
    // A control that is not shown yet has not been laid out: its rectangle is not its own yet.
    if (control->isVisible())
        m_toolRect = control->rect();
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, m_translucent);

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
    const QFontMetricsF metrics(TextLabel->font());
    const QStringList lines = wrapAtBlanks(
        QString(m_look.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), metrics, MaxTipWidth);
    TextLabel->setText(lines.join(u'\n'));
    // Each line on a line of its own, as wide as the widest: a label that wrapped its text itself
    // would break a line early wherever its width came out a fraction short. Only a word wider
    // than the tip wraps, where it must.
    const bool wordTooWide = std::any_of(lines.cbegin(), lines.cend(), [&metrics](const QString& line) {
        return metrics.horizontalAdvance(line) > MaxTipWidth;
    });
    TextLabel->setWordWrap(wordTooWide);
    TextLabel->setFixedSize(wordTooWide ? QSize(MaxTipWidth, TextLabel->heightForWidth(MaxTipWidth))
                                        : TextLabel->sizeHint());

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
    default: break;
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
        const QPoint bottomCentre =
            m_control->mapToGlobal(QPoint(m_control->width() / 2, m_control->height()));
        at = bottomCentre - QPoint(width() / 2, 0);
    } else {
        at = QCursor::pos() + QPoint(-Radius * 2, 16);
    }
    move(at);
    show();
    raise();
    m_hideTimer->start();
}

QPainterPath BalloonTipWindow::shape() const
{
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
    return shape;
}

void BalloonTipWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, m_translucent);
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.setBrush(palette().color(QPalette::ToolTipBase));
    painter.drawPath(shape());
}

void BalloonTipWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // An opaque balloon is cut to its shape, outline included; a plain tip fills its window.
    if (!m_translucent && m_look.balloon) {
        QPainterPathStroker outline;
        outline.setWidth(1);
        const QPainterPath balloon = shape();
        setMask(QRegion(balloon.united(outline.createStroke(balloon)).toFillPolygon().toPolygon(),
                        Qt::WindingFill));
    }
}
