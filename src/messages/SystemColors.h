#pragma once

#include <QColor>

#include "platform/qt/ColorContrast.h"

namespace daverost {

// The platform's standard named colours the messages window draws with (sRGB).
enum class SystemColor { blue, indigo, purple, teal, green, orange, pink };
QColor systemColor(SystemColor color);

// The accent colour of controls and outgoing bubbles.
QColor accentColor();

// `top` drawn over the opaque `bottom`, as one opaque colour.
QColor composited(const QColor& top, const QColor& bottom);

using platform::contrastRatio;

// Text least readable against its background: 4.5:1.
inline constexpr double minimumTextContrast = 4.5;

// `color` for text on `background`, mixed towards `text` only as far as it takes to reach the
// minimum text contrast.
QColor readableTextColor(const QColor& color, const QColor& background, const QColor& text);

// `fill` behind `text`, darkened (for light text) or lightened (for dark text) only as far as it
// takes to reach the minimum text contrast.
QColor fillBehindText(const QColor& fill, const QColor& text);

// The accent as the fill behind white text (selected tabs and rows, outgoing bubbles).
QColor accentFill();

}  // namespace daverost
