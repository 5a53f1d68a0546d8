#include <mutex>

#include "app/AppState.h"
#include "platform/Defaults.h"
#include "sync/MacSyncManager.h"

namespace daverost {

// The part of the cable's activation the receiver depends on: with no phone active, requests
// over the cable carry the last phone's token, so the receiver must accept it.
void AppState::activateUSBTunnel(std::uint16_t localPort, const std::string& deviceName) {
    (void)localPort;
    (void)deviceName;
    if (activeDevice.get()) return;
    const std::string token = platform::Defaults::standard().string("daverost_last_auth_token").value_or("");
    if (token.empty()) return;
    auto& sync = MacSyncManager::shared();
    std::lock_guard guard(sync.stateLock);
    sync.currentToken = token;
}

}  // namespace daverost
