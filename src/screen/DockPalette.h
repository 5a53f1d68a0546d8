#pragma once

#include <QColor>

namespace daverost {

// The named colours the dock draws with (the dark-appearance variants of the usual system colours).
enum class DockColor { blue, gray, green, red, orange, pink, teal, indigo, purple, mint };

QColor dockColor(DockColor color, double opacity = 1.0);
// White at an opacity, the dock's most common ink.
QColor whiteAt(double opacity);

}  // namespace daverost
