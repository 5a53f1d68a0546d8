#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/VirtualAppTask.h"

namespace daverost {

// The phone's activity manager as read through `dumpsys`, filtered on the phone so that only the
// lines that matter cross the cable.
namespace runningtasks {

// Lines naming the resumed activity and the focused window of the phone's own screen.
std::string foregroundQueryLine();
// The first package named before a "/" whose name starts with none of the home screens,
// system UI, keyboard and this system's companion app; nothing otherwise.
std::optional<std::string> foregroundPackageInOutput(std::string_view output);

// The task headers and their bounds and activity lines of display N only.
std::string taskListingLine(std::int64_t displayId);
// The first task header of display N.
std::string topTaskQueryLine(std::int64_t displayId);
// The number after the first "#" that is followed by digits; nothing when none or too big.
std::optional<std::int64_t> taskIdInText(std::string_view text);

// Parsed tasks of the virtual display (at most 9, in the order listed) and whether the
// desktop's home screen is the task in front.
struct TaskListing {
    std::vector<VirtualAppTask> apps;
    bool homeFocused = true;
};

// `cachedApps` gives names, icons and components to tasks of known packages.
TaskListing parseTaskListing(std::string_view output, const std::vector<VirtualAppTask>& cachedApps);

}  // namespace runningtasks
}  // namespace daverost
