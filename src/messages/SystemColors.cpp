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
    return QColor(0, 122, 255);
}

QColor accentColor() {
    return systemColor(SystemColor::blue);
}

QColor composited(const QColor& top, const QColor& bottom) {
    const QColor a = top.toRgb();
    const QColor b = bottom.toRgb();
    const double alpha = a.alphaF();
    const auto mix = [alpha](double over, double under) {
        return static_cast<float>(over * alpha + under * (1 - alpha));
    };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()));
}

QColor fillBehindText(const QColor& fill, const QColor& text) {
    const bool lightText = platform::relativeLuminance(text) > 0.5;
    return readableTextColor(fill, text, lightText ? QColor(Qt::black) : QColor(Qt::white));
}

QColor accentFill() {
    return fillBehindText(accentColor(), Qt::white);
}

QColor readableTextColor(const QColor& color, const QColor& background, const QColor& text) {
    const QColor from = color.toRgb();
    const QColor to = text.toRgb();
    for (int step = 0; step <= 20; ++step) {
        const double t = step / 20.0;
        const auto mix = [t](double a, double b) { return a + (b - a) * t; };
        const QColor mixed = QColor::fromRgbF(static_cast<float>(mix(from.redF(), to.redF())),
                                              static_cast<float>(mix(from.greenF(), to.greenF())),
                                              static_cast<float>(mix(from.blueF(), to.blueF())));
        if (contrastRatio(mixed, background) >= minimumTextContrast) return mixed;
    }
    return to;
}

}  // namespace daverost
