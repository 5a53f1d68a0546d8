/*
 * Turns the dock's named colours into QColor values with the caller's opacity, so tiles, badges
 * and text can share one hue at different strengths.
 */
#include "screen/DockPalette.h"

namespace daverost {

QColor dockColor(DockColor color, double opacity) {
    // There is no default case, so a new DockColor needs its own case here; without one the result
    // stays an invalid QColor.
    QColor result;
    switch (color) {
        case DockColor::blue:
            result = QColor(10, 132, 255);
            break;
        case DockColor::gray:
            result = QColor(142, 142, 147);
            break;
        case DockColor::green:
            result = QColor(48, 209, 88);
            break;
        case DockColor::red:
            result = QColor(255, 69, 58);
            break;
        case DockColor::orange:
            result = QColor(255, 159, 10);
            break;
        case DockColor::pink:
            result = QColor(255, 55, 95);
            break;
        case DockColor::teal:
            result = QColor(64, 200, 224);
            break;
        case DockColor::indigo:
            result = QColor(94, 92, 230);
            break;
        case DockColor::purple:
            result = QColor(191, 90, 242);
            break;
        case DockColor::mint:
            result = QColor(102, 212, 207);
            break;
    }
    // The opacity replaces the alpha and must lie between 0 and 1; the icon tile uses 0.32 behind
    // a symbol at 1.
    result.setAlphaF(static_cast<float>(opacity));
    return result;
}

QColor whiteAt(double opacity) {
    QColor white(Qt::white);
    white.setAlphaF(static_cast<float>(opacity));
    return white;
}

}  // namespace daverost
