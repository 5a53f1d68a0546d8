#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/VirtualAppTask.h"

namespace daverost {

// What the phone shows, as the bridge reports it: the foreground app's package, the apps on the
// phone desktop's display, the launchable apps.
struct PhoneAppsSnapshot {
    std::optional<std::string> foregroundPackage;
    std::vector<VirtualAppTask> recentApps;
    std::vector<VirtualAppTask> launcherApps;
};

// A record for a package alone: id and package the name, no icon, task or bounds.
VirtualAppTask packageRecord(const std::string& package, const std::string& displayName);
// The package's last segment with each word capitalised: "com.foo.bar_app" gives "Bar_app".
std::string lastSegmentTitle(const std::string& package);

// Two app names that differ in letter case only (the user's locale rules) are the same.
bool sameAppNameIgnoringCase(const std::string& a, const std::string& b);
// The app that a name stands for: the first whose name equals it ignoring case, else the first
// whose name contains it ignoring case.
std::optional<VirtualAppTask> matchAppByName(const std::vector<VirtualAppTask>& apps,
                                             const std::string& name);

// The app the panel offers for hand-off: the foreground app (named as the launcher names it),
// else the first app on the phone desktop.
std::optional<VirtualAppTask> offeredHandoffApp(const PhoneAppsSnapshot& snapshot);
// The app the take-over opens: the foreground package, else the first desktop app's package,
// looked up among the launcher apps, then the desktop apps; nothing when there is neither.
std::optional<VirtualAppTask> takeoverApp(const PhoneAppsSnapshot& snapshot);

}  // namespace daverost
