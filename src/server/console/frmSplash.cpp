/*
 * Shows the start-up splash and paces start-up with short nested event loops. The constructor
 * shows the window, registers it as the showing splash and waits LoadDelay; each Step, reached
 * through TestDataClass::SplashStep, writes its text, moves the bar, restarts the one-second
 * countdown and waits StepDelay. The counters are static, so they belong to whichever splash was
 * made last. Closing is refused until Unload sets m_unloading, and the dialog then deletes itself.
 */
#include "server/console/frmSplash.h"

#include "platform/MessageBox.h"
#include "server/console/ProgramVersion.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

// The splash between its construction and Unload or destruction; null otherwise.
frmSplash* frmSplash::s_showing = nullptr;
int frmSplash::s_stepCounter = 0;
int frmSplash::s_numberOfSteps = frmSplash::NumberOfSteps;

namespace {

constexpr int TimeoutTick = 1000;
// The countdown shows once this many seconds of the step have passed.
constexpr int CountdownShownAfter = 5;
const QString Maker = QStringLiteral("Morvantel Inc.");

} // namespace

frmSplash::frmSplash()
    : QDialog(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    // Unload's close deletes the splash, which is why Delay checks that it still exists.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    auto makeLabel = [&](const char* name, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        return label;
    };
    imgLogo = makeLabel("imgLogo", QString());
    imgLogo->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    lblCompanyProduct = makeLabel("lblCompanyProduct", Maker);
    QFont large = lblCompanyProduct->font();
    large.setBold(true);
    // The title font is 1.6 times the label's own, e.g. 9 pt becomes 14.4 pt.
    large.setPointSizeF(large.pointSizeF() * 1.6);
    lblCompanyProduct->setFont(large);
    lblCompany = makeLabel("lblCompany", Maker);
    lblProductName = makeLabel("lblProductName", QString());
    lblVersion = makeLabel("lblVersion", QString());
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(false);
    layout->addWidget(ProgressBar);
    Status = makeLabel("Status", QString());
    layout->setSizeConstraint(QLayout::SetFixedSize);

    TimeoutTimer = new QTimer(this);
    TimeoutTimer->setObjectName(QStringLiteral("TimeoutTimer"));
    TimeoutTimer->setInterval(TimeoutTick);
    connect(TimeoutTimer, &QTimer::timeout, this, &frmSplash::TimeoutTimer_Timer);
    DelayTimer = new QTimer(this);
    DelayTimer->setObjectName(QStringLiteral("DelayTimer"));
    DelayTimer->setSingleShot(true);

    // A new splash restarts the shared step count, so its bar starts empty.
    s_numberOfSteps = NumberOfSteps;
    s_stepCounter = 0;
    ProgressBar->setRange(0, s_numberOfSteps);
    ProgressBar->setValue(0);
    m_countdown = m_countdownMax = CountdownMax;
    s_showing = this;

    lblVersion->setText(ProgramVersionLine());
    lblProductName->setText(QString::fromLatin1(qm::ApplicationTitle));
    Status->clear();

    adjustSize();
    // Centred on the primary screen's free area; without a screen it stays where the window system
    // puts it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    // Blocks here for LoadDelay while events are served, so the splash paints before start-up goes
    // on.
    Delay(LoadDelay, false);
}

frmSplash::~frmSplash()
{
    // Clears the registry only while it still points here, so a newer splash stays registered.
    if (s_showing == this)
        s_showing = nullptr;
}

frmSplash* frmSplash::Showing()
{
    return s_showing;
}

void frmSplash::SetStatusText(const QString& text)
{
    m_statusText = text;
}

void frmSplash::ResetTimeoutTimer()
{
    m_countdown = m_countdownMax;
}

void frmSplash::Delay(int milliseconds, bool unload)
{
    // The splash may be closed and deleted while the loop runs; the guard keeps Unload from being
    // called on a deleted object.
    const QPointer<frmSplash> self(this);
    QEventLoop loop;
    connect(DelayTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Deletion ends the wait at once instead of leaving it to the timer.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    DelayTimer->start(milliseconds);
    loop.exec();
    if (self && unload)
        Unload();
}

void frmSplash::Unload()
{
    if (s_showing == this)
        s_showing = nullptr;
    TimeoutTimer->stop();
    // Lets closeEvent accept this one close.
    m_unloading = true;
    close();
}

void frmSplash::Step(const QString& text)
{
    ResetTimeoutTimer();
    Status->setText(text);
    // The bar shows the steps done before this one: the first step shows 0, the sixth shows 5 of
    // 6.
    ProgressBar->setValue(s_stepCounter);
    SetStatusText(text);
    ++s_stepCounter;
    // The count was reset above, so the countdown measures only this step.
    TimeoutTimer->start();
    Delay(StepDelay, false);
}

void frmSplash::TimeoutTimer_Timer()
{
    --m_countdown;
    // The text appears after five ticks: with a maximum of 30 the fifth tick leaves 25, and 25 + 5
    // <= 30 writes " TimeOut in: 25"; earlier ticks leave the plain step text.
    if (m_countdown + CountdownShownAfter <= m_countdownMax)
        Status->setText(m_statusText + QStringLiteral(" TimeOut in: ") + QString::number(m_countdown));
    // At zero the timer only stops; the status keeps " TimeOut in: 0" and nothing else happens.
    if (m_countdown <= 0)
        TimeoutTimer->stop();
}

void frmSplash::keyPressEvent(QKeyEvent* event)
{
    // Accepting swallows every key, so Enter and Esc reach no button and no reject.
    event->accept();
}

void frmSplash::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void frmSplash::closeEvent(QCloseEvent* event)
{
    // Only Unload's close is accepted; a close from the window system or the user is ignored.
    if (m_unloading)
        event->accept();
    else
        event->ignore();
}

namespace TestDataClass {

bool SplashStep(const QString& text)
{
    frmSplash* splash = frmSplash::Showing();
    if (!splash)
        return false;
    splash->Step(text);
    return true;
}

} // namespace TestDataClass
