/*
 * Draws the trigger editor's pictures in code: each picture number maps to a glyph function that
 * paints on the 16 by 16 grid, draw passes it to drawnIcon with the sizes listed, and cached keeps
 * one icon per number and per variant once drawn. Icon gives the plain picture and AddIcon the
 * same glyph with the plus badge on top.
 */
#include "triggers/TriggerImages.h"

#include "platform/DrawnIcon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace TriggerImages {

namespace {

// Every picture is drawn on a grid of 16 by 16, scaled to the size asked for, so that its shape
// alone tells the node kinds apart.
using Glyph = void (*)(QPainter&);

// The pixel sizes passed to drawnIcon for each icon.
constexpr int Sizes[] = {16, 24, 32, 48};

const QColor Ink(0x40, 0x40, 0x40);
const QColor Green(0x3f, 0xa1, 0x42);

// Fills the path and outlines it with a one-unit pen; pen and brush stay set afterwards, so later
// calls on the painter inherit them.
void shape(QPainter& p, const QPainterPath& path, const QColor& fill, const QColor& edge)
{
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawPath(path);
}

QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    // Closing the subpath draws the last edge back to the first point.
    path.closeSubpath();
    return path;
}

void lines(QPainter& p, qreal left, qreal right, std::initializer_list<qreal> rows, const QColor& colour)
{
    p.setPen(QPen(colour, 1));
    for (qreal y : rows)
        p.drawLine(QPointF(left, y), QPointF(right, y));
}

// A sheet with a folded corner and lines of text: a trigger.
void page(QPainter& p, const QColor& paper = Qt::white, const QColor& text = QColor(0x8a, 0x9b, 0xb0))
{
    // The sheet's top right corner is cut off where the fold goes.
    shape(p, polygon({{2.5, 0.5}, {9.5, 0.5}, {12.5, 3.5}, {12.5, 15.5}, {2.5, 15.5}}), paper, Ink);
    // Reuses the pen shape left on the painter to draw the fold's inner corner.
    p.drawPolyline(QPolygonF({{9.5, 0.5}, {9.5, 3.5}, {12.5, 3.5}}));
    lines(p, 4.5, 10.5, {6.5, 8.5, 10.5}, text);
}

void badge(QPainter& p, const QColor& fill)
{
    // The disc sits in the bottom right corner, so callers draw it after the page to lay it on
    // top.
    p.setPen(QPen(fill.darker(150), 1));
    p.setBrush(fill);
    p.drawEllipse(QPointF(11.5, 11.5), 3.5, 3.5);
}

void bolt(QPainter& p, const QColor& fill)
{
    shape(p, polygon({{9.5, 0.5}, {2.5, 9}, {7, 9}, {5, 15.5}, {13.5, 6}, {8.8, 6}, {11.5, 0.5}}), fill,
          fill.darker(170));
}

void diamond(QPainter& p, const QColor& fill)
{
    shape(p, polygon({{8, 0.5}, {15.5, 8}, {8, 15.5}, {0.5, 8}}), fill, fill.darker(160));
}

// A triangle pointing right, as on a play button: something is done.
void run(QPainter& p, const QRectF& place)
{
    // The triangle spans the given rectangle, with its tip at the middle of the right edge.
    shape(p, polygon({place.topLeft(), {place.right(), place.center().y()}, place.bottomLeft()}), Green,
          Green.darker(160));
}

void action(QPainter& p)
{
    run(p, QRectF(3.5, 1.5, 10.5, 13));
}

void event(QPainter& p)
{
    bolt(p, QColor(0xf4, 0xb4, 0x00));
}

void folder(QPainter& p)
{
    const QColor back(0xe0, 0xa8, 0x30);
    shape(p, polygon({{0.5, 2.5}, {5.5, 2.5}, {7, 4}, {15.5, 4}, {15.5, 13.5}, {0.5, 13.5}}), back,
          back.darker(160));
    shape(p, polygon({{0.5, 6.5}, {15.5, 6.5}, {15.5, 13.5}, {0.5, 13.5}}), QColor(0xf6, 0xd5, 0x7a),
          back.darker(160));
}

void triggerOn(QPainter& p)
{
    page(p);
    badge(p, Green);
}

void condition(QPainter& p)
{
    diamond(p, QColor(0x3b, 0x82, 0xc4));
    // No pen, so the centre dot has no outline.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 8), 2, 2);
}

// Not enabled: greyed, with a no-entry sign.
void triggerDisabled(QPainter& p)
{
    page(p, QColor(0xe4, 0xe4, 0xe4), QColor(0xb0, 0xb0, 0xb0));
    badge(p, QColor(0xd9, 0x3b, 0x3b));
    p.setPen(QPen(Qt::white, 1.5));
    // A diagonal across the badge makes the no-entry sign.
    p.drawLine(QPointF(9.5, 13.5), QPointF(13.5, 9.5));
}

void variables(QPainter& p)
{
    const QColor purple(0x7e, 0x57, 0xc2);
    p.setPen(QPen(purple.darker(150), 1));
    p.setBrush(purple);
    p.drawRoundedRect(QRectF(0.5, 2.5, 15, 11), 2.5, 2.5);
    // Round caps on the white strokes draw a cross and two short lines inside the box.
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 5.5), QPointF(7.5, 10.5));
    p.drawLine(QPointF(7.5, 5.5), QPointF(3.5, 10.5));
    p.drawLine(QPointF(9.5, 6.5), QPointF(13, 6.5));
    p.drawLine(QPointF(9.5, 9.5), QPointF(13, 9.5));
}

void timer(QPainter& p)
{
    p.setPen(QPen(Ink, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 8), 7, 7);
    // Two short ticks at the top and bottom of the face.
    lines(p, 7.5, 8.5, {2.5, 13.5}, Ink);
    p.setPen(QPen(QColor(0x2e, 0x6d, 0xb4), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(8, 4));
    p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
}

// Initially off: the sheet with an empty ring.
void triggerOff(QPainter& p)
{
    page(p);
    badge(p, QColor(0xc8, 0xc8, 0xc8));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // A smaller white disc inside the grey badge leaves it a ring.
    p.drawEllipse(QPointF(11.5, 11.5), 1.8, 1.8);
}

// Sets a value: an equals sign.
void setValue(QPainter& p)
{
    const QColor teal(0x1b, 0x9a, 0x8a);
    p.setPen(QPen(teal.darker(150), 1));
    p.setBrush(teal);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 5, 8, 2));
    p.drawRect(QRectF(4, 9, 8, 2));
}

void cut(QPainter& p)
{
    p.setPen(QPen(Ink, 1.3));
    p.drawLine(QPointF(5.5, 10), QPointF(11, 1));
    p.drawLine(QPointF(10.5, 10), QPointF(5, 1));
    p.setPen(QPen(QColor(0xc6, 0x28, 0x28), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(4.5, 12.5), 2.5, 2.5);
    p.drawEllipse(QPointF(11.5, 12.5), 2.5, 2.5);
}

void dialog(QPainter& p)
{
    // A white window with a title bar strip and a grey button.
    shape(p, polygon({{0.5, 2.5}, {15.5, 2.5}, {15.5, 13.5}, {0.5, 13.5}}), Qt::white, Ink);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0x6d, 0xb4));
    p.drawRect(QRectF(1, 3, 14, 3));
    p.setBrush(QColor(0xb0, 0xb0, 0xb0));
    p.drawRect(QRectF(9, 9.5, 5, 2.5));
}

void message(QPainter& p)
{
    QPainterPath balloon;
    balloon.addRoundedRect(QRectF(0.5, 1.5, 15, 10), 3, 3);
    // The tail triangle is merged into the balloon so one outline goes round both.
    balloon = balloon.united(polygon({{3.5, 10}, {3.5, 15}, {8, 10}}));
    shape(p, balloon, Qt::white, QColor(0x2e, 0x6d, 0xb4));
    lines(p, 3.5, 12.5, {4.5, 7.5}, QColor(0x8a, 0x9b, 0xb0));
}

void comment(QPainter& p)
{
    const QColor note(0xf7, 0xe3, 0x6d);
    shape(p, polygon({{1.5, 1.5}, {14.5, 1.5}, {14.5, 10.5}, {10.5, 14.5}, {1.5, 14.5}}), note,
          note.darker(170));
    p.drawPolyline(QPolygonF({{14.5, 10.5}, {10.5, 10.5}, {10.5, 14.5}}));
    lines(p, 4, 12, {5.5, 8.5}, note.darker(200));
}

// Branches: a stem that forks into two arrows.
void branch(QPainter& p)
{
    const QColor blue(0x3b, 0x82, 0xc4);
    // Round caps and joins keep the thick strokes smooth where the stem forks.
    p.setPen(QPen(blue, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{8, 15}, {8, 9}, {3.5, 4}}));
    p.drawLine(QPointF(8, 9), QPointF(12.5, 4));
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    // Arrowheads at the ends of both branches, filled without outline.
    p.drawPolygon(QPolygonF({{1, 1}, {6, 2.5}, {2.5, 6}}));
    p.drawPolygon(QPolygonF({{15, 1}, {10, 2.5}, {13.5, 6}}));
}

// Acts on a trigger: the sheet with a run arrow.
void runTrigger(QPainter& p)
{
    page(p);
    // The run arrow overlaps the page's lower right, where the other page pictures put their
    // badge.
    run(p, QRectF(8.5, 7.5, 7, 8));
}

void eventEntry(QPainter& p)
{
    bolt(p, QColor(0xf0, 0x8a, 0x24));
}

// Moves to a question: an arrow to the right.
void jump(QPainter& p)
{
    const QColor blue(0x2e, 0x6d, 0xb4);
    shape(p, polygon({{0.5, 5.5}, {8.5, 5.5}, {8.5, 1.5}, {15.5, 8}, {8.5, 14.5}, {8.5, 10.5}, {0.5, 10.5}}),
          blue, blue.darker(150));
}

void copy(QPainter& p)
{
    shape(p, polygon({{0.5, 0.5}, {9.5, 0.5}, {9.5, 11.5}, {0.5, 11.5}}), QColor(0xe8, 0xee, 0xf6), Ink);
    // The back sheet is tinted and the front sheet white, so the overlap reads as two pages.
    shape(p, polygon({{5.5, 4.5}, {14.5, 4.5}, {14.5, 15.5}, {5.5, 15.5}}), Qt::white, Ink);
    lines(p, 7.5, 12.5, {8.5, 11.5}, QColor(0x8a, 0x9b, 0xb0));
}

void paste(QPainter& p)
{
    const QColor board(0xa0, 0x6a, 0x3c);
    shape(p, polygon({{1.5, 2.5}, {14.5, 2.5}, {14.5, 15.5}, {1.5, 15.5}}), board, board.darker(150));
    shape(p, polygon({{3.5, 5.5}, {12.5, 5.5}, {12.5, 13.5}, {3.5, 13.5}}), Qt::white, board.darker(150));
    // The clip is drawn last so it lies over the top edge of the board.
    shape(p, polygon({{5.5, 0.5}, {10.5, 0.5}, {10.5, 3.5}, {5.5, 3.5}}), QColor(0xb8, 0xb8, 0xb8), Ink);
    lines(p, 5.5, 10.5, {8.5, 10.5}, QColor(0x8a, 0x9b, 0xb0));
}

// By picture number, 1 to 20. Number 11, 19 and 20 are the toolbar's Cut, Copy and Paste.
constexpr Glyph Glyphs[Count] = {
    action, event,  folder,  triggerOn, condition, triggerDisabled, variables,  timer, triggerOff, setValue,
    cut,    dialog, message, comment,   branch,    runTrigger,      eventEntry, jump,  copy,       paste};

// The sign on the toolbar's buttons that add a folder, trigger or entry.
void plus(QPainter& p)
{
    // Drawn after the glyph in the bottom right corner; the white rim separates it from the
    // picture below.
    const QColor green(0x2e, 0x8b, 0x34);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(green);
    p.drawEllipse(QPointF(11.5, 11.5), 4, 4);
    p.setPen(QPen(Qt::white, 1.6));
    p.drawLine(QPointF(9.3, 11.5), QPointF(13.7, 11.5));
    p.drawLine(QPointF(11.5, 9.3), QPointF(11.5, 13.7));
}

QIcon draw(int number, bool adds)
{
    return qm::drawnIcon(Sizes, [number, adds](QPainter& painter) {
        // The number is 1-based; cached has already checked its range before draw is called.
        Glyphs[number - 1](painter);
        if (adds)
            plus(painter);
    });
}

QIcon cached(int number, bool adds)
{
    static QHash<int, QIcon> icons;
    // Out-of-range numbers return an empty icon without drawing.
    if (number < 1 || number > Count)
        return {};
    // Plain and plus variants share one hash: number 3 is stored under 3, its plus icon under -3.
    const int key = adds ? -number : number;
    auto it = icons.find(key);
    if (it == icons.end())
        it = icons.insert(key, draw(number, adds));
    return *it;
}

} // namespace

QIcon Icon(int number)
{
    return cached(number, false);
}

QIcon AddIcon(int number)
{
    return cached(number, true);
}

} // namespace TriggerImages
