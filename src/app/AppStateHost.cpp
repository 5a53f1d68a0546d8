/*
 * Translates the calls of the lifecycle, the cable switch, the USB detector and the services into
 * reads, writes and operations on one AppState. Most bodies are plain forwards; the ones with
 * logic of their own clear a stale status line, choose a token for the localhost bridge, or decide
 * whether and how to mount. A few calls bypass AppState and go to the saved token, the stored
 * defaults, the sync manager or the mount manager. The object keeps no copy of the state, so its
 * callers see each other's changes through AppState.
 */
#include "app/AppStateHost.h"

#include "app/AppState.h"
#include "drive/FinderMountManager.h"
#include "drive/LocalhostBridge.h"
#include "link/LastAuthToken.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/WorkQueue.h"
#include "sync/MacSyncManager.h"

namespace daverost {

std::optional<DiscoveredDevice> AppStateHost::activeDevice() const {
    return state_.activeDevice.get();
}
bool AppStateHost::isUSBTunnelActive() const {
    return state_.isUSBTunnelActive.get();
}
bool AppStateHost::isUSBConnected() const {
    return state_.isUSBConnected.get();
}
void AppStateHost::setStatusMessage(const std::string& text) {
    state_.statusMessage = text;
}

void AppStateHost::setConnectionStatus(const ConnectionStatus& status) {
    state_.connectionStatus = status;
}
// The lifecycle's overload, where an empty value means that no phone is active. The property is
// written first, so the phone is already gone when the card is cleared.
void AppStateHost::setActiveDevice(const std::optional<DiscoveredDevice>& device) {
    state_.activeDevice = device;
    // The windows' line speaks of a phone that is gone now.
    if (!device) dropWindowsLine();
}
void AppStateHost::phoneWindowsClosed() {
    dropWindowsLine();
}
void AppStateHost::dropWindowsLine() {
    // Only while the status card still shows it: a later line of another kind stays.
    const auto windowsLine = state_.desktopStatusMessage.get();
    // The first test matters when both values are empty: two empty optionals compare equal and
    // would trigger a needless clear. With "Otwieranie Mapy..." in both, the card is cleared; if
    // the card has since moved on to a mount error, it is kept. desktopStatusMessage itself is not
    // reset here.
    if (windowsLine && state_.latestSystemMessage.get() == windowsLine) state_.clearSystemMessage();
}
std::vector<DiscoveredDevice> AppStateHost::discoveredDevices() const {
    return state_.discoveredDevices.get();
}
// Replaces the whole list; merging with earlier finds is up to the caller.
void AppStateHost::setDiscoveredDevices(const std::vector<DiscoveredDevice>& devices) {
    state_.discoveredDevices = devices;
}
void AppStateHost::setPairedDeviceProfiles(const std::vector<PairedDeviceProfile>& profiles) {
    state_.pairedDeviceProfiles = profiles;
}
bool AppStateHost::isPaired() const {
    return state_.isPaired.get();
}
void AppStateHost::setIsPaired(bool paired) {
    state_.isPaired = paired;
}
bool AppStateHost::isMounted() const {
    return state_.isMounted.get();
}
void AppStateHost::setIsMounted(bool mounted) {
    state_.isMounted = mounted;
}
bool AppStateHost::autoMount() const {
    return state_.autoMount.get();
}
void AppStateHost::setShowingPairing(bool showing) {
    state_.showingPairing = showing;
}
void AppStateHost::setLastTransferStatus(const std::optional<std::string>& text) {
    state_.lastTransferStatus = text;
}
void AppStateHost::setCurrentPairingPayload(const std::optional<PairingPayload>& payload) {
    state_.currentPairingPayload = payload;
}
// Returns before the mount is done: AppState runs it on a worker and reports through its
// properties.
void AppStateHost::mountDevice(bool isAutomatic) {
    state_.mountDevice(isAutomatic);
}
// The callback is moved on, and when it runs is up to AppState's operation.
void AppStateHost::switchPhoneDrive(std::function<void()> activate) {
    state_.switchPhoneDrive(std::move(activate));
}

void AppStateHost::setUSBConnected(bool connected) {
    state_.isUSBConnected = connected;
}
void AppStateHost::setUSBTunnelActive(bool active) {
    state_.isUSBTunnelActive = active;
}
void AppStateHost::setUsbSetupHint(std::optional<std::string> hint) {
    state_.usbSetupHint = std::move(hint);
}
// The cable switch's overload takes a device, not an optional, so it cannot clear the active phone
// and has no windows' line to drop.
void AppStateHost::setActiveDevice(const DiscoveredDevice& device) {
    state_.activeDevice = device;
}
void AppStateHost::pointBridgeAt(const std::string& host, std::int64_t port) {
    // The cable and the network reach the same phone: the active one, or before a phone is
    // active, the one whose token was saved (the cable makes that one active next).
    const auto& active = state_.activeDevice.get();
    // An active phone's token wins even when it is empty; the saved one is read only without an
    // active phone. If none is saved either, the bridge gets an empty token along with the new
    // host and port.
    LocalhostBridge::shared().updateTarget(host, port,
                                           active ? active->authToken : savedToken_->read().value_or(""));
}
// Read again at each call, so a token saved later is picked up without telling this object.
std::optional<std::string> AppStateHost::savedAuthToken() const {
    return savedToken_->read();
}
std::optional<std::string> AppStateHost::savedPhoneName() const {
    return platform::Defaults::standard().string("daverost_last_phone_name");
}
// The token goes to the sync manager, which runs the receiver server; no property of AppState
// changes.
void AppStateHost::setReceiverToken(const std::string& token) {
    MacSyncManager::shared().updateToken(token);
}
void AppStateHost::mountAutomaticallyIfWanted() {
    // Does nothing when the drive is already mounted or automatic mounting is off. Passing true
    // gives the attempt the quiet first failure and the retry of AppState::mountDevice.
    if (state_.autoMount.get() && !state_.isMounted.get()) state_.mountDevice(true);
}
void AppStateHost::mountThroughCable(const DiscoveredDevice& device) {
    // The outcome is not looked at: isMounted follows when a beacon finds the drive mounted.
    platform::WorkPool::global().async([device] {
        // Goes to the mount manager directly and not through AppState::mountDevice, so
        // isMounting_, the connection status and the status message are left alone. The exception
        // is caught on the worker and ends up in the log.
        try {
            FinderMountManager::shared().mount(device);
        } catch (const std::exception& error) {
            platform::log("AppState",
                          std::string("Montowanie przez kabel nie powiodło się: ") + error.what());
        }
    });
}

void AppStateHost::usbDeviceDidConnect(std::int64_t vendorId, std::int64_t productId,
                                       const std::string& deviceName) {
    // Forwarded on the thread it arrives on; this body makes no hop itself.
    state_.usbDeviceDidConnect(vendorId, productId, deviceName);
}
void AppStateHost::usbDeviceDidDisconnect() {
    state_.usbDeviceDidDisconnect();
}

bool AppStateHost::clipboardSyncEnabled() const {
    return state_.clipboardSyncEnabled;
}
bool AppStateHost::notificationsEnabled() const {
    return state_.notificationsEnabled;
}
// The services' overload takes its text by value and moves it in; the lifecycle's takes a const
// reference. Both write the same property, so the later call wins.
void AppStateHost::setLastTransferStatus(std::optional<std::string> text) {
    state_.lastTransferStatus = std::move(text);
}
// This is the text dropWindowsLine() later compares with the status card.
void AppStateHost::setDesktopStatusMessage(std::optional<std::string> text) {
    state_.desktopStatusMessage = std::move(text);
}
void AppStateHost::setTransferProgress(std::optional<double> progress) {
    state_.transferProgress = progress;
}
void AppStateHost::registerTransfer(const TransferTaskItem& item) {
    state_.registerTransfer(item);
}
// The id links the calls for one transfer: registerTransfer() brings the item in, this one reports
// its amounts, finishTransfer() gives the final state.
void AppStateHost::updateTransfer(const Uuid& id, std::int64_t transferred, std::int64_t total) {
    state_.updateTransfer(id, transferred, total);
}
void AppStateHost::finishTransfer(const Uuid& id, TransferState status,
                                  const std::optional<std::filesystem::path>& localURL) {
    state_.finishTransfer(id, status, localURL);
}
void AppStateHost::takeoverPhoneAppOnMac(bool forceRefresh) {
    state_.takeoverPhoneAppOnMac(forceRefresh);
}
void AppStateHost::openPhoneNotification(const std::optional<std::string>& notifKey,
                                         const std::optional<std::string>& appName,
                                         const std::optional<std::string>& packageName, bool forceDesktop) {
    state_.openPhoneNotification(notifKey, appName, packageName, forceDesktop);
}
void AppStateHost::openSingleAppWindow(const VirtualAppTask& app) {
    state_.openSingleAppWindow(app);
}
void AppStateHost::sendCallAction(const std::string& action) {
    state_.sendCallAction(action);
}
void AppStateHost::sendQuickReply(const std::string& replyKey, const std::string& text) {
    state_.sendQuickReply(replyKey, text);
}
// A copy: changing the returned list has no effect until it is handed back through
// setRecentNotifications().
std::vector<PhoneNotificationItem> AppStateHost::recentNotifications() const {
    return state_.recentNotifications;
}
void AppStateHost::setRecentNotifications(std::vector<PhoneNotificationItem> items) {
    state_.recentNotifications = std::move(items);
}
void AppStateHost::setNotificationCounts(std::vector<NotificationCount> counts) {
    state_.notificationCounts = std::move(counts);
}
// Stored as given and not summed from the counts, so the caller must keep the two in step.
void AppStateHost::setTotalNotificationCount(std::int64_t total) {
    state_.totalNotificationCount = total;
}

}  // namespace daverost
