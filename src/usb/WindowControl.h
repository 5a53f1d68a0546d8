#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "link/VirtualAppTask.h"

namespace daverost::windowcontrol {

// Task bounds on the virtual display (left, top, right, bottom in its pixels).
inline constexpr const char* freeWindowBounds = "260 64 2100 1396";
inline constexpr const char* maximisedBounds = "0 60 2360 1406";
inline constexpr const char* leftHalfBounds = "24 68 1172 1340";
inline constexpr const char* rightHalfBounds = "1188 68 2336 1340";

inline constexpr const char* freeformDefaultKey = "daverost_desktop_freeform_windows";

// A free move or resize kept on the display: left ≥ 0, top ≥ 58, at least 440 × 360, right ≤ 2360,
// bottom ≤ 1408. Nothing for edges that aren't finite or are too large to be pixels.
std::optional<std::array<std::int64_t, 4>> clampedTaskEdges(const TaskBounds& bounds);

// The density for the desktop's window width in points: pixel width × 192 / width, at least 320,
// else a multiple of 8 of at most 440.
std::int64_t densityForWindowWidth(std::int64_t pixelWidth, double windowWidth);

std::string taskResizeLine(std::int64_t taskId, const std::string& edges);

}  // namespace daverost::windowcontrol
