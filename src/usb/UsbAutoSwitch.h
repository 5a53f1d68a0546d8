#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/DeviceModels.h"
#include "usb/UsbTunnelStatus.h"

namespace daverost {

// The application state's side of the cable: on a cable report it sets up the adb tunnel with
// retries while the phone starts adb or waits for the user to allow USB debugging, explains in
// one line what the user must do, and once the forward is ready moves the phone traffic to
// 127.0.0.1; unplugging returns it to the network. Main thread only.
class UsbAutoSwitch : public std::enable_shared_from_this<UsbAutoSwitch> {
  public:
    // What the switch reads and changes of the application state.
    class Host {
      public:
        virtual ~Host() = default;
        virtual bool isUSBConnected() const = 0;
        virtual void setUSBConnected(bool connected) = 0;
        virtual bool isUSBTunnelActive() const = 0;
        virtual void setUSBTunnelActive(bool active) = 0;
        virtual void setUsbSetupHint(std::optional<std::string> hint) = 0;
        virtual void setStatusMessage(const std::string& text) = 0;
        virtual std::optional<DiscoveredDevice> activeDevice() const = 0;
        virtual void setActiveDevice(const DiscoveredDevice& device) = 0;
        // The loopback drive bridge's target.
        virtual void pointBridgeAt(const std::string& host, std::int64_t port) = 0;
        // The last phone's bearer token and name, as saved by the application state.
        virtual std::optional<std::string> savedAuthToken() const = 0;
        virtual std::optional<std::string> savedPhoneName() const = 0;
        // The receiver's expected token (set under the sync service's state lock).
        virtual void setReceiverToken(const std::string& token) = 0;
        // Mounts the drive automatically when the setting asks for it and it isn't mounted.
        virtual void mountAutomaticallyIfWanted() = 0;
        // Mounts the active phone's drive through the cable; the outcome is not looked at.
        virtual void mountThroughCable(const DiscoveredDevice& device) = 0;
    };

    struct Operations {
        std::function<UsbTunnelStatus(std::int64_t remotePort)>
            setupForward;                     // blocking, run off the main thread
        std::function<void()> removeForward;  // blocking, run off the main thread
    };
    struct Timing {
        std::chrono::milliseconds unauthorizedRetry = std::chrono::milliseconds(2500);
        std::chrono::milliseconds noDeviceRetry = std::chrono::milliseconds(1500);
    };

    static constexpr int lastUnauthorizedRetryAttempt = 7;  // attempts 0…8
    static constexpr int lastNoDeviceRetryAttempt = 4;      // attempts 0…5

    // Operations default to the shared bridge's.
    static std::shared_ptr<UsbAutoSwitch> create(Host& host);
    static std::shared_ptr<UsbAutoSwitch> create(Host& host, Operations operations, Timing timing);

    void usbDeviceDidConnect(const std::string& deviceName);
    void usbDeviceDidDisconnect();
    void retryUSBTunnelManually();
    void attemptUSBTunnel(const std::string& deviceName, int attempt);
    void activateUSBTunnel(std::int64_t localPort, const std::string& deviceName);
    bool hasRunningAttempt() const { return usbRetryTask_ != nullptr; }

    // The phone record made for the cable when no phone is active.
    static DiscoveredDevice cableDevice(const std::string& deviceName,
                                        const std::optional<std::string>& savedName, const std::string& token,
                                        TimePoint now);

  private:
    UsbAutoSwitch(Host& host, Operations operations, Timing timing);
    using Token = std::shared_ptr<std::atomic<bool>>;  // false once the attempt is cancelled
    void act(const UsbTunnelStatus& status, const std::string& deviceName, int attempt, const Token& token);
    void retryLater(std::chrono::milliseconds delay, const std::string& deviceName, int attempt,
                    const Token& token);
    void cancelAttempt();

    Host& host_;
    Operations operations_;
    Timing timing_;
    Token usbRetryTask_;
};

}  // namespace daverost
