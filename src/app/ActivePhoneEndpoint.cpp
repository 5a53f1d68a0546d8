/*
 * Reads the state afresh on each call and keeps nothing, so a result goes stale once the tunnel or
 * the active phone changes.
 */
#include "app/ActivePhoneEndpoint.h"

#include "app/AppState.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

std::optional<sync::PhoneEndpoint> activePhoneEndpoint(const AppState& state) {
    const auto& device = state.activeDevice.get();
    if (!device) return std::nullopt;
    if (state.isUSBTunnelActive) {
        return sync::PhoneEndpoint{"127.0.0.1", UsbBridgeManager::tunnelLocalPort, device->authToken};
    }
    return sync::PhoneEndpoint{device->ipAddress, device->port, device->authToken};
}

}  // namespace daverost
