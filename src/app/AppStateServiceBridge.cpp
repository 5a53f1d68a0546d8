/*
 * Gives the services their view of AppState by forwarding their calls to its properties and
 * operations. Values come back as copies, and new ones are moved in where the parameter allows it.
 * No state, check or thread change is added here, so the threading rules and the handling of bad
 * input are those of AppState itself.
 */
#include "app/AppStateServiceBridge.h"

#include "app/AppState.h"

namespace daverost {

// The caller gets its own copy, so a service can go on using the device after the active phone has
// changed. An empty result means that no phone is active.
std::optional<DiscoveredDevice> AppStateServiceBridge::activeDevice() const {
    return state_.activeDevice;
}
bool AppStateServiceBridge::isUSBTunnelActive() const {
    return state_.isUSBTunnelActive;
}
bool AppStateServiceBridge::isUSBConnected() const {
    return state_.isUSBConnected;
}
bool AppStateServiceBridge::clipboardSyncEnabled() const {
    return state_.clipboardSyncEnabled;
}
bool AppStateServiceBridge::notificationsEnabled() const {
    return state_.notificationsEnabled;
}

// An empty optional is stored like any other value and so removes the text.
void AppStateServiceBridge::setLastTransferStatus(std::optional<std::string> text) {
    state_.lastTransferStatus = std::move(text);
}
void AppStateServiceBridge::setDesktopStatusMessage(std::optional<std::string> text) {
    state_.desktopStatusMessage = std::move(text);
}
// Empty stands for no progress to show, which is different from 0.0.
void AppStateServiceBridge::setTransferProgress(std::optional<double> progress) {
    state_.transferProgress = progress;
}

// The item's id is what updateTransfer() and finishTransfer() refer to later, so registration
// comes first.
void AppStateServiceBridge::registerTransfer(const TransferTaskItem& item) {
    state_.registerTransfer(item);
}
void AppStateServiceBridge::updateTransfer(const Uuid& id, std::int64_t transferred, std::int64_t total) {
    state_.updateTransfer(id, transferred, total);
}
// localURL may be empty, for a transfer that has no local file to point to.
void AppStateServiceBridge::finishTransfer(const Uuid& id, TransferState status,
                                           const std::optional<std::filesystem::path>& localURL) {
    state_.finishTransfer(id, status, localURL);
}

void AppStateServiceBridge::takeoverPhoneAppOnMac(bool forceRefresh) {
    state_.takeoverPhoneAppOnMac(forceRefresh);
}
void AppStateServiceBridge::openPhoneNotification(const std::optional<std::string>& notifKey,
                                                  const std::optional<std::string>& appName,
                                                  const std::optional<std::string>& packageName,
                                                  bool forceDesktop) {
    // The optional fields are passed on as they are; an absent app name is dealt with in AppState.
    state_.openPhoneNotification(notifKey, appName, packageName, forceDesktop);
}
void AppStateServiceBridge::openSingleAppWindow(const VirtualAppTask& app) {
    state_.openSingleAppWindow(app);
}
void AppStateServiceBridge::sendCallAction(const std::string& action) {
    state_.sendCallAction(action);
}
void AppStateServiceBridge::sendQuickReply(const std::string& replyKey, const std::string& text) {
    // AppState ignores a reply with an empty key or text, and otherwise writes the outcome to
    // lastTransferStatus.
    state_.sendQuickReply(replyKey, text);
}
void AppStateServiceBridge::activateUSBTunnel(std::uint16_t localPort, const std::string& deviceName) {
    // Hands the local port and the name to AppState, which owns the tunnel flag that
    // isUSBTunnelActive() reads.
    state_.activateUSBTunnel(localPort, deviceName);
}

// To change the list, edit this copy and pass it to setRecentNotifications(), which replaces the
// whole list. A change made in between by someone else would be overwritten.
std::vector<PhoneNotificationItem> AppStateServiceBridge::recentNotifications() const {
    return state_.recentNotifications;
}
void AppStateServiceBridge::setRecentNotifications(std::vector<PhoneNotificationItem> items) {
    state_.recentNotifications = std::move(items);
}
void AppStateServiceBridge::setNotificationCounts(std::vector<NotificationCount> counts) {
    state_.notificationCounts = std::move(counts);
}
// Independent of the list and the counts: none is derived from another here, so the caller updates
// them together.
void AppStateServiceBridge::setTotalNotificationCount(std::int64_t total) {
    state_.totalNotificationCount = total;
}

}  // namespace daverost
