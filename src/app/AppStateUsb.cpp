/*
 * Connects the USB detector and the cable switch to the application state. Detector events enter
 * through the host object, are queued to the state's thread, and reach the switch there; the
 * switch then reads and changes the state through the same host. The host and the switch are
 * created together on first use. Monitoring starts after that, because the detector holds a plain
 * pointer to the host.
 */
#include <mutex>

#include "app/AppState.h"
#include "drive/FinderMountManager.h"
#include "drive/LocalhostBridge.h"
#include "link/LastAuthToken.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/WorkQueue.h"
#include "sync/MacSyncManager.h"
#include "usb/USBDetector.h"
#include "usb/UsbAutoSwitch.h"

namespace daverost {

// The application state as the USB detector's delegate and as the cable switch's host.
class AppStateUsbHost : public UsbAutoSwitch::Host, public USBDetectorDelegate {
  public:
    explicit AppStateUsbHost(AppState& state) : state_(state) {}

    void usbDeviceDidConnect(std::int64_t vendorId, std::int64_t productId,
                             const std::string& deviceName) override {
        state_.usbDeviceDidConnect(vendorId, productId, deviceName);
    }
    void usbDeviceDidDisconnect() override { state_.usbDeviceDidDisconnect(); }

    bool isUSBConnected() const override { return state_.isUSBConnected.get(); }
    void setUSBConnected(bool connected) override { state_.isUSBConnected = connected; }
    bool isUSBTunnelActive() const override { return state_.isUSBTunnelActive.get(); }
    void setUSBTunnelActive(bool active) override { state_.isUSBTunnelActive = active; }
    void setUsbSetupHint(std::optional<std::string> hint) override { state_.usbSetupHint = std::move(hint); }
    void setStatusMessage(const std::string& text) override { state_.statusMessage = text; }
    std::optional<DiscoveredDevice> activeDevice() const override { return state_.activeDevice.get(); }
    void setActiveDevice(const DiscoveredDevice& device) override { state_.activeDevice = device; }
    // No token is passed here, unlike the bridge update made when a phone is found over the
    // network.
    void pointBridgeAt(const std::string& host, std::int64_t port) override {
        LocalhostBridge::shared().updateTarget(host, port);
    }
    std::optional<std::string> savedAuthToken() const override { return LastAuthToken::read(); }
    std::optional<std::string> savedPhoneName() const override {
        return platform::Defaults::standard().string("daverost_last_phone_name");
    }
    void setReceiverToken(const std::string& token) override {
        auto& sync = MacSyncManager::shared();
        // The token is shared with the receiver, so it is written under the receiver's own lock.
        std::lock_guard guard(sync.stateLock);
        sync.currentToken = token;
    }
    void mountAutomaticallyIfWanted() override {
        // Skipped when a drive is already mounted; true marks the mount as automatic.
        if (state_.autoMount.get() && !state_.isMounted.get()) state_.mountDevice(true);
    }
    void mountThroughCable(const DiscoveredDevice& device) override {
        // The outcome is not looked at: isMounted follows when a beacon finds the drive mounted.
        platform::WorkPool::global().async([device] {
            // Mounting may throw, and the catch-all keeps that from leaving the background task.
            // The device is captured by value because the task outlives this call.
            try {
                FinderMountManager::shared().mount(device);
            } catch (...) {
            }
        });
    }

  private:
    AppState& state_;
};

// Creation is not locked, so calls must stay on one thread. The host is made first because the
// switch receives a reference to it and depends on it from then on.
UsbAutoSwitch& AppState::usbAutoSwitch() {
    if (!usbSwitch_) {
        usbHost_ = std::make_shared<AppStateUsbHost>(*this);
        usbSwitch_ = UsbAutoSwitch::create(*usbHost_);
    }
    return *usbSwitch_;
}

void AppState::startUsbMonitoring() {
    // Called for its side effect: it creates usbHost_, which would otherwise be null on the next
    // line. The delegate is set before monitoring starts so that the first event has a receiver.
    usbAutoSwitch();
    USBDetector::shared().delegate = usbHost_.get();
    USBDetector::shared().startMonitoring();
}

// The queued call moves the work to the thread this object lives in, and Qt drops it if the object
// is destroyed first. The name is copied because the reference may be gone by then.
void AppState::usbDeviceDidConnect(std::int64_t, std::int64_t, const std::string& deviceName) {
    QMetaObject::invokeMethod(
        this, [this, deviceName] { usbAutoSwitch().usbDeviceDidConnect(deviceName); }, Qt::QueuedConnection);
}

void AppState::usbDeviceDidDisconnect() {
    QMetaObject::invokeMethod(
        this, [this] { usbAutoSwitch().usbDeviceDidDisconnect(); }, Qt::QueuedConnection);
}

// Runs at once rather than queued, so the caller must already be on the state's thread.
void AppState::retryUSBTunnelManually() {
    usbAutoSwitch().retryUSBTunnelManually();
}

}  // namespace daverost
