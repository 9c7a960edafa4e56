#pragma once

#include <QString>

namespace qm {

// This computer's name as other machines of the network know it.
QString computerName();

// Window measures are kept in twips; the screen has 15 twips per pixel.
inline constexpr int TwipsPerPixel = 15;
constexpr int twipsToPixels(int twips) { return twips / TwipsPerPixel; }
constexpr int pixelsToTwips(int pixels) { return pixels * TwipsPerPixel; }

} // namespace qm
