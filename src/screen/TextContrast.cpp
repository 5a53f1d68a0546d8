#include "screen/TextContrast.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace daverost {

QColor secondaryTextOn(const QColor& text, const QColor& background, double minimum) {
    // From a clearly secondary shade (45 % of the way to the background) back towards the text
    // colour itself, 5 % at a time.
    return platform::firstReadableMix(blended(text, background, 0.45), text, background, minimum, 9);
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
