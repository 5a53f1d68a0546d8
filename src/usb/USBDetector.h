#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/UsbRegistry.h"

namespace daverost {

// Told on the main thread when the first Android phone is plugged in and when the last one goes.
class USBDetectorDelegate {
  public:
    virtual ~USBDetectorDelegate() = default;
    virtual void usbDeviceDidConnect(std::int64_t vendorId, std::int64_t productId,
                                     const std::string& deviceName) = 0;
    virtual void usbDeviceDidDisconnect() = 0;
};

// Watches the USB device list every two seconds for devices of Android phone makers and
// reports the two edges. The list is read off the main thread; the edge state and the delegate
// are touched only on the main thread, in the order the scans finish.
class USBDetector : public std::enable_shared_from_this<USBDetector> {
  public:
    static const std::set<std::int64_t> androidVendorIds;

    struct ScanOutcome {
        bool found = false;
        std::int64_t vendorId = 0;
        std::int64_t productId = 0;
        std::string name = "Urządzenie Android";
    };

    static USBDetector& shared();
    explicit USBDetector(std::shared_ptr<platform::UsbRegistry> registry = platform::UsbRegistry::system(),
                         std::chrono::milliseconds interval = std::chrono::seconds(2));
    ~USBDetector();

    // Not owned; the owner sets it on the main thread before startMonitoring and clears it
    // before it goes away.
    USBDetectorDelegate* delegate = nullptr;
    bool isConnected() const { return isConnected_; }

    // Scans at once, then every interval, until stopMonitoring. Main thread.
    void startMonitoring();
    // Stops the timer; a scan already under way still reports.
    void stopMonitoring();
    // One scan off the main thread and its report on the main thread.
    void checkConnectedDevices();

    // What one reading of the registry says; nothing when the list couldn't be read.
    static std::optional<ScanOutcome> scan(platform::UsbRegistry& registry);
    // The edge logic: main thread only.
    void report(const ScanOutcome& outcome);

  private:
    void scheduleTick(std::shared_ptr<std::atomic<bool>> running);

    std::shared_ptr<platform::UsbRegistry> registry_;
    std::chrono::milliseconds interval_;
    bool isConnected_ = false;
    std::shared_ptr<std::atomic<bool>> timer_;  // set while the timer runs
};

}  // namespace daverost
