#pragma once

#include <QString>

class QWidget;

namespace qm {

// Windows placed in twips were drawn for an 8-point font that is narrower than most platform
// fonts, so a caption may outgrow its control. fitCaptions stretches such a window across, with
// every control placed in it, by the one factor that its most crowded caption asks for: the
// controls keep their places relative to each other, so none comes to lie over another. Controls
// that a layout places follow their layout; heights stay as drawn. Call it once the window's
// controls are placed.
void fitCaptions(QWidget& window);

// How many times wider the control must be for its caption to show whole in its font: 1 when
// the caption fits, or when the control has none or wraps its text.
double captionStretch(const QWidget& control);

// What a button shows of its caption: "&&" shows one "&", a single "&" marks the shortcut key
// and shows nothing itself.
QString shownCaption(const QString& caption);

} // namespace qm
