#pragma once

#include <optional>
#include <string>

namespace daverost {

// The adb serial of the phone to drive, or why there is none (a text to show).
struct TargetSerial {
    std::optional<std::string> serial;
    std::optional<std::string> error;
};

}  // namespace daverost
