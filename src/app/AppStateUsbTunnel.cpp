#include <mutex>

#include "app/AppState.h"
#include "link/LastAuthToken.h"
#include "sync/MacSyncManager.h"

namespace daverost {

// The part of the cable's activation the receiver depends on: with no phone active, requests
// over the cable carry the last phone's token, so the receiver must accept it.
void AppState::activateUSBTunnel(std::uint16_t localPort, const std::string& deviceName) {
    (void)localPort;
    (void)deviceName;
    if (activeDevice.get()) return;
    const auto token = LastAuthToken::read();
    if (!token) return;
    auto& sync = MacSyncManager::shared();
    std::lock_guard guard(sync.stateLock);
    sync.currentToken = *token;
}

}  // namespace daverost
