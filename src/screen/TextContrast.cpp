#include "screen/TextContrast.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace daverost {

QColor blended(const QColor& under, const QColor& over, double opacity) {
    const QColor a = under.toRgb(), b = over.toRgb();
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * opacity),
                            float(a.greenF() + (b.greenF() - a.greenF()) * opacity),
                            float(a.blueF() + (b.blueF() - a.blueF()) * opacity));
}

QColor secondaryTextOn(const QColor& text, const QColor& background, double minimum) {
    // From a clearly secondary shade back towards the text colour itself.
    for (int step = 45; step > 0; step -= 5) {
        const QColor candidate = blended(text, background, step / 100.0);
        if (contrastRatio(candidate, background) >= minimum) return candidate;
    }
    return text.toRgb();
}

QColor glyphColourOn(const QImage& shape, const QColor& colour, const QColor& towards,
                     const QColor& background, double minimum) {
    double alpha = 0;
    int covered = 0;
    for (int y = 0; y < shape.height(); ++y) {
        for (int x = 0; x < shape.width(); ++x) {
            if (const int a = qAlpha(shape.pixel(x, y)); a > 0) alpha += a / 255.0, ++covered;
        }
    }
    const double coverage = covered ? alpha / covered : 1.0;
    for (int step = 0; step < 100; step += 5) {
        const QColor candidate = blended(colour, towards, step / 100.0);
        if (contrastRatio(blended(background, candidate, coverage), background) >= minimum) return candidate;
    }
    return towards.toRgb();
}

}  // namespace daverost
