/*
 * Turns a screen's scale, size and top inset into display pixels, window points and a density in
 * one pass. The pixel size is first capped at 2560 wide with the aspect kept, then aligned;
 * displaySpecification() prints the pixel part and the density.
 */
#include "usb/DesktopGeometry.h"

#include <algorithm>
#include <cmath>

namespace daverost {

namespace {

std::int64_t nearest(double x) {
    return static_cast<std::int64_t>(std::llround(x));
}

std::int64_t alignedDown(std::int64_t value, std::int64_t minimum) {
    // Both minimums passed in are multiples of 8, so the result is one too: 1805 gives 1800.
    return value < minimum ? minimum : value - value % 8;
}

}  // namespace

std::string DesktopGeometry::displaySpecification() const {
    return std::to_string(pixelW) + "x" + std::to_string(pixelH) + "/" + std::to_string(initDpi);
}

DesktopGeometry computeDesktopGeometry(const std::optional<platform::ScreenMetrics>& screen) {
    const platform::ScreenMetrics metrics = screen.value_or(platform::ScreenMetrics{2.0, 1440, 900, 0});
    const double scale = metrics.scale;
    const double w = metrics.width;
    const double h = metrics.height;

    std::int64_t pxW = nearest(scale * w);
    // The floor of 400 keeps the divisor of the aspect above zero.
    const double usableH = std::max(h - metrics.topInset, 400.0);
    std::int64_t pxH = nearest(scale * usableH);
    const double aspect = w / usableH;
    // The default screen gives 2880 × 1800, cut here to 2560 × 1600 at aspect 1.6.
    if (pxW > 2560) {
        pxH = nearest(2560 / aspect);
        pxW = 2560;
    }

    DesktopGeometry geometry;
    geometry.winW = nearest(w * 0.82);
    geometry.winH = nearest(static_cast<double>(geometry.winW) / aspect);
    geometry.initDpi = std::clamp<std::int64_t>(nearest(scale * 205), 200, 440);
    geometry.pixelW = alignedDown(pxW, 1280);
    geometry.pixelH = alignedDown(pxH, 720);
    return geometry;
}

}  // namespace daverost
