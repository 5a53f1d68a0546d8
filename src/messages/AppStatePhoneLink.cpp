/*
 * Answers from an application state that may already be destroyed, and hands dialling to a
 * background task so that the bridge call does not hold up the caller.
 */
#include "messages/AppStatePhoneLink.h"

#include "platform/WorkQueue.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

AppStatePhoneLink::AppStatePhoneLink(AppState& state, std::shared_ptr<UsbBridgeManager> bridge)
    : state_(&state), bridge_(std::move(bridge)) {}

std::optional<DiscoveredDevice> AppStatePhoneLink::activeDevice() const {
    if (!state_) return std::nullopt;
    return state_->activeDevice.get();
}

bool AppStatePhoneLink::isUSBTunnelActive() const {
    return state_ && state_->isUSBTunnelActive;
}

void AppStatePhoneLink::dialPhoneNumber(const std::string& number, std::function<void(bool)> done) {
    // The task holds its own copies of the bridge pointer and the number and never touches this
    // object, which may be gone by the time it runs.
    platform::runInBackground<bool>(
        [bridge = bridge_, number] {
            return bridge ? bridge->dialPhoneNumber(number)
                          : UsbBridgeManager::shared().dialPhoneNumber(number);
        },
        std::move(done));
}

}  // namespace daverost
