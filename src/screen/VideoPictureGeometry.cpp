/*
 * Maps pointer positions in a view to the fitted video picture, and turns the results into
 * gestures and scroll steps. Points are fractions of the picture from 0 to 1, so they don't depend
 * on the window size. A missing point, from outside the picture or an empty size, carries through
 * to an empty gesture.
 */
#include "screen/VideoPictureGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace daverost {

std::optional<PictureRect> aspectFitRect(double viewWidth, double viewHeight, int videoWidth,
                                         int videoHeight) {
    if (viewWidth <= 0 || viewHeight <= 0 || videoWidth < 1 || videoHeight < 1) return std::nullopt;
    // The smaller ratio makes both sides fit: a 500 × 1000 video in a 1000 × 1000 view gets scale
    // 1 and starts at x = 250.
    const double scale = std::min(viewWidth / videoWidth, viewHeight / videoHeight);
    const double width = videoWidth * scale;
    const double height = videoHeight * scale;
    return PictureRect{(viewWidth - width) * 0.5, (viewHeight - height) * 0.5, width, height};
}

std::optional<NormalizedPoint> normalizedVideoPoint(double x, double y, double viewWidth, double viewHeight,
                                                    int videoWidth, int videoHeight) {
    const auto rect = aspectFitRect(viewWidth, viewHeight, videoWidth, videoHeight);
    if (!rect) return std::nullopt;
    if (x < rect->x || x > rect->x + rect->width || y < rect->y || y > rect->y + rect->height)
        return std::nullopt;
    return NormalizedPoint{(x - rect->x) / rect->width, (y - rect->y) / rect->height};
}

bool farLargerThanAnnounced(int frameWidth, int frameHeight, int announcedWidth, int announcedHeight) {
    if (announcedWidth < 1 || announcedHeight < 1) return false;
    // Sorting the sides makes rotation irrelevant: 2400 × 1080 against 1080 × 2400 compares 1080
    // with 1080 and 2400 with 2400.
    const auto [frameShort, frameLong] = std::minmax(frameWidth, frameHeight);
    const auto [announcedShort, announcedLong] = std::minmax(announcedWidth, announcedHeight);
    // Widened to 64 bits so that doubling a large announced side can't overflow.
    return frameShort > 2 * std::int64_t{announcedShort} || frameLong > 2 * std::int64_t{announcedLong};
}

Gesture classifyGesture(const std::optional<NormalizedPoint>& start,
                        const std::optional<NormalizedPoint>& end) {
    if (!start || !end) return std::monostate{};
    const double dx = std::fabs(end->x - start->x);
    const double dy = std::fabs(end->y - start->y);
    if (dx < tapSlop && dy < tapSlop) return TapGesture{end->x, end->y};
    return DragGesture{start->x, start->y, end->x, end->y, dragDuration};
}

std::optional<double> scrollStep(double delta) {
    // Written as a negation so that NaN is rejected too. A delta of 20 gives 0.5, and 100 is
    // clamped to 1.
    if (!(std::fabs(delta) >= 1)) return std::nullopt;
    return std::clamp(delta / 40.0, -1.0, 1.0);
}

}  // namespace daverost
