#pragma once

#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QAbstractButton;
class QGroupBox;
class QRect;
class QWidget;

namespace qm {

// How much a window was stretched across and down.
struct Stretch {
    double across = 1;
    double down = 1;
};

// Windows placed in twips were drawn for an 8-point font that is narrower and lower than most
// platform fonts, so a caption may outgrow its control. fitCaptions stretches such a window, with
// every control placed in it, across and down by the factors that its most crowded caption asks
// for: the controls keep their places relative to each other, so none comes to lie over another.
// Controls that a layout places follow their layout, whose holder gets the room the layout needs.
// A window that would then be larger than the free area of its screen is held to that area: a
// resizable one is made smaller, a fixed one shows its controls in a scroll area. Call it once the
// window's controls are placed and filled.
Stretch fitCaptions(QWidget& window);
// The same within the given area (the window's outer size at most) instead of its screen's; an
// empty area holds it to none.
Stretch fitCaptions(QWidget& window, QSize area);
// Holds the window, with the window system's frame round it, to the free area of its screen: a
// window placed partly outside is moved in, the title bar last, and one larger than the area is
// held to it as fitCaptions does. A window the window system is left to place is only held to the
// area's size. A resizable window that lays out its controls on resize calls fitCaptions with no
// area, notes its layout at the size its font needs, and then calls this.
void keepOnScreen(QWidget& window);
// The same with the given frame round the window, such as the one the window system has put round
// it since it was shown.
void keepOnScreen(QWidget& window, const QMargins& frame);
// Holds every window of the program to its screen as keepOnScreen does, each time it is shown,
// and once more once the window system has framed it, by the frame it was given.
void keepWindowsOnScreen();

// Puts the window on the screen's own pixels that its place and size in the program's pixels
// stand for. At a fractional scale (fonts at 128 or 144 DPI: 4/3 or 3/2 of the screen's pixels to
// one of the program's) the program's pixels name only some of the screen's; where the window
// system has put a window on others, as it places a window or as the operator drags or sizes
// one, the place and size read back name a pixel beside them, and a window placed by them, as at
// a restart, lands a pixel off. Only a shown window in its normal state. False, with nothing done,
// while the operator may still be dragging or sizing it (a mouse button is held): the caller
// tries again later.
bool settleOnProgramPixels(QWidget& window);

// The frame the window system puts round the window: its own once it has been framed or is on
// the screen, else that of another window framed or on the screen, else a border and title bar
// as the style would draw them. None for a window without a frame, and for one that the window
// system put on the screen without a frame. The window system's own word on a window's frame
// (an X window manager's frame extents) counts before the frame Qt keeps.
QMargins frameMargins(const QWidget& window);

// Where the window's client area lies on the screen, as the window system has it.
QRect clientArea(const QWidget& window);

// Where the window's client area lies in its normal state: where it is, or, while the window is
// minimised or maximised, where it last was on the screen in that state.
QRect normalClientArea(const QWidget& window);

// Where the window's frame lies: its client area's place less the frame the window system has put
// round it, or the place it was given while it has none yet.
QPoint framePosition(const QWidget& window);

// Reads the frame the window system says it has put round a window, or none while it has said
// nothing.
using FrameReader = std::function<std::optional<QMargins>(const QWidget&)>;
// Reads frames with the reader in place of the window system, as a test stands in for a window
// manager; an empty reader gives the window system back.
void setFrameReader(FrameReader reader);

// How many times wider the control must be for its caption or its text to show whole in its
// font: 1 when it fits, or when the control has none or wraps its text.
double captionStretch(const QWidget& control);
// How many times higher the control must be for its caption or text to show whole, once it is
// `width` pixels wide: 1 when it fits.
double captionStretchDown(const QWidget& control, int width);

// The width a text box needs to show each of the texts whole.
int textBoxWidth(const QWidget& box, const QStringList& texts);

// Where a frame draws its caption, within the frame; empty for a frame without one.
QRect frameCaptionRect(const QGroupBox& frame);

// The width a window needs for its title bar to show its caption whole beside the window
// system's icon and buttons, drawn in a bold face of the window's font.
int titleBarWidth(const QWidget& window);

// The room a button leaves its caption beside its indicator, or inside its bevel and margin;
// empty for other buttons.
QRect buttonCaptionRoom(const QAbstractButton& button);

// What a button shows of its caption: "&&" shows one "&", a single "&" marks the shortcut key
// and shows nothing itself.
QString shownCaption(const QString& caption);

} // namespace qm
