/*
 * Helpers for GUI tests that check how widgets are actually laid out and painted: the window frame
 * against the screen's free area, line wrapping in a text box, tab captions against their tabs,
 * and the pixels on screen. Each check returns an empty value when all is well, or messages
 * prefixed with the caller's where. ScopedFontSize changes the application font so the checks can
 * run at other sizes.
 */
#include "support/WindowChecks.h"

#include "platform/TwipsLayout.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QWidget>

ScopedFontSize::ScopedFontSize(double points) : m_previous(QApplication::font())
{
    // Zero or less leaves the font alone; the destructor still sets m_previous, which is then the
    // same font.
    if (points <= 0)
        return;
    QFont font = m_previous;
    font.setPointSizeF(points);
    QApplication::setFont(font);
}

ScopedFontSize::~ScopedFontSize()
{
    QApplication::setFont(m_previous);
}

QString frameOffScreen(const QWidget& window)
{
    const QRect free = window.screen()->availableGeometry();
    // geometry() excludes the window system's frame, so qm::frameMargins adds it back before the
    // comparison.
    const QRect frame = window.geometry().marginsAdded(qm::frameMargins(window));
    if (free.contains(frame))
        return {};
    return QStringLiteral("its frame at %1,%2 %3 x %4 leaves the free area at %5,%6 %7 x %8")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(free.x())
        .arg(free.y())
        .arg(free.width())
        .arg(free.height());
}

QStringList pageLineFaults(const QTextEdit& box, const QString& where)
{
    QStringList faults;
    const QTextDocument* page = box.document();
    const int room = box.viewport()->width();
    if (page->size().width() > room)
        faults.append(where + QStringLiteral(": its page is %1 pixels wide, the box shows %2")
                                  .arg(std::ceil(page->size().width()))
                                  .arg(room));
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const QString text = block.text();
        // Only a line followed by another is checked, since the last line of a block ends where
        // the block does rather than at a wrap.
        for (int i = 0; layout && i + 1 < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int end = line.textStart() + line.textLength();
            // A wrap with a space on either side falls between words. For example, "hello world"
            // wrapped at end 3 has 'l' on both sides, so it is reported as breaking "hello" after
            // "hel".
            if (end <= 0 || end >= text.size() || text.at(end - 1).isSpace() || text.at(end).isSpace())
                continue;
            // A line break (<br>) within the block counts as a space.
            qsizetype wordStart = end;
            while (wordStart > 0 && !text.at(wordStart - 1).isSpace())
                --wordStart;
            qsizetype wordEnd = end;
            while (wordEnd < text.size() && !text.at(wordEnd).isSpace())
                ++wordEnd;
            faults.append(where + QStringLiteral(": breaks \"%1\" after \"%2\"")
                                      .arg(text.mid(wordStart, wordEnd - wordStart),
                                           text.mid(wordStart, end - wordStart)));
        }
    }
    return faults;
}

QStringList tabFaults(const QTabBar& tabs, const QString& where)
{
    QStringList faults;
    for (int i = 0; i < tabs.count(); ++i) {
        const QString caption = tabs.tabText(i);
        const QRect place = tabs.tabRect(i);
        // A tab clipped by the bar is reported once and not measured.
        if (!tabs.rect().contains(place)) {
            faults.append(where + QStringLiteral(": tab \"%1\" lies partly out of sight").arg(caption));
            continue;
        }
        QStyleOptionTab option;
        option.initFrom(&tabs);
        option.rect = place;
        option.text = caption;
        option.shape = tabs.shape();
        const QRect room = tabs.style()->subElementRect(QStyle::SE_TabBarTabText, &option, &tabs);
        // The caption as drawn is measured against the text rectangle the style gives for this
        // tab.
        const int need = tabs.fontMetrics().horizontalAdvance(qm::shownCaption(caption));
        if (need > room.width())
            faults.append(where + QStringLiteral(": tab \"%1\" needs %2 pixels, has %3")
                                      .arg(caption)
                                      .arg(need)
                                      .arg(room.width()));
    }
    return faults;
}

QImage shownOnScreen(const QWidget& widget)
{
    const QWidget* window = widget.window();
    const QPoint place = widget.mapTo(window, QPoint());
    // The widget's top-left is mapped into window coordinates, because grabWindow takes its region
    // relative to the window.
    return toRgb32(
        window->screen()->grabWindow(window->winId(), place.x(), place.y(), widget.width(), widget.height()));
}

QImage toRgb32(const QPixmap& picture)
{
    return picture.toImage().convertToFormat(QImage::Format_RGB32);
}
