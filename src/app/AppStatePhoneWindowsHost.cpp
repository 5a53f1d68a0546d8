/*
 * Gives the phone windows direct views of AppState's properties and passes their requests back to
 * it. Windows call observe() once and then read the getters again whenever the state reports a
 * change.
 */
#include "app/AppStatePhoneWindowsHost.h"

#include "app/AppState.h"

namespace daverost {

// Returns a reference into the property, not a copy. Copy the value if it must survive a later
// change of the active phone.
const std::optional<DiscoveredDevice>& AppStatePhoneWindowsHost::activeDevice() const {
    return state_.activeDevice.get();
}
bool AppStatePhoneWindowsHost::isUSBTunnelActive() const {
    return state_.isUSBTunnelActive;
}
bool AppStatePhoneWindowsHost::isUSBConnected() const {
    return state_.isUSBConnected;
}
const std::vector<PhoneNotificationItem>& AppStatePhoneWindowsHost::recentNotifications() const {
    return state_.recentNotifications.get();
}
void AppStatePhoneWindowsHost::openSingleAppWindow(const VirtualAppTask& app) {
    state_.openSingleAppWindow(app);
}
void AppStatePhoneWindowsHost::openPhoneNotification(const std::optional<std::string>& notifKey,
                                                     const std::optional<std::string>& appName,
                                                     const std::optional<std::string>& packageName,
                                                     bool forceDesktop) {
    state_.openPhoneNotification(notifKey, appName, packageName, forceDesktop);
}
void AppStatePhoneWindowsHost::observe(QObject* context, std::function<void()> observer) {
    // The signal does not say which property changed, so the observer must read again what it
    // shows. Qt drops the connection when context or the state is destroyed; context must
    // therefore not outlive what the observer captures.
    QObject::connect(&state_, &AppState::changed, context, std::move(observer));
}

}  // namespace daverost
