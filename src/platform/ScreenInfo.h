#pragma once

#include <memory>
#include <optional>

namespace daverost::platform {

// The main screen as the windows that size themselves from it see it: its frame in points, the
// scale from points to pixels and the height at the top that windows should keep clear of.
struct ScreenMetrics {
    double scale = 1.0;
    double width = 0;
    double height = 0;
    double topInset = 0;
};

// Where the screen's metrics come from. The application installs the Qt-backed source; tests
// install a fixed one. Read it on the main thread.
class ScreenInfo {
  public:
    virtual ~ScreenInfo() = default;
    // The main screen, else the first screen; nothing without any screen.
    virtual std::optional<ScreenMetrics> mainScreen() const = 0;

    static void install(std::shared_ptr<ScreenInfo> source);
    // Null while none is installed (callers then act as without a screen).
    static std::shared_ptr<ScreenInfo> current();
};

}  // namespace daverost::platform
