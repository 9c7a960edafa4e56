#pragma once

#include <QFont>
#include <QString>

class QWidget;

// Sets the program's font to a size for as long as it lives, then puts the font back. A size of
// 0 keeps the platform's font.
class ScopedFontSize {
public:
    explicit ScopedFontSize(double points);
    ~ScopedFontSize();
    ScopedFontSize(const ScopedFontSize&) = delete;
    ScopedFontSize& operator=(const ScopedFontSize&) = delete;

private:
    QFont m_previous;
};

// Empty when the window's frame, as the window system frames it, lies on the free area of its
// screen; otherwise where the frame lies.
QString frameOffScreen(const QWidget& window);
