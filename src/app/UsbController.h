#pragma once

#include <memory>
#include <string>

#include "usb/UsbAutoSwitch.h"

namespace daverost {

class USBDetector;
class USBDetectorDelegate;

// The cable as the application state sees it: the USB detector's reports handed to the cable
// switch, which sets up the adb tunnel. Main thread only.
class UsbController {
  public:
    struct Dependencies {
        USBDetector* detector = nullptr;  // the shared one when null
    };

    // `host` is the state's side of the cable switch; `delegate` receives the detector's reports
    // (on the detector's thread) and hops to the main thread before calling in here.
    UsbController(UsbAutoSwitch::Host& host, USBDetectorDelegate& delegate, Dependencies dependencies);

    void startMonitoring();
    void deviceDidConnect(const std::string& deviceName);
    void deviceDidDisconnect();
    void retryUSBTunnelManually();
    UsbAutoSwitch& autoSwitch();

  private:
    UsbAutoSwitch::Host& host_;
    USBDetectorDelegate& delegate_;
    Dependencies dependencies_;
    std::shared_ptr<UsbAutoSwitch> switch_;
};

}  // namespace daverost
