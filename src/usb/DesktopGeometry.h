#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ScreenInfo.h"

namespace daverost {

// Size of the desktop's virtual display (pixels) and of its window (points), from the main
// screen; without a screen, as on a 1440 × 900 screen at scale 2.
struct DesktopGeometry {
    std::int64_t pixelW = 0;
    std::int64_t pixelH = 0;
    std::int64_t winW = 0;
    std::int64_t winH = 0;
    std::int64_t initDpi = 0;

    // "<pixelW>x<pixelH>/<initDpi>", the form of scrcpy's --new-display.
    std::string displaySpecification() const;
    bool operator==(const DesktopGeometry&) const = default;
};

DesktopGeometry computeDesktopGeometry(const std::optional<platform::ScreenMetrics>& screen);

}  // namespace daverost
