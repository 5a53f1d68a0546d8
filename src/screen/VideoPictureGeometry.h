#pragma once

#include <optional>
#include <variant>

namespace daverost {

// Where the video picture sits in its view and how pointer input over it becomes normalised
// points and gestures. Coordinates have their origin at the view's top-left corner.
struct PictureRect {
    double x = 0, y = 0, width = 0, height = 0;
};
struct NormalizedPoint {
    double x = 0, y = 0;
    bool operator==(const NormalizedPoint&) const = default;
};

// The aspect-fit rectangle of a vw × vh picture, centred in a W × H view.
std::optional<PictureRect> aspectFitRect(double viewWidth, double viewHeight, int videoWidth,
                                         int videoHeight);

// A view location as a point of the picture (edges included); nothing outside it.
std::optional<NormalizedPoint> normalizedVideoPoint(double x, double y, double viewWidth, double viewHeight,
                                                    int videoWidth, int videoHeight);

// A decoded frame far larger than the picture size the phone announced: a side more than twice
// the announced one, either way round (a rotated frame may come before its size change). Never
// with no announced size (0).
bool farLargerThanAnnounced(int frameWidth, int frameHeight, int announcedWidth, int announcedHeight);

struct TapGesture {
    double x = 0, y = 0;
};
struct DragGesture {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int duration = 0;
};
using Gesture = std::variant<std::monostate, TapGesture, DragGesture>;

constexpr double tapSlop = 0.015;
constexpr int dragDuration = 95;
// A press and release both on the picture: a tap when they lie less than the slop apart in both
// axes, else a drag. Nothing when either is off the picture.
Gesture classifyGesture(const std::optional<NormalizedPoint>& start,
                        const std::optional<NormalizedPoint>& end);

// A vertical scroll delta as the phone's step (delta / 40, clamped to -1…1); nothing below 1.
std::optional<double> scrollStep(double delta);

}  // namespace daverost
