#pragma once

#include <QColor>

namespace daverost {

// The platform's standard named colours the messages window draws with (sRGB).
enum class SystemColor { blue, indigo, purple, teal, green, orange, pink };
QColor systemColor(SystemColor color);

// The accent colour of controls and outgoing bubbles.
QColor accentColor();

}  // namespace daverost
