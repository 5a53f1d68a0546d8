#pragma once

#include <QColor>

namespace daverost::platform {

// The relative luminance of an opaque sRGB colour, from 0 (black) to 1 (white).
double relativeLuminance(const QColor& color);

// The contrast ratio of two opaque colours as the accessibility guidelines define it, from 1 to
// 21: at least 4.5 for text, 3 for glyphs.
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace daverost::platform
