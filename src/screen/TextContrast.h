#pragma once

#include <QColor>

#include "platform/qt/ColorContrast.h"

class QImage;

namespace daverost {

using platform::contrastRatio;

using platform::blended;

// A secondary text colour: `text` softened towards `background` only as far as keeps at least
// `minimum` contrast against it (4.5:1 for text).
QColor secondaryTextOn(const QColor& text, const QColor& background, double minimum = 4.5);

// A glyph colour: `colour` moved towards `towards` only as far as the glyph, drawn with the
// coverage of `shape` (a symbol's picture; thin parts are partly transparent), keeps at least
// `minimum` contrast against `background` (3:1 for glyphs).
QColor glyphColourOn(const QImage& shape, const QColor& colour, const QColor& towards,
                     const QColor& background, double minimum = 3.0);

}  // namespace daverost
