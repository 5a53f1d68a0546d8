#pragma once

#include <QPointer>

#include <memory>

#include "app/AppState.h"
#include "messages/PhoneSmsAppLink.h"

namespace daverost {

class UsbBridgeManager;

// The messages window's view of the application state: its published active phone and tunnel
// flag, read on the main thread, and dialling through the adb bridge on the work pool. Once the
// state is gone there is no phone.
class AppStatePhoneLink : public PhoneSmsAppLink {
  public:
    // `bridge` dials; the shared one when none is given.
    explicit AppStatePhoneLink(AppState& state, std::shared_ptr<UsbBridgeManager> bridge = {});

    bool isLinkedTo(const AppState& state) const { return state_ == &state; }

    std::optional<DiscoveredDevice> activeDevice() const override;
    bool isUSBTunnelActive() const override;
    void dialPhoneNumber(const std::string& number, std::function<void(bool)> done) override;

  private:
    QPointer<AppState> state_;
    std::shared_ptr<UsbBridgeManager> bridge_;
};

}  // namespace daverost
