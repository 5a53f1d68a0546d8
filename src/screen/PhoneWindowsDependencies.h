#pragma once

#include <memory>

namespace daverost {

class DockBridge;
class PhoneWindowsHost;

// What the phone windows (the dock, the launcher, the desktop-style home) use: main() gives
// them to each window's configureShared() once at start-up, tests to the constructors. Both
// outlive the windows. Without one, a stand-in: no phone, empty lists, actions do nothing.
struct PhoneWindowsDependencies {
    PhoneWindowsHost* host = nullptr;
    DockBridge* bridge = nullptr;

    PhoneWindowsHost& hostOrStandIn() const;
    DockBridge& bridgeOrStandIn() const;

    // A window controller built on these.
    template <typename Window>
    std::shared_ptr<Window> build() const {
        return std::make_shared<Window>(hostOrStandIn(), bridgeOrStandIn());
    }
};

}  // namespace daverost
