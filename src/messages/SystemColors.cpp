/*
 * Turns named colours into QColor values and derives others that keep text readable. accentFill()
 * passes the accent to fillBehindText(), which picks the direction of the mix and hands over to
 * readableTextColor(). None of the functions keeps state.
 */
#include "messages/SystemColors.h"

#include <algorithm>
#include <cmath>

namespace daverost {

QColor systemColor(SystemColor color) {
    switch (color) {
        case SystemColor::blue:
            return QColor(0, 122, 255);
        case SystemColor::indigo:
            return QColor(88, 86, 214);
        case SystemColor::purple:
            return QColor(175, 82, 222);
        case SystemColor::teal:
            return QColor(48, 176, 199);
        case SystemColor::green:
            return QColor(52, 199, 89);
        case SystemColor::orange:
            return QColor(255, 149, 0);
        case SystemColor::pink:
            return QColor(255, 45, 85);
    }
    // Reached only by a value outside the enumerators, which then gets blue.
    return QColor(0, 122, 255);
}

QColor accentColor() {
    return systemColor(SystemColor::blue);
}

QColor composited(const QColor& top, const QColor& bottom) {
    return platform::blended(bottom, top, top.alphaF());
}

// Contrast is the same in both directions, so the fill can take the text colour's place in
// readableTextColor(). White text has luminance 1, above 0.5, so its fill is mixed towards black.
QColor fillBehindText(const QColor& fill, const QColor& text) {
    const bool lightText = platform::relativeLuminance(text) > 0.5;
    return readableTextColor(fill, text, lightText ? QColor(Qt::black) : QColor(Qt::white));
}

QColor accentFill() {
    return fillBehindText(accentColor(), Qt::white);
}

QColor readableTextColor(const QColor& color, const QColor& background, const QColor& text) {
    return platform::firstReadableMix(color, text, background, minimumTextContrast, 20);
}

}  // namespace daverost
