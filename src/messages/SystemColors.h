#pragma once

#include <QColor>

namespace daverost {

// The platform's standard named colours the messages window draws with (sRGB).
enum class SystemColor { blue, indigo, purple, teal, green, orange, pink };
QColor systemColor(SystemColor color);

// The accent colour of controls and outgoing bubbles.
QColor accentColor();

// The contrast ratio of two opaque colours (WCAG 2.x), from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// Text least readable against its background: 4.5:1.
inline constexpr double minimumTextContrast = 4.5;

// `color` for text on `background`, mixed towards `text` only as far as it takes to reach the
// minimum text contrast.
QColor readableTextColor(const QColor& color, const QColor& background, const QColor& text);

}  // namespace daverost
