#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "link/DeviceModels.h"

namespace daverost {

class AppState;

// The phone drive as the application state drives it: mount the active phone's storage (an
// automatic mount tries twice and never shows its first failure), unmount it, open it in the file
// manager. The blocking calls run on the work pool; outcomes land in the state's published
// properties on the main thread. Main thread only.
class DriveController : public std::enable_shared_from_this<DriveController> {
  public:
    // What the operations call, off the main thread.
    struct Dependencies {
        std::function<void(const DiscoveredDevice&)> mount;  // throws ServiceError
        std::function<bool(const std::string&)> checkMounted;
        std::function<void()> unmount;
        std::function<void()> openInFinder;
        std::chrono::milliseconds retryDelay{1500};  // before an automatic mount's second try
    };
    // The shared mount manager's.
    static Dependencies standardDependencies();

    static std::shared_ptr<DriveController> create(AppState& state, Dependencies dependencies);

    void mountDevice(bool isAutomatic);
    void unmountDevice();
    void openFinder();
    // The active phone becomes another phone. The drive is the one before's: it is unmounted while
    // the bridge and the tunnel still reach that phone, so what it still writes arrives there.
    // Then `activate` makes the new phone active, and with automatic mounting on its drive is
    // mounted under its own name. A mount under way ends first; of switches asked for meanwhile,
    // the latest is the one activated.
    void switchPhone(std::function<void()> activate);

  private:
    DriveController(AppState& state, Dependencies dependencies);
    // Runs `apply` on the main thread if the controller (and so its state) still lives then.
    static void onMain(std::weak_ptr<DriveController> weak, std::function<void(DriveController&)> apply);
    // Runs the unmount, logging its failure (off the main thread).
    static void unmountLogged(const Dependencies& drive);
    void showUnmounted();
    void startSwitch();
    void finishSwitch();

    AppState& state_;
    std::shared_ptr<const Dependencies> drive_;
    bool isMounting_ = false;
    bool isSwitching_ = false;                 // its unmount runs
    std::function<void()> pendingActivation_;  // a switch waiting for its unmount to finish
};

}  // namespace daverost
