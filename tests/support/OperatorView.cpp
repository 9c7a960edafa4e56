/*
 * Checks the operator's view by what it actually renders, and clicks it as a mouse would.
 */
#include "support/OperatorView.h"

#include "server/console/ReportList.h"

#include <QImage>
#include <QSet>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

QStringList paintedSelection(ReportList& list)
{
    const QImage screen = list.viewport()->grab().toImage();
    // Both the active and the inactive highlight count, so a row reads as selected whether or not
    // the list has focus.
    const QSet<QRgb> highlight{list.palette().color(QPalette::Active, QPalette::Highlight).rgb(),
                               list.palette().color(QPalette::Inactive, QPalette::Highlight).rgb()};
    QStringList painted;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list.topLevelItem(i);
        // The area is clipped to the grabbed image, so a row scrolled out of view has an empty
        // area and is never counted.
        const QRect area = list.visualItemRect(item).intersected(screen.rect());
        bool selected = false;
        for (int y = area.top(); y <= area.bottom() && !selected; ++y) {
            for (int x = area.left(); x <= area.right() && !selected; ++x)
                selected = highlight.contains(screen.pixel(x, y));
        }
        if (selected)
            painted.append(list.key(item));
    }
    return painted;
}

bool clickPaneLink(QTextBrowser& browser, const QString& label)
{
    const QTextCursor found = browser.document()->find(label);
    if (found.isNull())
        return false;
    QTextCursor inside(browser.document());
    // The cursor goes one character into the match, so the click lands inside the label's text
    // rather than on its left edge.
    inside.setPosition(found.selectionStart() + 1);
    QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, browser.cursorRect(inside).center());
    return true;
}
