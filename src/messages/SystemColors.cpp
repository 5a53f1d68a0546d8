#include "messages/SystemColors.h"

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
    return QColor(0, 122, 255);
}

QColor accentColor() {
    return systemColor(SystemColor::blue);
}

}  // namespace daverost
