/*
 * Turns requested window geometry into values for the phone's shell: task edges in pixels, a
 * bounded density and the text of a resize command. The functions keep no state.
 */
#include "usb/WindowControl.h"

#include <algorithm>
#include <cmath>

namespace daverost::windowcontrol {

namespace {
// Far beyond any display, and small enough that the limits' sums can't overflow.
constexpr double maxEdge = 1e15;
}  // namespace

std::optional<std::array<std::int64_t, 4>> clampedTaskEdges(const TaskBounds& bounds) {
    // A negative size is turned round: x 500 with width -200 gives the edges 300 and 500.
    const double edges[4] = {
        std::min(bounds.x, bounds.x + bounds.width), std::min(bounds.y, bounds.y + bounds.height),
        std::max(bounds.x, bounds.x + bounds.width), std::max(bounds.y, bounds.y + bounds.height)};
    std::array<std::int64_t, 4> rounded{};
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(edges[i]) || std::fabs(edges[i]) > maxEdge) return std::nullopt;
        rounded[i] = static_cast<std::int64_t>(std::llround(edges[i]));
    }
    // Left and top are settled first, as the minimum size counts from them: x -50 with width 300
    // gives left 0 and right 440, not 250.
    const std::int64_t left = std::max<std::int64_t>(0, rounded[0]);
    const std::int64_t top = std::max<std::int64_t>(58, rounded[1]);
    const std::int64_t right = std::min<std::int64_t>(2360, std::max(left + 440, rounded[2]));
    const std::int64_t bottom = std::min<std::int64_t>(1408, std::max(top + 360, rounded[3]));
    return std::array{left, top, right, bottom};
}

std::int64_t densityForWindowWidth(std::int64_t pixelWidth, double windowWidth) {
    // 2360 pixels at width 1100 give 412, which is lowered to 408, a multiple of 8.
    const auto d =
        static_cast<std::int64_t>(std::llround(static_cast<double>(pixelWidth) * 192.0 / windowWidth));
    if (d < 320) return 320;
    return std::min<std::int64_t>(d - d % 8, 440);
}

std::string taskResizeLine(std::int64_t taskId, const std::string& edges) {
    return "cmd activity task resize " + std::to_string(taskId) + " " + edges + " 2>/dev/null";
}

}  // namespace daverost::windowcontrol
