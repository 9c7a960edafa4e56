#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QTimer;

// The start-up splash: the maker, the product, its version, a progress bar over the six
// start-up steps and a status line that counts down once a step takes longer than 5 s. It
// ignores keys, clicks and attempts to close it; only its own unloading closes it.
class frmSplash : public QDialog {
    Q_OBJECT
public:
    static constexpr int NumberOfSteps = 6;
    static constexpr int CountdownMax = 30;
    static constexpr int LoadDelay = 200;
    static constexpr int StepDelay = 200;

    // Loads the splash: shows it and pauses 200 ms. From here until its unloading it is the
    // showing splash.
    frmSplash();
    ~frmSplash() override;

    // The splash between its loading and its unloading, or null.
    static frmSplash* Showing();
    static int StepCounter() { return s_stepCounter; }

    void SetStatusText(const QString& text);
    void ResetTimeoutTimer();
    // Pauses while events go on being served, then unloads the splash when unload is set.
    void Delay(int milliseconds, bool unload);
    // Unloads the splash: it is no longer showing and goes.
    void Unload();
    // One start-up step (see TestDataClass::SplashStep).
    void Step(const QString& text);
    // One tick of the countdown (every 1000 ms while TimeoutTimer runs).
    void TimeoutTimer_Timer();
    int Countdown() const { return m_countdown; }

    QLabel* lblCompanyProduct = nullptr;
    QLabel* lblCompany = nullptr;
    QLabel* lblProductName = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* imgLogo = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* Status = nullptr;
    QTimer* TimeoutTimer = nullptr;
    QTimer* DelayTimer = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}

private:
    int m_countdown = CountdownMax;
    int m_countdownMax = CountdownMax;
    QString m_statusText;
    bool m_unloading = false;

    static frmSplash* s_showing;
    static int s_stepCounter;
    static int s_numberOfSteps;
};

namespace TestDataClass {

// Advances the showing splash by one step with the step's text; false, doing nothing, when no
// splash is showing.
bool SplashStep(const QString& text);

} // namespace TestDataClass
