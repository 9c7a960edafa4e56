#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

class QTabBar;
class QTextEdit;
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

// Where a page the box shows breaks a line inside a word, or holds a word wider than the box
// can show, as "where: why"; empty when every line breaks between words.
QStringList pageLineFaults(const QTextEdit& box, const QString& where);

// Where a tab strip shows a tab's caption cut, or part of a tab out of sight, as "where: why".
QStringList tabFaults(const QTabBar& tabs, const QString& where);

// The widget as its window last put it on the screen: its part of the window's backing store, in
// one format, so that it compares with a fresh rendering (toRgb32(widget.grab())). What a widget
// failed to repaint stays on the screen as it was.
QImage shownOnScreen(const QWidget& widget);
QImage toRgb32(const QPixmap& picture);
