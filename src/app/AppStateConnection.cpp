/*
 * Passes the connection lifecycle's reads and writes through to AppState's published properties,
 * and defines the AppState operations that go the other way, from the application state into the
 * lifecycle. The adapter and its lifecycle are built together on the first call to
 * AppState::connection(), and the operations at the end reach the lifecycle through that accessor.
 * Nothing is cached here, so a getter returns what the property holds at the moment of the call.
 */
#include "app/AppStateConnection.h"

#include "app/AppState.h"
#include "sync/MacSyncManager.h"

namespace daverost {

// The lifecycle gets this object as its host while the object is still being constructed. state_
// is declared before lifecycle_ and so is bound first; a host call made during create() would
// already find a valid reference.
AppStateConnection::AppStateConnection(AppState& state)
    : state_(state),
      lifecycle_(ConnectionLifecycle::create(
          *this, CryptoManager::shared(), ConnectionLifecycle::standardServices(),
          ConnectionLifecycle::Timing{}, StealthDiscoveryListener::defaultPort)) {}

void AppStateConnection::setConnectionStatus(const ConnectionStatus& status) {
    state_.connectionStatus = status;
}
std::optional<DiscoveredDevice> AppStateConnection::activeDevice() const {
    return state_.activeDevice.get();
}
void AppStateConnection::setActiveDevice(const std::optional<DiscoveredDevice>& device) {
    state_.activeDevice = device;
}
std::vector<DiscoveredDevice> AppStateConnection::discoveredDevices() const {
    return state_.discoveredDevices.get();
}
void AppStateConnection::setDiscoveredDevices(const std::vector<DiscoveredDevice>& devices) {
    state_.discoveredDevices = devices;
}
void AppStateConnection::setPairedDeviceProfiles(const std::vector<PairedDeviceProfile>& profiles) {
    state_.pairedDeviceProfiles = profiles;
}
bool AppStateConnection::isPaired() const {
    return state_.isPaired.get();
}
void AppStateConnection::setIsPaired(bool paired) {
    state_.isPaired = paired;
}
bool AppStateConnection::isMounted() const {
    return state_.isMounted.get();
}
void AppStateConnection::setIsMounted(bool mounted) {
    state_.isMounted = mounted;
}
bool AppStateConnection::autoMount() const {
    return state_.autoMount.get();
}
bool AppStateConnection::isUSBTunnelActive() const {
    return state_.isUSBTunnelActive.get();
}
void AppStateConnection::setShowingPairing(bool showing) {
    state_.showingPairing = showing;
}
void AppStateConnection::setStatusMessage(const std::string& text) {
    state_.statusMessage = text;
}
void AppStateConnection::setLastTransferStatus(const std::optional<std::string>& text) {
    state_.lastTransferStatus = text;
}
void AppStateConnection::setCurrentPairingPayload(const std::optional<PairingPayload>& payload) {
    state_.currentPairingPayload = payload;
}
// isAutomatic decides how a failure is treated: true waits and tries once more before showing an
// error, false shows the first one.
void AppStateConnection::mountDevice(bool isAutomatic) {
    state_.mountDevice(isAutomatic);
}

// The operations of the application state that this part owns.

ConnectionLifecycle& AppState::connection() {
    // Built on first use and kept for later calls. The test takes no lock, so callers must stay on
    // one thread.
    if (!connection_) connection_ = std::make_shared<AppStateConnection>(*this);
    return connection_->lifecycle();
}

void AppState::startServices() {
    // Called for its side effect: the lifecycle exists before USB monitoring starts, while its own
    // start() waits until the receiver server and the clipboard monitor have been started.
    connection();
    startUsbMonitoring();
    auto& sync = MacSyncManager::shared();
    sync.requestNotificationPermission();
    sync.startReceiverServer();
    sync.startClipboardMonitor();
    connection().start();
}

void AppState::preparePairing() {
    connection().preparePairing();
}
void AppState::selectDevice(const DiscoveredDevice& device) {
    connection().selectDevice(device);
}
void AppState::startPairAdditionalDevice() {
    connection().startPairAdditionalDevice();
}
void AppState::manuallyPair(const std::string& keyBase64) {
    connection().manuallyPair(keyBase64);
}
void AppState::handleConnectionLost(const std::string& reason) {
    connection().handleConnectionLost(reason);
}

}  // namespace daverost
