#pragma once

#include <QRect>
#include <QString>

namespace qm {

// Lets the process open as many files as the system allows it (the soft limit goes up to the
// hard one), so that a full exam room's connections fit.
void raiseDescriptorLimit();

// Whether windows drawn partly see-through show so: only where a compositing manager draws the
// desktop. Elsewhere the see-through parts show black.
bool translucentWindowsShow();

// Window measures are kept in twips; the screen has 15 twips per pixel.
inline constexpr int TwipsPerPixel = 15;
constexpr int twipsToPixels(int twips)
{
    return twips / TwipsPerPixel;
}
constexpr int pixelsToTwips(int pixels)
{
    return pixels * TwipsPerPixel;
}
inline QRect twipsRect(int left, int top, int width, int height)
{
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

} // namespace qm
