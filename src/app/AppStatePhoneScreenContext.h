#pragma once

#include "app/AppState.h"
#include "screen/PhoneScreenContext.h"

namespace daverost {

// What the phone screen window reads of the application state, on the main thread:
// PhoneDesktopWindowController::shared().show(AppStatePhoneScreenContext(AppState::shared())).
class AppStatePhoneScreenContext : public PhoneScreenContext {
  public:
    explicit AppStatePhoneScreenContext(const AppState& state) : state_(state) {}
    std::optional<DiscoveredDevice> activeDevice() const override { return state_.activeDevice.get(); }
    bool isUSBTunnelActive() const override { return state_.isUSBTunnelActive.get(); }

  private:
    const AppState& state_;
};

}  // namespace daverost
