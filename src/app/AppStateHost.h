/*
 * Joins four interfaces in one object, so that the connection lifecycle, the cable switch, the USB
 * detector and the services act on the same AppState. Where interfaces share a signature, one
 * override serves them; where they differ only in how a value is passed, both overloads exist and
 * write the same property. Callers are expected to hold the interface they need, which also
 * settles which overload they get.
 */
#pragma once

#include <memory>

#include "app/ConnectionLifecycle.h"
#include "link/AppStateServices.h"
#include "link/LastAuthToken.h"
#include "usb/USBDetector.h"
#include "usb/UsbAutoSwitch.h"

namespace daverost {

class AppState;

// The application state as its controllers and the services see it: the connection lifecycle's
// and the cable switch's host, the USB detector's delegate and the services' view. Each member
// reads or writes a published property or forwards to the state's operation. Main thread only,
// except the detector's reports, which hop to the main thread.
class AppStateHost : public ConnectionLifecycle::Host,
                     public UsbAutoSwitch::Host,
                     public USBDetectorDelegate,
                     public AppStateServices {
  public:
    // Both arguments must outlive their use: the state is held by reference, the token store is
    // shared. The store must not be null, because it is read without a check.
    AppStateHost(AppState& state, std::shared_ptr<LastAuthToken> savedToken)
        : state_(state), savedToken_(std::move(savedToken)) {}

    // Read by every side.
    std::optional<DiscoveredDevice> activeDevice() const override;
    bool isUSBTunnelActive() const override;
    // Separate from the tunnel flag: a cable can be plugged in while the tunnel is not up, and
    // requests take the cable only when the tunnel is active.
    bool isUSBConnected() const override;
    void setStatusMessage(const std::string& text) override;

    // Connection lifecycle.
    void setConnectionStatus(const ConnectionStatus& status) override;
    // Accepts an empty value, which also clears the phone windows' line from the status card.
    void setActiveDevice(const std::optional<DiscoveredDevice>& device) override;
    std::vector<DiscoveredDevice> discoveredDevices() const override;
    void setDiscoveredDevices(const std::vector<DiscoveredDevice>& devices) override;
    void setPairedDeviceProfiles(const std::vector<PairedDeviceProfile>& profiles) override;
    bool isPaired() const override;
    void setIsPaired(bool paired) override;
    bool isMounted() const override;
    void setIsMounted(bool mounted) override;
    bool autoMount() const override;
    void setShowingPairing(bool showing) override;
    // Has a by-value twin among the services' members. Passing an optional string directly to an
    // AppStateHost would be ambiguous between the two, so call it through one of the interfaces.
    void setLastTransferStatus(const std::optional<std::string>& text) override;
    void setCurrentPairingPayload(const std::optional<PairingPayload>& payload) override;
    void mountDevice(bool isAutomatic) override;
    void switchPhoneDrive(std::function<void()> activate) override;

    // Cable switch.
    void setUSBConnected(bool connected) override;
    void setUSBTunnelActive(bool active) override;
    void setUsbSetupHint(std::optional<std::string> hint) override;
    // An exact match for a plain device; an optional goes to the lifecycle's overload instead.
    void setActiveDevice(const DiscoveredDevice& device) override;
    // Changes where the localhost bridge sends its traffic, with the token of the active phone or
    // else the saved one.
    void pointBridgeAt(const std::string& host, std::int64_t port) override;
    std::optional<std::string> savedAuthToken() const override;
    std::optional<std::string> savedPhoneName() const override;
    void setReceiverToken(const std::string& token) override;
    // Follows the user-visible mount path with its status updates, unlike mountThroughCable(),
    // which reports a failure only to the log.
    void mountAutomaticallyIfWanted() override;
    void mountThroughCable(const DiscoveredDevice& device) override;

    // USB detector (its own thread).
    void usbDeviceDidConnect(std::int64_t vendorId, std::int64_t productId,
                             const std::string& deviceName) override;
    void usbDeviceDidDisconnect() override;

    // Services.
    bool clipboardSyncEnabled() const override;
    bool notificationsEnabled() const override;
    // Same property as the lifecycle's overload, but the text is taken by value and moved.
    void setLastTransferStatus(std::optional<std::string> text) override;
    void setDesktopStatusMessage(std::optional<std::string> text) override;
    // Clears the windows' line although the phone is still active, the case that setActiveDevice()
    // does not cover.
    void phoneWindowsClosed() override;
    void setTransferProgress(std::optional<double> progress) override;
    void registerTransfer(const TransferTaskItem& item) override;
    void updateTransfer(const Uuid& id, std::int64_t transferred, std::int64_t total) override;
    void finishTransfer(const Uuid& id, TransferState status,
                        const std::optional<std::filesystem::path>& localURL) override;
    void takeoverPhoneAppOnMac(bool forceRefresh) override;
    void openPhoneNotification(const std::optional<std::string>& notifKey,
                               const std::optional<std::string>& appName,
                               const std::optional<std::string>& packageName, bool forceDesktop) override;
    void openSingleAppWindow(const VirtualAppTask& app) override;
    void sendCallAction(const std::string& action) override;
    void sendQuickReply(const std::string& replyKey, const std::string& text) override;
    std::vector<PhoneNotificationItem> recentNotifications() const override;
    // The list, the counts and the total are three separate properties. Setting one does not
    // recompute the others, so a change takes three calls.
    void setRecentNotifications(std::vector<PhoneNotificationItem> items) override;
    void setNotificationCounts(std::vector<NotificationCount> counts) override;
    void setTotalNotificationCount(std::int64_t total) override;

  private:
    // Clears the status card when it shows the phone windows' line.
    void dropWindowsLine();
    // Not owned, and must outlive this object.
    AppState& state_;
    // Kept as a store and not as a string, so that each use reads the current token.
    std::shared_ptr<LastAuthToken> savedToken_;
};

}  // namespace daverost
