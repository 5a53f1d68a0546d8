#pragma once

#include <QColor>

namespace daverost::platform {

// The relative luminance of an opaque sRGB colour, from 0 (black) to 1 (white).
double relativeLuminance(const QColor& color);

// The contrast ratio of two opaque colours as the accessibility guidelines define it, from 1 to
// 21: at least 4.5 for text, 3 for glyphs.
double contrastRatio(const QColor& a, const QColor& b);

// `over` laid at an opacity on the opaque `under`.
QColor blended(const QColor& under, const QColor& over, double opacity);

// The first of `steps` + 1 even mixes from `from` to `to` that reaches `minimum` contrast against
// `background`; `to` itself when none does.
QColor firstReadableMix(const QColor& from, const QColor& to, const QColor& background, double minimum,
                        int steps);

}  // namespace daverost::platform
