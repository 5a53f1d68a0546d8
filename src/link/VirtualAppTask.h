#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.h"

namespace daverost {

// An encoded image (PNG, JPEG or WebP as the phone sent it), decoded where it is drawn.
using ImageData = std::shared_ptr<const Bytes>;

struct TaskBounds {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const TaskBounds&) const = default;
};

// One phone app, or one task running on the phone's virtual display. Lists identify entries by
// `id`, the component that starts the app.
struct VirtualAppTask {
    std::string id;
    std::string packageName;
    std::string displayName;
    ImageData iconImage;                 // null when the phone supplied none
    std::optional<std::int64_t> taskId;  // running tasks only
    std::optional<TaskBounds> bounds;    // running tasks only
    bool isVisible = false;
    bool isFreeform = false;
};

}  // namespace daverost
