/*
 * Measures how readable one colour is on another and searches for a mix that is readable enough.
 * firstReadableMix blends step by step and tests each blend with contrastRatio, which compares
 * luminances.
 */
#include "platform/qt/ColorContrast.h"

#include <algorithm>
#include <cmath>

namespace daverost::platform {

double relativeLuminance(const QColor& color) {
    const auto linear = [](double channel) {
        // Undoes the sRGB encoding: a channel of 0.5 gives about 0.214.
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // The lighter goes on top, so the argument order doesn't matter; black and white give 1.05 /
    // 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor blended(const QColor& under, const QColor& over, double opacity) {
    const QColor a = under.toRgb(), b = over.toRgb();
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * opacity),
                            float(a.greenF() + (b.greenF() - a.greenF()) * opacity),
                            float(a.blueF() + (b.blueF() - a.blueF()) * opacity));
}

QColor firstReadableMix(const QColor& from, const QColor& to, const QColor& background, double minimum,
                        int steps) {
    for (int step = 0; step <= steps; ++step) {
        // `steps` must be at least 1; 4 tries 0, 0.25, 0.5, 0.75 and 1.
        const QColor mixed = blended(from, to, double(step) / steps);
        if (contrastRatio(mixed, background) >= minimum) return mixed;
    }
    return to.toRgb();
}

}  // namespace daverost::platform
