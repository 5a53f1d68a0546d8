#pragma once

#include <cstdint>
#include <string>

namespace daverost::phoneshell {

// Device-side command lines of the scrcpy windows. Each travels as the one argument after
// "shell"; chained steps send their errors to /dev/null and end with "true" so one failing step
// doesn't stop the rest.

// Wakes the phone and holds a dim wake lock; the desktop's variant also drops any overlay display.
extern const std::string desktopPreparationLine;
extern const std::string appPreparationLine;
// Releases every wake lock of the windows on displays 1 to 20 and the overlay displays.
extern const std::string globalCleanupLine;
extern const std::string sleepKeyLine;

std::string brightLockLine(std::int64_t displayId);
std::string desktopStartLine(std::int64_t displayId);
std::string orientationLines(std::int64_t displayId);
std::string displayReleaseLine(std::int64_t displayId);
std::string compatibilityLine(const std::string& packageName);

}  // namespace daverost::phoneshell
