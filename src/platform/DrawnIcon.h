#pragma once

#include <QIcon>

#include <functional>
#include <span>

class QPainter;

namespace qm {

// An icon that the program draws itself: `draw` paints on a grid of 16 by 16, which is scaled to
// each of the sizes over a transparent ground, with smooth edges.
QIcon drawnIcon(std::span<const int> sizes, const std::function<void(QPainter&)>& draw);

} // namespace qm
